/*
 * Resolves a bar's ordered item identifiers into item objects and describes the result as a tree
 * for the system. An identifier reaches the delegate through itemForIdentifier(), whose answers
 * stay in m_madeItems, while m_items holds the resolved list until the identifiers are set again.
 * presentedView() goes through items(), so the first mirroring of a bar may call the delegate. The
 * setters mark trees as changed, and the static functions pass the bar to TouchBarClient.
 */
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
    // Only the ordered list is dropped. m_madeItems stays, so after a built bar goes from a, b to
    // b, c, the item for b is reused and the delegate is asked for c alone.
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
    // Spaces are never cached or asked for here; buildItems() makes a separate item for each
    // occurrence.
    if (isSpaceIdentifier(identifier))
        return nullptr;
    // A stored nullptr counts as found, so a delegate that had no item is not asked twice.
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
    // Iterates over a copy, because the delegate may set new identifiers while it makes an item,
    // which would invalidate a loop over the member.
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
        // The nullptr entries stay in m_items, which keeps one entry per identifier, and are
        // filtered out on each call.
        if (item)
            present.push_back(item);
    }
    return present;
}

protocol::PresentedView TouchBar::presentedView()
{
    protocol::PresentedView presented;
    presented.id = m_id;
    presented.kind = ViewKind::touchBar;
    presented.properties.set(ViewProperty::defaultItemIdentifiers, m_defaultItemIdentifiers);
    if (m_principalItemIdentifier)
        presented.properties.set(ViewProperty::principalItemIdentifier, *m_principalItemIdentifier);
    else
        presented.properties.setNull(ViewProperty::principalItemIdentifier);
    // A bar that shows itself through one of its own groups is drawn once.
    if (m_buildingNode)
        return presented;
    // Set before items() runs, so a nested call, whether from the delegate or from a child's tree,
    // returns above with the properties and no children instead of recursing without end.
    m_buildingNode = true;
    auto shown = items();
    presented.children.reserve(shown.size());
    for (const auto& item : shown)
        presented.children.push_back(item->presentedView());
    m_buildingNode = false;
    return presented;
}

protocol::ViewNode TouchBar::viewNode()
{
    return protocol::toViewNode(presentedView());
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
