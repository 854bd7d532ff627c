#pragma once

#include "platform/appkit/Forward.h"
#include "platform/appkit/TouchBar.h"

#include <memory>
#include <string>

namespace vantory {

class AppItem;

// The per-application bar: a star that pins or unpins, the icon and name as a button that
// brings the application forward, and the commands Quit and Hide or Show. It is presented
// system-wide on top of the switcher and acts as the delegate of the bars it builds.
class ContextTouchBar final : public platform::TouchBarDelegate, public std::enable_shared_from_this<ContextTouchBar> {
public:
    // Presents the bar for `app`, dismissing a bar shown before.
    void show(std::shared_ptr<AppItem> app);
    // Dismisses the bar if one is shown and forgets the entry.
    void dismiss();

    std::shared_ptr<platform::TouchBarItem> touchBarMakeItemForIdentifier(platform::TouchBar& touchBar, const std::string& identifier) override;

    void onTitleTap(platform::Button& sender);
    void onStarTap(platform::Button& sender);
    void onItemTapWithSegmented(platform::SegmentedControl& sender);

    const std::shared_ptr<platform::TouchBar>& shownTouchBar() const { return m_shownTouchBar; }
    const std::shared_ptr<AppItem>& shownApp() const { return m_shownApp; }

    static const std::string& contextBarIdentifier();
    static const std::string& contextGroupIdentifier();
    static const std::string& contextStarIdentifier();
    static const std::string& contextTitleIdentifier();
    static const std::string& contextCommandsIdentifier();

private:
    std::shared_ptr<platform::TouchBarItem> makeTitleItem(const std::string& identifier);
    std::shared_ptr<platform::TouchBarItem> makeCommandsItem(const std::string& identifier);
    std::shared_ptr<platform::TouchBarItem> makeStarItem(const std::string& identifier);

    std::shared_ptr<platform::TouchBar> m_shownTouchBar;
    std::shared_ptr<AppItem> m_shownApp;
};

} // namespace vantory
