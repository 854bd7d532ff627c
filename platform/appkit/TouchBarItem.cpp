/*
 * Describes one bar item as a subtree for mirroring. presentedView() fixes the steps and takes the
 * parts from the virtual kind(), addProperties() and childViews(), so a subclass changes the
 * content without repeating the assembly. The id made at construction stays for the item's life
 * and is also the key under which TouchBarClient records a tray item.
 */
#include "platform/appkit/TouchBarItem.h"

#include "platform/appkit/TouchBarClient.h"
#include "protocol/ViewTree.h"

namespace platform {

TouchBarItem::TouchBarItem(std::string identifier)
    : m_id(makeViewId())
    , m_identifier(std::move(identifier)) { }

TouchBarItem::~TouchBarItem() = default;

void TouchBarItem::setVisibilityPriority(double priority)
{
    // Marks the trees even when the priority is unchanged; the client then rebuilds but sends
    // nothing if the text is equal.
    m_visibilityPriority = priority;
    TouchBarClient::setNeedsMirroring();
}

protocol::PresentedView TouchBarItem::presentedView()
{
    protocol::PresentedView presented;
    presented.id = m_id;
    presented.kind = kind();
    addProperties(presented.properties);
    presented.children = childViews();
    return presented;
}

protocol::ViewNode TouchBarItem::viewNode()
{
    return protocol::toViewNode(presentedView());
}

void TouchBarItem::addProperties(protocol::ViewProperties& properties) const
{
    properties.set(ViewProperty::identifier, m_identifier);
    properties.set(ViewProperty::visibilityPriority, m_visibilityPriority);
}

std::vector<protocol::PresentedView> TouchBarItem::childViews()
{
    std::vector<protocol::PresentedView> children;
    if (auto shown = view())
        children.push_back(shown->presentedView());
    return children;
}

void TouchBarItem::addSystemTrayItem(const std::shared_ptr<TouchBarItem>& item)
{
    if (item)
        TouchBarClient::shared().addSystemTrayItem(item);
}

void TouchBarItem::removeSystemTrayItem(const std::shared_ptr<TouchBarItem>& item)
{
    if (item)
        TouchBarClient::shared().removeSystemTrayItem(item);
}

} // namespace platform
