/*
 * Keeps a sorted arrangement of a list of objects in step with its content, and carries the
 * selection along. Adding, removing and changing the sort descriptors all go through rearrange(),
 * which rebuilds the arrangement from the content. Each change is stored first, then announced
 * through the callback, then through didChangeValueForKey.
 */
#include "platform/appkit/ArrayController.h"

#include "platform/appkit/StringCompare.h"

#include <algorithm>

namespace platform {

// Leaves the descriptor's direction to rearrange(), so a missing value comes first when ascending
// and last when descending.
int ArrayController::compare(const SortDescriptor& descriptor, const std::optional<PlistValue>& a, const std::optional<PlistValue>& b)
{
    // Nothing sorts before anything.
    if (!a || !b)
        return a ? 1 : b ? -1
                         : 0;
    const auto* textA = a->string();
    const auto* textB = b->string();
    if (textA && textB) {
        // The one selector given its own ordering; other names fall through to the byte
        // comparison.
        if (descriptor.selector == "localizedStandardCompare:")
            return localizedStandardCompare(*textA, *textB);
        return textA->compare(*textB) < 0 ? -1 : *textA == *textB ? 0
                                                                  : 1;
    }
    auto numberA = a->number();
    auto numberB = b->number();
    if (numberA && numberB)
        return *numberA < *numberB ? -1 : *numberA > *numberB ? 1
                                                              : 0;
    return 0;
}

void ArrayController::setSortDescriptors(std::vector<SortDescriptor> descriptors)
{
    m_sortDescriptors = std::move(descriptors);
    rearrange();
}

void ArrayController::rearrange()
{
    // Indexes lose their meaning once the order changes, so the selection is remembered as
    // objects. With b, a arranged and index 0 selected, sorting to a, b moves the selection to
    // index 1.
    std::vector<std::shared_ptr<Object>> selected;
    for (auto index : m_selection) {
        if (index < m_arranged.size())
            selected.push_back(m_arranged[index]);
    }
    m_arranged = m_content;
    // Starts from content order and sorts stably, so objects that tie on every descriptor stay in
    // the order they were added; with no descriptors the arrangement equals the content.
    std::stable_sort(m_arranged.begin(), m_arranged.end(), [this](const auto& a, const auto& b) {
        for (const auto& descriptor : m_sortDescriptors) {
            auto order = compare(descriptor, a->valueForKeyPath(descriptor.key), b->valueForKeyPath(descriptor.key));
            if (order != 0)
                return descriptor.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    // The selection follows its objects to their new places.
    m_selection.clear();
    for (std::size_t index = 0; index < m_arranged.size(); ++index) {
        if (std::find(selected.begin(), selected.end(), m_arranged[index]) != selected.end())
            m_selection.insert(index);
    }
    if (onArrangedObjectsChange)
        onArrangedObjectsChange();
    didChangeValueForKey("arrangedObjects");
}

void ArrayController::addObjects(const std::vector<std::shared_ptr<Object>>& objects)
{
    for (const auto& object : objects) {
        if (object)
            m_content.push_back(object);
    }
    // The new objects' indexes are known only after sorting, so the selection is worked out
    // afterwards.
    rearrange();
    if (m_selectsInsertedObjects && !objects.empty()) {
        std::set<std::size_t> inserted;
        for (std::size_t index = 0; index < m_arranged.size(); ++index) {
            if (std::find(objects.begin(), objects.end(), m_arranged[index]) != objects.end())
                inserted.insert(index);
        }
        setSelectionIndexes(std::move(inserted));
    }
}

void ArrayController::removeObjectsAtArrangedObjectIndexes(const std::set<std::size_t>& indexes)
{
    std::vector<std::shared_ptr<Object>> removed;
    // Indexes refer to the sorted order, not the content's, so they are turned into objects before
    // erasing.
    for (auto index : indexes) {
        if (index < m_arranged.size())
            removed.push_back(m_arranged[index]);
    }
    if (removed.empty())
        return;
    std::erase_if(m_content, [&](const auto& object) { return std::find(removed.begin(), removed.end(), object) != removed.end(); });
    rearrange();
}

void ArrayController::setSelectionIndexes(std::set<std::size_t> indexes)
{
    // Filtering before the comparison keeps a request that differs only by invalid indexes silent:
    // with three objects and 1 selected, asking for 1 and 7 announces nothing.
    std::erase_if(indexes, [this](std::size_t index) { return index >= m_arranged.size(); });
    if (indexes == m_selection)
        return;
    m_selection = std::move(indexes);
    if (onSelectionChange)
        onSelectionChange();
    didChangeValueForKey("selectionIndexes");
}

} // namespace platform
