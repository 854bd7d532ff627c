#pragma once

#include "platform/appkit/View.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view TouchBarItemIdentifierFixedSpaceSmall = "NSTouchBarItemIdentifierFixedSpaceSmall";
inline constexpr std::string_view TouchBarItemIdentifierFixedSpaceLarge = "NSTouchBarItemIdentifierFixedSpaceLarge";
inline constexpr std::string_view TouchBarItemIdentifierFlexibleSpace = "NSTouchBarItemIdentifierFlexibleSpace";

namespace TouchBarItemPriority {
inline constexpr double high = 1000;
inline constexpr double normal = 0;
inline constexpr double low = -1000;
} // namespace TouchBarItemPriority

// One item of a touch bar, named by its identifier. Items are held by shared pointer.
class TouchBarItem : public std::enable_shared_from_this<TouchBarItem> {
public:
    explicit TouchBarItem(std::string identifier);
    virtual ~TouchBarItem();
    TouchBarItem(const TouchBarItem&) = delete;
    TouchBarItem& operator=(const TouchBarItem&) = delete;

    protocol::ViewId viewId() const { return m_id; }
    const std::string& identifier() const { return m_identifier; }
    double visibilityPriority() const { return m_visibilityPriority; }
    void setVisibilityPriority(double priority);
    // The view the item shows, if it has one.
    virtual std::shared_ptr<View> view() const { return nullptr; }

    protocol::PresentedView presentedView();
    protocol::ViewNode viewNode();

    // The system tray: the item, with its view, is shown under its identifier (replacing an
    // earlier item with that identifier) until it is removed or this process ends. The
    // process keeps the item alive meanwhile.
    static void addSystemTrayItem(const std::shared_ptr<TouchBarItem>& item);
    static void removeSystemTrayItem(const std::shared_ptr<TouchBarItem>& item);

protected:
    virtual std::string_view kind() const { return ViewKind::item; }
    virtual void addProperties(protocol::ViewProperties& properties) const;
    virtual std::vector<protocol::PresentedView> childViews();

private:
    protocol::ViewId m_id;
    std::string m_identifier;
    double m_visibilityPriority { TouchBarItemPriority::normal };
};

} // namespace platform
