#include "platform/appkit/PopUpButton.h"

#include "platform/appkit/ClassRegistry.h"

#include <cmath>

namespace platform {

void PopUpButton::describeClass()
{
    static bool described = false;
    // exchange returns the old flag, so repeated calls register the class once.
    if (std::exchange(described, true))
        return;
    ClassBuilder<PopUpButton>("PopUpButton", "View")
        .binding("selectedTag", [](PopUpButton& popup, const std::optional<PlistValue>& value) {
            // No value, or one without an exact integer, clears the selection.
            popup.selectItemWithTag(value ? value->exactInteger() : std::nullopt);
        })
        .sendsActions([](PopUpButton& popup, std::function<void(Object&)> send) {
            popup.setAction([send = std::move(send)](PopUpButton& sender) { send(sender); });
        })
        .add();
}

void PopUpButton::addItem(MenuItem item)
{
    m_items.push_back(std::move(item));
    setNeedsMirroring();
}

std::optional<std::int64_t> PopUpButton::selectedTag() const
{
    if (m_selected < 0 || m_selected >= static_cast<std::int64_t>(m_items.size()))
        return std::nullopt;
    return m_items[static_cast<std::size_t>(m_selected)].tag;
}

void PopUpButton::selectItemWithTag(std::optional<std::int64_t> tag)
{
    m_selected = -1;
    for (std::size_t index = 0; tag && index < m_items.size(); ++index) {
        // The first match wins: with tags 5, 7, 7, asking for 7 selects index 1.
        if (m_items[index].tag == *tag) {
            m_selected = static_cast<std::int64_t>(index);
            break;
        }
    }
    setNeedsMirroring();
}

void PopUpButton::performSelectItemAtIndex(std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_items.size()))
        return;
    // The binding or the action may release this button (a row reloaded by its new value).
    auto keepAlive = weak_from_this().lock();
    m_selected = index;
    setNeedsMirroring();
    pushBoundValue("selectedTag", PlistValue(m_items[static_cast<std::size_t>(index)].tag));
    // The binding is written first, so the action finds the new value there. Calling a copy lets
    // the action replace itself through setAction while it runs.
    if (auto action = m_action)
        action(*this);
}

std::int64_t PopUpButton::itemAtPosition(double y) const
{
    if (!std::isfinite(y) || y < rowHeight)
        return -1;
    // Row 0 is the button itself: y = 50 gives floor(50 / 22) - 1 = 1, the second item. The bound
    // is checked as a double because a huge y would not fit the integer cast.
    double row = std::floor(y / rowHeight) - 1;
    return row < static_cast<double>(m_items.size()) ? static_cast<std::int64_t>(row) : -1;
}

bool PopUpButton::performTap(View&, const protocol::TouchInput& touch)
{
    performSelectItemAtIndex(itemAtPosition(touch.y));
    // The menu took the click, chosen or not: the views below do not see it.
    return true;
}

void PopUpButton::addProperties(protocol::ViewProperties& properties) const
{
    View::addProperties(properties);
    properties.write(ViewProperty::items, [&](protocol::JsonWriter& json) {
        json.beginArray();
        for (const auto& item : m_items)
            json.beginObject().member(ViewField::tag, item.tag).member(ViewProperty::title, item.title).endObject();
        json.endArray();
    });
    properties.set(ViewProperty::indexOfSelectedItem, m_selected);
    properties.set(ViewProperty::rowHeight, rowHeight);
}

} // namespace platform
