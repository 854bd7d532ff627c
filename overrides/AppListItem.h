#pragma once

#include "platform/appkit/Forward.h"
#include "platform/foundation/ObservationToken.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

// One application of a list, named by its bundle identifier. Its path, icon and title are
// looked up on first read, at most once each (a failed look-up is kept too), so sorting and
// redrawing a table of many entries asks the workspace nothing after the first pass.
class AppListItem {
public:
    explicit AppListItem(std::string bundleID);
    virtual ~AppListItem();
    AppListItem(const AppListItem&) = delete;
    AppListItem& operator=(const AppListItem&) = delete;

    const std::string& bundleID() const { return m_bundleID; }

    // Where the workspace finds the application; none when it knows none.
    const std::optional<std::string>& path() const;
    // The application's icon, or the generic application icon when there is no path.
    std::shared_ptr<platform::Image> icon() const;
    void setIcon(std::shared_ptr<platform::Image> icon);
    // The file manager's display name of the path; without a path, the identifier's last
    // dot-separated component capitalized ("com.example.photoEditor" gives "Photoeditor").
    const std::string& title() const;
    void setTitle(std::string title);

    // True when `other` is an instance of this entry's class or of a subclass of it and has
    // the same bundle identifier. Not symmetric across classes: a plain entry equals an
    // override of the same application, the override does not equal the plain entry.
    bool isEqual(const AppListItem& other) const;
    // Equal entries hash alike.
    std::size_t hash() const;

    // Calls `handler` after the value for `key` ("icon", "title", and what subclasses add)
    // was set. Any other key gives an empty token.
    platform::ObservationToken observeValueForKey(std::string_view key, std::function<void()> handler);

protected:
    // Whether `other` is of this entry's class or a subclass; every subclass overrides it.
    virtual bool isInstanceOfReceiverClass(const AppListItem& other) const;
    virtual bool isObservableKey(std::string_view key) const;
    void didChangeValueForKey(std::string_view key);

private:
    struct Observers;

    std::string m_bundleID;
    mutable std::optional<std::optional<std::string>> m_path;
    mutable std::shared_ptr<platform::Image> m_icon;
    mutable std::optional<std::string> m_title;
    std::shared_ptr<Observers> m_observers;
};

// For unordered containers of entries held by pointer.
struct AppListItemHash {
    std::size_t operator()(const std::shared_ptr<AppListItem>& item) const { return item ? item->hash() : 0; }
};
struct AppListItemEqual {
    bool operator()(const std::shared_ptr<AppListItem>& a, const std::shared_ptr<AppListItem>& b) const
    {
        return a && b ? a->isEqual(*b) : a == b;
    }
};

} // namespace vantory
