#include "platform/appkit/TouchBarItem.h"

#include "platform/appkit/TouchBarClient.h"

namespace platform {

TouchBarItem::TouchBarItem(std::string identifier)
    : m_id(makeViewId())
    , m_identifier(std::move(identifier)) { }

TouchBarItem::~TouchBarItem() = default;

void TouchBarItem::setVisibilityPriority(double priority)
{
    m_visibilityPriority = priority;
    TouchBarClient::setNeedsMirroring();
}

protocol::ViewNode TouchBarItem::viewNode()
{
    protocol::ViewNode node;
    node.id = m_id;
    node.kind = std::string(kind());
    addProperties(node.properties);
    node.children = childNodes();
    return node;
}

void TouchBarItem::addProperties(nlohmann::json& properties) const
{
    properties[ViewProperty::identifier] = m_identifier;
    properties[ViewProperty::visibilityPriority] = m_visibilityPriority;
}

std::vector<protocol::ViewNode> TouchBarItem::childNodes()
{
    std::vector<protocol::ViewNode> children;
    if (auto shown = view())
        children.push_back(shown->viewNode());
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
