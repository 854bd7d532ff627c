#include "platform/appkit/PopUpButton.h"

#include "platform/appkit/ClassRegistry.h"

namespace platform {

void PopUpButton::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    ClassBuilder<PopUpButton>("PopUpButton", "View")
        .binding("selectedTag", [](PopUpButton& popup, const std::optional<PlistValue>& value) {
            popup.selectItemWithTag(value ? value->exactInteger() : std::nullopt);
        })
        .add();
}

void PopUpButton::addItem(MenuItem item)
{
    m_items.push_back(std::move(item));
    setNeedsMirroring();
}

void PopUpButton::removeAllItems()
{
    m_items.clear();
    m_selected = -1;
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
    m_selected = index;
    setNeedsMirroring();
    pushBoundValue("selectedTag", PlistValue(m_items[static_cast<std::size_t>(index)].tag));
}

void PopUpButton::addProperties(nlohmann::json& properties) const
{
    View::addProperties(properties);
    auto items = nlohmann::json::array();
    for (const auto& item : m_items)
        items.push_back({ { "title", item.title }, { "tag", item.tag } });
    properties["items"] = std::move(items);
    properties["indexOfSelectedItem"] = m_selected;
}

} // namespace platform
