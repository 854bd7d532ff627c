#include "platform/appkit/TouchBar.h"

#include "platform/appkit/TouchBarClient.h"

namespace platform {

namespace {

bool isSpaceIdentifier(std::string_view identifier)
{
    return identifier == TouchBarItemIdentifierFixedSpaceSmall || identifier == TouchBarItemIdentifierFixedSpaceLarge
        || identifier == TouchBarItemIdentifierFlexibleSpace;
}

class SpaceTouchBarItem final : public TouchBarItem {
public:
    using TouchBarItem::TouchBarItem;

protected:
    std::string_view kind() const override { return ViewKind::space; }
};

} // namespace

TouchBar::TouchBar()
    : m_id(makeViewId()) { }

TouchBar::~TouchBar() = default;

void TouchBar::setDefaultItemIdentifiers(std::vector<std::string> identifiers)
{
    m_defaultItemIdentifiers = std::move(identifiers);
    m_items.reset();
    TouchBarClient::setNeedsMirroring();
}

void TouchBar::setPrincipalItemIdentifier(std::optional<std::string> identifier)
{
    m_principalItemIdentifier = std::move(identifier);
    TouchBarClient::setNeedsMirroring();
}

std::shared_ptr<TouchBarItem> TouchBar::itemForIdentifier(const std::string& identifier)
{
    if (isSpaceIdentifier(identifier))
        return nullptr;
    if (auto made = m_madeItems.find(identifier); made != m_madeItems.end())
        return made->second;
    // The delegate may look at the bar while it makes the item; keep the bar alive meanwhile.
    auto keepAlive = weak_from_this().lock();
    std::shared_ptr<TouchBarItem> item;
    if (auto delegate = m_delegate.lock())
        item = delegate->touchBarMakeItemForIdentifier(*this, identifier);
    m_madeItems[identifier] = item;
    return item;
}

void TouchBar::buildItems()
{
    if (m_items)
        return;
    std::vector<std::shared_ptr<TouchBarItem>> built;
    for (const auto& identifier : std::vector<std::string>(m_defaultItemIdentifiers)) {
        if (isSpaceIdentifier(identifier))
            built.push_back(std::make_shared<SpaceTouchBarItem>(identifier));
        else
            built.push_back(itemForIdentifier(identifier));
    }
    m_items = std::move(built);
}

std::vector<std::shared_ptr<TouchBarItem>> TouchBar::items()
{
    buildItems();
    std::vector<std::shared_ptr<TouchBarItem>> present;
    for (const auto& item : *m_items) {
        if (item)
            present.push_back(item);
    }
    return present;
}

protocol::ViewNode TouchBar::viewNode()
{
    protocol::ViewNode node;
    node.id = m_id;
    node.kind = ViewKind::touchBar;
    node.properties[ViewProperty::defaultItemIdentifiers] = m_defaultItemIdentifiers;
    node.properties[ViewProperty::principalItemIdentifier] = m_principalItemIdentifier ? nlohmann::json(*m_principalItemIdentifier) : nlohmann::json(nullptr);
    // A bar that shows itself through one of its own groups is drawn once.
    if (m_buildingNode)
        return node;
    m_buildingNode = true;
    for (const auto& item : items())
        node.children.push_back(item->viewNode());
    m_buildingNode = false;
    return node;
}

void TouchBar::presentSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar, std::int64_t placement,
    const std::string& systemTrayItemIdentifier)
{
    if (touchBar)
        TouchBarClient::shared().presentSystemModal(touchBar, placement, systemTrayItemIdentifier);
}

void TouchBar::minimizeSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar)
{
    if (touchBar)
        TouchBarClient::shared().minimizeSystemModal(touchBar);
}

void TouchBar::dismissSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar)
{
    if (touchBar)
        TouchBarClient::shared().dismissSystemModal(touchBar);
}

} // namespace platform
