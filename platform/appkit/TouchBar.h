#pragma once

#include "platform/appkit/TouchBarItem.h"
#include "protocol/ViewTree.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class TouchBar;

class TouchBarDelegate {
public:
    virtual ~TouchBarDelegate() = default;
    // The item for `identifier`, or nullptr when the delegate has none.
    virtual std::shared_ptr<TouchBarItem> touchBarMakeItemForIdentifier(TouchBar& touchBar, const std::string& identifier) = 0;
};

// A bar of items named by identifier. The delegate is asked for each default item the first
// time the bar needs it (when it is presented or mirrored, or through itemForIdentifier), and
// the item is kept: presenting the bar again does not ask again. The space identifiers give
// spaces without asking.
class TouchBar : public std::enable_shared_from_this<TouchBar> {
public:
    TouchBar();
    ~TouchBar();
    TouchBar(const TouchBar&) = delete;
    TouchBar& operator=(const TouchBar&) = delete;

    protocol::ViewId viewId() const { return m_id; }

    std::shared_ptr<TouchBarDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<TouchBarDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::vector<std::string>& defaultItemIdentifiers() const { return m_defaultItemIdentifiers; }
    void setDefaultItemIdentifiers(std::vector<std::string> identifiers);
    const std::optional<std::string>& principalItemIdentifier() const { return m_principalItemIdentifier; }
    void setPrincipalItemIdentifier(std::optional<std::string> identifier);

    // The item for a default identifier, made now when it has not been made yet.
    std::shared_ptr<TouchBarItem> itemForIdentifier(const std::string& identifier);
    // The default items in order, leaving out identifiers the delegate had nothing for.
    std::vector<std::shared_ptr<TouchBarItem>> items();

    protocol::PresentedView presentedView();
    protocol::ViewNode viewNode();

    // System-modal presentation: the bar is shown whatever application is frontmost, on top
    // of the bars shown before, and replaces an earlier bar of this process presented under
    // the same tray identifier and placement. Presenting a shown bar again brings it back
    // to the top with its current contents. The process keeps a presented bar alive until it
    // is dismissed or replaced.
    static void presentSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar, std::int64_t placement,
        const std::string& systemTrayItemIdentifier);
    // The bar leaves the shown stack but stays with the system, minimized, until dismissed.
    static void minimizeSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar);
    static void dismissSystemModalTouchBar(const std::shared_ptr<TouchBar>& touchBar);

private:
    void buildItems();

    protocol::ViewId m_id;
    std::weak_ptr<TouchBarDelegate> m_delegate;
    std::vector<std::string> m_defaultItemIdentifiers;
    std::optional<std::string> m_principalItemIdentifier;
    // Items made by the delegate, by identifier (nullptr: the delegate had none).
    std::map<std::string, std::shared_ptr<TouchBarItem>> m_madeItems;
    // One entry per default identifier, spaces included, once built.
    std::optional<std::vector<std::shared_ptr<TouchBarItem>>> m_items;
    bool m_buildingNode { false };
};

} // namespace platform
