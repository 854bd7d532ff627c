#pragma once

#include "platform/appkit/Object.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

// Orders two values of a key: negative, zero or positive.
using Comparator = std::function<int(const std::optional<PlistValue>&, const std::optional<PlistValue>&)>;

struct SortDescriptor {
    std::string key;
    bool ascending { true };
    // The selector named by the descriptor ("localizedStandardCompare:"); empty compares the
    // values as they are (strings by bytes, numbers by value).
    std::string selector;
};

// Holds a list of objects: its content in the order they were added, its arranged objects
// the same objects sorted by its sort descriptors (the key's value of each object), and a
// selection of indexes into the arranged objects. Observers hear "arrangedObjects" and
// "selectionIndexes" change.
class ArrayController : public Object {
public:
    const std::vector<std::shared_ptr<Object>>& content() const { return m_content; }
    const std::vector<std::shared_ptr<Object>>& arrangedObjects() const { return m_arranged; }

    const std::vector<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(std::vector<SortDescriptor> descriptors);

    bool selectsInsertedObjects() const { return m_selectsInsertedObjects; }
    void setSelectsInsertedObjects(bool selects) { m_selectsInsertedObjects = selects; }

    // addObjects: appended to the content in order; with insertion selection on they become
    // the selection.
    void addObjects(const std::vector<std::shared_ptr<Object>>& objects);
    // removeObjectsAtArrangedObjectIndexes: indexes out of range are ignored.
    void removeObjectsAtArrangedObjectIndexes(const std::set<std::size_t>& indexes);

    const std::set<std::size_t>& selectionIndexes() const { return m_selection; }
    // Indexes out of range are dropped.
    void setSelectionIndexes(std::set<std::size_t> indexes);

    // Called after the arranged objects or the selection changed.
    std::function<void()> onArrangedObjectsChange;
    std::function<void()> onSelectionChange;

    // What a sort descriptor's selector does.
    static int compare(const SortDescriptor& descriptor, const std::optional<PlistValue>& a, const std::optional<PlistValue>& b);

private:
    void rearrange();

    std::vector<std::shared_ptr<Object>> m_content;
    std::vector<std::shared_ptr<Object>> m_arranged;
    std::vector<SortDescriptor> m_sortDescriptors;
    std::set<std::size_t> m_selection;
    bool m_selectsInsertedObjects { true };
};

} // namespace platform
