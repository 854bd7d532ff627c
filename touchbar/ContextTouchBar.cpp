#include "touchbar/ContextTouchBar.h"

#include "app/bundle/MainBundle.h"
#include "app/model/AppItem.h"
#include "app/model/PinnedApps.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/GroupTouchBarItem.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/foundation/Bundle.h"
#include "touchbar/ContextSegmentedControl.h"
#include "touchbar/TouchBarTray.h"

#include <vector>

namespace vantory {

namespace {

std::shared_ptr<platform::CustomTouchBarItem> customItem(const std::string& identifier, std::shared_ptr<platform::View> view)
{
    auto item = std::make_shared<platform::CustomTouchBarItem>(identifier);
    item->setView(std::move(view));
    return item;
}

std::string localized(const char* key)
{
    return platform::Bundle::mainBundle()->localizedStringForKey(key, std::string());
}

} // namespace

const std::string& ContextTouchBar::contextBarIdentifier()
{
    // Built once, on first use, so the returned reference stays valid and each comparison sees the
    // same string. The other identifiers work the same way.
    static const std::string identifier = MainBundle::identifierWithSuffix("context.bar");
    return identifier;
}

const std::string& ContextTouchBar::contextGroupIdentifier()
{
    static const std::string identifier = MainBundle::identifierWithSuffix("context.group");
    return identifier;
}

const std::string& ContextTouchBar::contextStarIdentifier()
{
    static const std::string identifier = MainBundle::identifierWithSuffix("context.star");
    return identifier;
}

const std::string& ContextTouchBar::contextTitleIdentifier()
{
    static const std::string identifier = MainBundle::identifierWithSuffix("context.title");
    return identifier;
}

const std::string& ContextTouchBar::contextCommandsIdentifier()
{
    static const std::string identifier = MainBundle::identifierWithSuffix("context.commands");
    return identifier;
}

void ContextTouchBar::show(std::shared_ptr<AppItem> app)
{
    // The previous bar has to be dismissed while its pointer is still held, because the reset
    // below drops it.
    if (m_shownTouchBar)
        dismissSystemModal(m_shownTouchBar);
    m_shownTouchBar.reset();
    m_shownApp.reset();

    // Must come before the bar is presented: its items take their name, icon, star and commands
    // from this application.
    m_shownApp = std::move(app);

    auto bar = std::make_shared<platform::TouchBar>();
    // This object must be owned by a shared_ptr. Otherwise weak_from_this() is empty and the bar
    // has no delegate to make its items.
    bar->setDelegate(weak_from_this());
    bar->setDefaultItemIdentifiers({ contextGroupIdentifier() });
    bar->setPrincipalItemIdentifier(contextGroupIdentifier());

    showSystemModalForTrayID(bar, contextBarIdentifier());

    m_shownTouchBar = std::move(bar);
}

// Does nothing when no bar is shown, so it can be called repeatedly. Clearing the application
// makes a tap that arrives later a no-op, since the handlers test for it.
void ContextTouchBar::dismiss()
{
    if (m_shownTouchBar)
        dismissSystemModal(m_shownTouchBar);
    m_shownTouchBar.reset();
    m_shownApp.reset();
}

// Serves both bars: the outer one asks for the group, the inner one for the three items in it. An
// identifier it does not know gives null.
std::shared_ptr<platform::TouchBarItem> ContextTouchBar::touchBarMakeItemForIdentifier(platform::TouchBar&, const std::string& identifier)
{
    if (identifier == contextGroupIdentifier()) {
        auto inner = std::make_shared<platform::TouchBar>();
        // Without its own delegate the inner bar could not obtain the star, title and commands.
        inner->setDelegate(weak_from_this());
        auto space = std::string(platform::TouchBarItemIdentifierFixedSpaceSmall);
        inner->setDefaultItemIdentifiers({ contextStarIdentifier(), space, contextTitleIdentifier(), space, contextCommandsIdentifier() });
        auto group = std::make_shared<platform::GroupTouchBarItem>(identifier);
        group->setGroupTouchBar(std::move(inner));
        return group;
    }
    if (identifier == contextTitleIdentifier())
        return makeTitleItem(identifier);
    if (identifier == contextCommandsIdentifier())
        return makeCommandsItem(identifier);
    if (identifier == contextStarIdentifier())
        return makeStarItem(identifier);
    return nullptr;
}

std::shared_ptr<platform::TouchBarItem> ContextTouchBar::makeTitleItem(const std::string& identifier)
{
    // The callback holds this object weakly because the object holds the bar that leads to the
    // button. A tap after its end finds nothing to lock and is ignored. The other two items do the
    // same.
    std::weak_ptr<ContextTouchBar> weakSelf = weak_from_this();
    auto name = m_shownApp ? m_shownApp->localizedName() : std::nullopt;
    auto button = platform::Button::buttonWithTitle(name.value_or("???"), [weakSelf](platform::Button& sender) {
        if (auto self = weakSelf.lock())
            self->onTitleTap(sender);
    });
    button->setBordered(false);
    button->setImage(m_shownApp ? m_shownApp->icon() : nullptr);
    button->setImageScaling(platform::ImageScaling::proportionallyDown);
    button->setImagePosition(platform::CellImagePosition::imageLeading);
    return customItem(identifier, std::move(button));
}

std::shared_ptr<platform::TouchBarItem> ContextTouchBar::makeCommandsItem(const std::string& identifier)
{
    std::vector<ContextCommand> commands;
    auto running = m_shownApp ? m_shownApp->runningApplication() : nullptr;
    // A visible application gets terminate and hide, with the tags 0 and 1; a hidden one gets
    // terminate and unhide, with 0 and 2. One that is not running gets a control without segments.
    // The choice is made when the item is made and does not follow later changes.
    if (running && !running->isTerminated()) {
        commands.push_back(ContextCommand::terminate);
        commands.push_back(running->isHidden() ? ContextCommand::unhide : ContextCommand::hide);
    }
    std::weak_ptr<ContextTouchBar> weakSelf = weak_from_this();
    auto control = ContextSegmentedControl::make(commands, [weakSelf](platform::SegmentedControl& sender) {
        if (auto self = weakSelf.lock())
            self->onItemTapWithSegmented(sender);
    });
    auto item = customItem(identifier, std::move(control));
    // When the bar runs short of room, items of lower priority are dropped before the commands.
    item->setVisibilityPriority(platform::TouchBarItemPriority::high);
    return item;
}

std::shared_ptr<platform::TouchBarItem> ContextTouchBar::makeStarItem(const std::string& identifier)
{
    std::weak_ptr<ContextTouchBar> weakSelf = weak_from_this();
    auto checkbox = platform::Button::checkboxWithTitle("", [weakSelf](platform::Button& sender) {
        if (auto self = weakSelf.lock())
            self->onStarTap(sender);
    });
    checkbox->setTitle("");
    auto unstar = platform::Image::imageNamed("UnstarTemplate");
    auto star = platform::Image::imageNamed("StarTemplate");
    checkbox->setImage(unstar);
    // The alternate image shows while the box is on, so a pinned application has the star and
    // another the unstar image.
    checkbox->setAlternateImage(star);
    // Without its artwork the star would be an empty, invisible box: it shows its name instead,
    // so pinning stays possible in a damaged bundle.
    if (!unstar || !star)
        checkbox->setTitle(localized("Favorite"));
    // Set whether or not the artwork loads, because the images alone give accessibility no name.
    checkbox->setAccessibilityTitle(localized("Favorite"));
    // Sets the starting state only, so that the first tap on a pinned application turns the box
    // off and unpins it.
    if (m_shownApp && isPinned(*m_shownApp))
        checkbox->setState(platform::ControlStateValue::on);
    return customItem(identifier, std::move(checkbox));
}

void ContextTouchBar::onTitleTap(platform::Button&)
{
    if (m_shownApp)
        m_shownApp->activate();
}

void ContextTouchBar::onStarTap(platform::Button& sender)
{
    if (m_shownApp) {
        // The box has already switched when its action runs, so on means that the user has just
        // asked for the pin.
        if (sender.state() == platform::ControlStateValue::on)
            pin(*m_shownApp);
        else
            unpin(*m_shownApp);
    }
    // Has to come last, as it clears m_shownApp, which the branches above dereference.
    dismiss();
}

void ContextTouchBar::onItemTapWithSegmented(platform::SegmentedControl& sender)
{
    // Looked up again at the tap, since the application may have ended after the segments were
    // made. Without a running one the tap only closes the bar.
    auto running = m_shownApp ? m_shownApp->runningApplication() : nullptr;
    auto selected = sender.selectedSegment();
    auto tag = sender.tagForSegment(selected);
    // With no segment selected there is no tag to read: an out-of-range segment would read as
    // tag 0 and quit the application.
    if (running && selected >= 0) {
        switch (tag) {
        // The results of the three requests are dropped on purpose: the bar closes whether or not
        // the application complies.
        case static_cast<std::int64_t>(ContextCommand::terminate):
            (void)running->terminate();
            break;
        case static_cast<std::int64_t>(ContextCommand::hide):
            (void)running->hide();
            break;
        case static_cast<std::int64_t>(ContextCommand::unhide):
            (void)running->unhide();
            break;
        default:
            break;
        }
    }
    dismiss();
}

} // namespace vantory
