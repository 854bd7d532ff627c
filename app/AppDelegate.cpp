/*
 * Wires the application together at launch and runs the switcher, a Touch Bar scrubber of running
 * and pinned applications. Handlers for workspace events, the Control Strip button and the global
 * shortcut lead to showAppList, hideAppList or an update of the activation times. Those times feed
 * reloadAppList, which composes m_runningApps, and the scrubber callbacks read that vector, so it
 * must change before the scrubber reloads. A non-null m_appListTouchBar is what the code takes as
 * an open switcher. Scrubber positions run two ahead of m_runningApps, because items 0 and 1 are
 * the title and the settings button.
 */
#include "app/AppDelegate.h"

#include "app/bundle/MainBundle.h"
#include "app/model/RunningApplicationItem.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/MoveToApplications.h"
#include "platform/appkit/ProcessInfo.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/ScrubberImageItemView.h"
#include "platform/appkit/ScrubberTextItemView.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"
#include "platform/shortcut/ShortcutAction.h"
#include "platform/shortcut/ShortcutMonitor.h"
#include "platform/updates/SoftwareUpdater.h"
#include "settings/DefaultsSetting.h"
#include "settings/LegacyShortcutMigration.h"
#include "settings/LoginItem.h"
#include "settings/PreferenceKeys.h"
#include "settings/Preferences.h"
#include "settings/SettingsWindowController.h"
#include "settings/WebsiteURL.h"
#include "touchbar/AppScrubberItem.h"
#include "touchbar/ContextTouchBar.h"
#include "touchbar/ControlStrip.h"
#include "touchbar/TouchBarTray.h"

#include <cmath>

namespace vantory {

namespace {

using platform::EventModifierFlags::Control;
using platform::EventModifierFlags::Option;
using platform::EventModifierFlags::Shift;

bool isOptionHeld()
{
    return (platform::Event::modifierFlags() & Option) != 0;
}

// The presentation modes for which the frontmost application's own bar would hide the
// switcher: Vantory then takes the focus so its bar is the one shown.
bool yieldsTo(std::int64_t mode)
{
    // A mode outside the list, such as 0, 3 or 8, leaves the focus where it is.
    switch (mode) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
        return true;
    default:
        return false;
    }
}

// The integer an override number holds; a real is cut towards zero, as the system reads it.
std::optional<std::int64_t> overrideMode(const platform::PlistValue& value)
{
    // The integer reading comes first so that a large value does not pass through a double, which
    // is exact only up to 2^53.
    if (auto integer = value.int64())
        return integer;
    if (auto number = value.number()) {
        // Casting NaN, an infinity or a value beyond the 64-bit range (about 9.22e18) is
        // undefined, so the limit sits just below that range. 4.9 gives 4 and -4.9 gives -4, while
        // 1.0e19 gives nothing.
        if (std::isfinite(*number) && std::fabs(*number) < 9.0e18)
            return static_cast<std::int64_t>(*number);
    }
    return std::nullopt;
}

} // namespace

AppDelegate::AppDelegate()
{
    // The settings window reads the system's overrides afresh whenever its overrides sheet
    // closes, confirmed or not; the cache that the switcher yields by is replaced with them.
    SettingsWindowController::overridenAppsDidChange() = [](const platform::PlistDictionary& overrides) {
        // weak_from_this() is still empty while the constructor runs, so the handler looks the
        // delegate up when it is called instead of capturing it here.
        if (auto delegate = AppDelegate::shared())
            delegate->m_overridenApps = overrides;
    };
}

std::shared_ptr<AppDelegate> AppDelegate::shared()
{
    // Held weakly so that this cache does not prolong the delegate's life. Once it has expired,
    // the next call asks the application object again.
    static std::weak_ptr<AppDelegate> resolved;
    if (auto delegate = resolved.lock())
        return delegate;
    // The cast gives null for a delegate of another type. Storing that null does no harm, since
    // the lock above then fails and the look-up is repeated.
    auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::Application::shared().delegate());
    resolved = delegate;
    return delegate;
}

const std::string& AppDelegate::appListIdentifier()
{
    // Built once and then shared: the bar's default item, the tray call and
    // touchBarMakeItemForIdentifier must all use the same string, which is compared for equality.
    static const std::string identifier = MainBundle::identifierWithSuffix("applist");
    return identifier;
}

// ---- launch, reopen, power-off, termination ----

void AppDelegate::applicationWillFinishLaunching(const platform::Notification&)
{
    (void)platform::moveToApplicationsFolderIfNecessary();
}

void AppDelegate::applicationDidFinishLaunching(const platform::Notification&)
{
    // The handlers below sit in static slots and registrations, so they capture the delegate
    // weakly and skip their work once it is gone.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();

    // 1. The reminder that a newer build is likely out.
    remindOfUpdateIfNeeded();

    // 2. The update framework, which then keeps its own schedule.
    (void)platform::SoftwareUpdater::sharedUpdater();

    // 3. The Control Strip: warm-up, the button's handlers, then the binding that adds it.
    warmControlStrip();
    ButtonActionHandler::clickHandler() = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->controlStripButtonTapped();
    };
    ButtonActionHandler::holdHandler() = [] { SettingsWindowController::show(); };
    auto& controlStrip = controlStripSetting();
    m_controlStripBinding = platform::UserDefaultsController::sharedUserDefaultsController().bind(
        PreferenceKey::valuesKeyPath(controlStrip.key()), [weakSelf](const std::optional<platform::PlistValue>& value) {
            // A missing value is not read as false: the setting's own default decides then.
            auto self = weakSelf.lock();
            if (!self)
                return;
            // Read as the store's Boolean reading reads it: "NO" or "0" set from outside hides
            // the button, as a false does.
            self->setVisibleInControlStrip(value ? platform::UserDefaults::boolValue(*value) : controlStripSetting().defaultValue());
        });

    // 4. The workspace notifications.
    m_workspaceObserver.observe(WorkspaceObserver::Event::didActivate, [weakSelf](const auto& application) {
        if (auto self = weakSelf.lock())
            self->applicationDidActivate(application);
    });
    m_workspaceObserver.observe(WorkspaceObserver::Event::didLaunch, [weakSelf](const auto& application) {
        if (auto self = weakSelf.lock())
            self->applicationDidLaunch(application);
    });
    // The application that ended is not passed on, because applicationDidTerminate checks the
    // state of every entry itself.
    m_workspaceObserver.observe(WorkspaceObserver::Event::didTerminate, [weakSelf](const auto&) {
        if (auto self = weakSelf.lock())
            self->applicationDidTerminate();
    });
    // Observed by name, since WorkspaceObserver::Event covers only launch, termination and
    // activation, and this notification carries no application to hand over.
    m_workspaceObserver.observe(platform::Workspace::willPowerOffNotification, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->systemWillPowerOff();
    });

    // 5. A shortcut stored by earlier versions.
    migrateLegacyShortcut();

    // 6. The global shortcut, which follows the stored value from now on.
    auto shortcut = platform::ShortcutAction::make(PreferenceKey::valuesKeyPath(PreferenceKey::shortcut), [weakSelf] {
        if (auto self = weakSelf.lock())
            self->toggleAppList();
        // The result is true even when the delegate is gone, so it says nothing about whether the
        // switcher opened.
        return true;
    });
    platform::ShortcutMonitor::sharedMonitor().addAction(std::move(shortcut), platform::ShortcutMonitor::EventType::KeyDown);

    // 7. The settings window at the first launch of each build, or with Option held.
    if (isOptionHeld() || versionShownSetting().get() != MainBundle::buildNumber())
        SettingsWindowController::show();

    // 8. The switcher, unless the login items started Vantory: then it waits to be called.
    if (!launchedAsLoginItem())
        showAppList();
}

void AppDelegate::remindOfUpdateIfNeeded()
{
    if (!platform::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({ 10, 15, 0 }) || !MainBundle::isBuildOutdated())
        return;
    auto bundle = platform::Bundle::mainBundle();
    platform::Alert alert;
    alert.setAlertStyle(platform::AlertStyle::Informational);
    alert.setMessageText("An update might be available for " + MainBundle::name() + ".");
    alert.setInformativeText("Please visit app website or contact the developer.");
    // Must be added first: the first button added is the one that runModal reports as
    // AlertFirstButtonReturn.
    alert.addButtonWithTitle(bundle->localizedStringForKey("Visit Website"));
    alert.addButtonWithTitle(bundle->localizedStringForKey("Cancel"));
    // runModal returns only when the alert is answered. As this is the first step of launch, the
    // Control Strip, the observers and the shortcut are set up after the answer.
    if (alert.runModal() != platform::AlertFirstButtonReturn)
        return;
    // A website address that cannot be formed opens nothing rather than a broken page.
    auto address = websiteURL("vantory.html", "fs_note", "app");
    if (!address.empty())
        (void)platform::Workspace::sharedWorkspace().openURL(address);
}

bool AppDelegate::applicationShouldHandleReopenHasVisibleWindows(platform::Application&, bool)
{
    if (isOptionHeld())
        SettingsWindowController::show();
    showAppList();
    // False tells the system to skip its default reopen handling, since the switcher has been
    // shown instead.
    return false;
}

void AppDelegate::systemWillPowerOff()
{
    // applicationWillTerminate reads this flag and then leaves the Control Strip process alone.
    m_systemShuttingDown = true;
    // Sudden termination lets the system end the process without calling applicationWillTerminate,
    // which has nothing left to do once the flag is set.
    platform::Application::shared().enableSuddenTermination();
}

void AppDelegate::applicationWillTerminate(const platform::Notification&)
{
    if (m_systemShuttingDown || !controlStripItemAdded())
        return;
    // Handles several matching processes or none. Termination is only requested, and a refusal is
    // ignored.
    for (const auto& controlStrip : platform::RunningApplication::runningApplicationsWithBundleIdentifier(controlStripBundleIdentifier))
        (void)controlStrip->terminate();
}

void AppDelegate::setVisibleInControlStrip(bool visible)
{
    // Stored before the item changes, so code that runs during the change already reads the new
    // state.
    m_visibleInControlStrip = visible;
    setControlStripItemPresent(visible);
}

// ---- running-application tracking ----

void AppDelegate::applicationDidLaunch(const std::shared_ptr<platform::RunningApplication>& application)
{
    const auto& identifier = application->bundleIdentifier();
    if (!identifier)
        return;
    // Keyed by bundle identifier, so two processes of one application share a time and are ordered
    // by process identifier. Launch and activation must use the same clock, or their times could
    // not be compared.
    m_activationTimes[*identifier] = platform::RunLoop::main().now();
}

void AppDelegate::applicationDidActivate(const std::shared_ptr<platform::RunningApplication>& application)
{
    const auto& identifier = application->bundleIdentifier();
    if (!identifier)
        return;
    // Recorded before the test below, so Vantory's own activation and those made with a modifier
    // held count in the order too.
    m_activationTimes[*identifier] = platform::RunLoop::main().now();
    // Vantory's own activation must not close the switcher, because yieldToOverriddenApp activates
    // Vantory just before toggleAppList shows the bar. Shift and Option also keep it open:
    // selectEntry uses them to hide or quit applications, which can bring another one to the
    // front.
    if (application->processIdentifier() != platform::ProcessInfo::processInfo().processIdentifier()
        && (platform::Event::modifierFlags() & (Shift | Option)) == 0)
        hideAppList(false);
}

void AppDelegate::applicationDidTerminate()
{
    auto& view = scrubber();
    for (std::size_t index = 0; index < m_runningApps.size(); ++index) {
        if (!m_runningApps[index]->isTerminated())
            continue;
        // Entry 0 is scrubber item 2. An entry whose view cannot be obtained is skipped; there is
        // nothing to redraw for it.
        auto item = std::dynamic_pointer_cast<AppScrubberItem>(view->itemViewForItemAtIndex(static_cast<std::int64_t>(index) + nonAppItems));
        if (!item)
            continue;
        // Only the opacity changes. The entry keeps its place, so the positions in m_runningApps
        // stay valid until the next reloadAppList.
        item->imageView()->animator().setAlphaValue(item->app()->isTerminated() ? AppScrubberItem::terminatedAlpha() : 1.0);
    }
}

// ---- the app list ----

bool AppDelegate::activatedBefore(const platform::RunningApplication& a, const platform::RunningApplication& b) const
{
    // The qualified name is needed, because inside the class the member hides the free function of
    // the same name.
    return vantory::activatedBefore(a, b, m_activationTimes);
}

void AppDelegate::reloadAppList()
{
    auto& workspace = platform::Workspace::sharedWorkspace();
    auto running = workspace.runningApplications();
    auto frontmost = workspace.frontmostApplication();
    bool hidePinned = platform::UserDefaults::standardUserDefaults().boolForKey(PreferenceKey::hidePinned);
    auto composition = composeAppList(running, m_activationTimes, pinnedApps(), hidePinned, frontmost);

    // Replaced before reloadData, whose data source methods read this vector; the other order
    // would build the views from the old entries.
    m_runningApps = std::move(composition.entries);
    auto& view = scrubber();
    view->reloadData();
    // With 5 entries there are 7 items: a scrollBack of 1 gives index 6, the last one, and 2 gives
    // index 5. The two fixed items keep the index at 1 or more even when there are no entries.
    view->scrollItemAtIndexToAlignment(view->numberOfItems() - composition.scrollBack, platform::ScrubberAlignment::trailing);
}

// ---- the switcher ----

const std::shared_ptr<platform::Scrubber>& AppDelegate::scrubber()
{
    if (!m_scrubber) {
        // The scrubber outlives each opening of the switcher, which is why hideAppList empties it
        // rather than dropping it.
        m_scrubber = std::make_shared<platform::Scrubber>();
        // Needs a delegate already owned by a shared_ptr; earlier, weak_from_this() would hand
        // over an empty reference.
        m_scrubber->setDataSource(weak_from_this());
        m_scrubber->setDelegate(weak_from_this());
        m_scrubber->setItemAlignment(platform::ScrubberAlignment::trailing);
        m_scrubber->setMode(platform::ScrubberMode::free);
        m_scrubber->setSelectionBackgroundStyle(platform::ScrubberSelectionStyle::roundedBackground);
        m_scrubber->setShowsAdditionalContentIndicators(true);
        // Fixed whatever the user's language, so that trailing means the right edge that
        // reloadAppList scrolls to.
        m_scrubber->setUserInterfaceLayoutDirection(platform::UserInterfaceLayoutDirection::leftToRight);
    }
    return m_scrubber;
}

const std::shared_ptr<ContextTouchBar>& AppDelegate::contextTouchBar()
{
    if (!m_contextTouchBar)
        m_contextTouchBar = std::make_shared<ContextTouchBar>();
    return m_contextTouchBar;
}

AppDelegate::Overrides AppDelegate::systemOverrides()
{
    return platform::DFRPresentationModeGetAppOverrides().value_or(Overrides {});
}

const AppDelegate::Overrides& AppDelegate::overridenApps()
{
    // Only an unset cache causes a read. An empty dictionary, which systemOverrides also returns
    // when the system gives no answer, counts as cached.
    if (!m_overridenApps)
        m_overridenApps = systemOverrides();
    return *m_overridenApps;
}

void AppDelegate::refreshOverridenApps()
{
    m_overridenApps = systemOverrides();
}

void AppDelegate::showAppList()
{
    // A Shift tap on the button hides it from the tray, so each opening brings it back.
    if (const auto& item = controlStripItem())
        setVisibleInTray(*item, true);
    if (!m_appListTouchBar) {
        m_appListTouchBar = std::make_shared<platform::TouchBar>();
        m_appListTouchBar->setDelegate(weak_from_this());
        m_appListTouchBar->setDefaultItemIdentifiers({ appListIdentifier() });
    }
    // Also called when the bar was already open, so showAppList refreshes the entries of a visible
    // switcher.
    reloadAppList();
    showSystemModalForTrayID(m_appListTouchBar, appListIdentifier());
}

void AppDelegate::hideAppList(bool minimize)
{
    // Comes before the test below, so the context bar is dismissed even when the switcher itself
    // is closed.
    contextTouchBar()->dismiss();
    // Repeated calls end here, for example when an activation has closed the switcher before the
    // delayed call from closeLater arrives.
    if (!m_appListTouchBar)
        return;
    if (minimize)
        minimizeSystemModal(m_appListTouchBar);
    else
        dismissSystemModal(m_appListTouchBar);
    // From here on toggleAppList and the Control Strip button treat the switcher as closed, and
    // the next showAppList makes a new bar.
    m_appListTouchBar.reset();
    // Emptied before the reload, which leaves the scrubber with its two fixed items and releases
    // the entries held here.
    m_runningApps.clear();
    scrubber()->reloadData();
}

void AppDelegate::toggleAppList()
{
    // Must come before the test: yielding clears m_appListTouchBar, so the toggle then shows the
    // switcher instead of hiding a bar the user cannot see.
    yieldToOverriddenApp();
    if (m_appListTouchBar)
        hideAppList(true);
    else
        showAppList();
}

void AppDelegate::yieldToOverriddenApp()
{
    auto frontmost = platform::Workspace::sharedWorkspace().frontmostApplication();
    if (!frontmost || !frontmost->bundleIdentifier())
        return;
    const auto& overrides = overridenApps();
    auto found = overrides.find(*frontmost->bundleIdentifier());
    if (found == overrides.end())
        return;
    auto mode = overrideMode(found->second);
    if (!mode || !yieldsTo(*mode))
        return;
    // Forgetting the bar steers toggleAppList into showing a new one. m_runningApps may stay as it
    // is, since reloadAppList replaces it.
    m_appListTouchBar.reset();
    // The resulting activation carries Vantory's own process identifier, so applicationDidActivate
    // does not hide the switcher.
    platform::Application::shared().activateIgnoringOtherApps(true);
}

void AppDelegate::controlStripButtonTapped()
{
    // Masked so that other flags, such as Caps Lock, do not upset the exact comparisons. A
    // combination such as Shift with Option matches none of them and acts as a plain tap.
    auto modifiers = platform::Event::modifierFlags() & (Shift | Control | Option);
    if (modifiers == Option) {
        platform::Application::shared().terminate();
    } else if (modifiers == Control) {
        SettingsWindowController::show();
    } else if (modifiers == Shift) {
        hideAppList(false);
        if (const auto& item = controlStripItem())
            setVisibleInTray(*item, false);
    } else if (m_appListTouchBar) {
        hideAppList(true);
    } else {
        showAppList();
    }
}

// ---- touch bar and scrubber ----

std::shared_ptr<platform::TouchBarItem> AppDelegate::touchBarMakeItemForIdentifier(platform::TouchBar&, const std::string& identifier)
{
    if (identifier != appListIdentifier())
        return nullptr;
    reloadAppList();
    auto item = std::make_shared<platform::CustomTouchBarItem>(identifier);
    item->setView(scrubber());
    item->setVisibilityPriority(platform::TouchBarItemPriority::high);
    return item;
}

std::int64_t AppDelegate::numberOfItemsForScrubber(platform::Scrubber&)
{
    // Never below 2, even after hideAppList has emptied the entries.
    return static_cast<std::int64_t>(m_runningApps.size()) + nonAppItems;
}

std::shared_ptr<platform::ScrubberItemView> AppDelegate::scrubberViewForItemAtIndex(platform::Scrubber&, std::int64_t index)
{
    if (index == 0) {
        auto title = std::make_shared<platform::ScrubberTextItemView>();
        title->setTitle(MainBundle::name());
        title->textField()->setTextColor(platform::Color::secondaryLabelColor());
        title->textField()->setAlphaValue(0.5);
        return title;
    }
    if (index == 1) {
        auto settings = std::make_shared<platform::ScrubberImageItemView>();
        // The image may be missing, hence the null test. Its own description is cleared so that
        // the title and role set on the image view describe the item.
        auto image = platform::Image::imageNamed(platform::ImageNameSmartBadgeTemplate);
        if (image)
            image->setAccessibilityDescription(std::nullopt);
        settings->setImage(std::move(image));
        settings->imageView()->setImageScaling(platform::ImageScaling::proportionallyDown);
        settings->imageView()->setAccessibilityTitle(platform::Bundle::mainBundle()->localizedStringForKey("Settings", std::string()));
        settings->imageView()->setAccessibilityRole(std::string(platform::AccessibilityButtonRole));
        return settings;
    }
    // Item 2 is entry 0. An index below 2 wraps to a huge unsigned position, so the signed index
    // is tested as well before the position is used. With 5 entries, item 7 gives position 5 and
    // no view.
    auto position = static_cast<std::size_t>(index - nonAppItems);
    if (index < nonAppItems || position >= m_runningApps.size())
        return nullptr;
    auto item = AppScrubberItem::make(m_runningApps[position]);
    // The delegate owns the scrubber that shows this item, so a strong capture in the hold action
    // could keep both alive in a cycle.
    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    item->setHoldAction([weakSelf](const std::shared_ptr<AppItem>& app) {
        if (auto self = weakSelf.lock())
            self->contextTouchBar()->show(app);
    });
    return item;
}

platform::Size AppDelegate::scrubberLayoutSizeForItemAtIndex(platform::Scrubber&, platform::ScrubberFlowLayout&, std::int64_t index)
{
    // The title takes the width of 18 entries, 900 against 50.
    if (index == 0)
        return { 900, 30 };
    return { 50, 30 };
}

void AppDelegate::closeLater()
{
    // The strong capture keeps the delegate alive until the delayed call has run.
    platform::dispatchAfter(closeDelaySeconds, [self = shared_from_this()] { self->hideAppList(false); });
}

void AppDelegate::scrubberDidSelectItemAtIndex(platform::Scrubber&, std::int64_t index)
{
    // -1 means no selection. The branches below set it themselves to clear the highlight, and it
    // must not be taken for a choice.
    if (index == -1)
        return;
    if (index == 0) {
        scrubber()->setSelectedIndex(-1);
        closeLater();
        return;
    }
    if (index == 1) {
        SettingsWindowController::show();
        scrubber()->setSelectedIndex(-1);
        closeLater();
        return;
    }
    selectEntry(index);
}

// Carries out a touch on an entry according to the modifier keys. They are tested in the order
// Control, Option, Shift, so Control with Option acts as Control alone. Only a plain touch closes
// the switcher; the others leave it open for further choices.
void AppDelegate::selectEntry(std::int64_t index)
{
    auto position = static_cast<std::size_t>(index - nonAppItems);
    // A touch that arrives for an item the list no longer has (it was emptied meanwhile)
    // only clears the selection.
    if (index < nonAppItems || position >= m_runningApps.size()) {
        scrubber()->setSelectedIndex(-1);
        return;
    }
    // A copy of the pointer, because the actions below can lead to hideAppList, which clears
    // m_runningApps while the entry is still in use.
    auto entry = m_runningApps[position];
    auto running = entry->runningApplication();
    auto modifiers = platform::Event::modifierFlags();

    if (modifiers & Control) {
        auto item = std::dynamic_pointer_cast<AppScrubberItem>(scrubber()->itemViewForItemAtIndex(index));
        // The view may be gone, and calling an empty std::function would throw.
        if (item && item->holdAction())
            item->holdAction()(item->app());
        scrubber()->setSelectedIndex(-1);
    } else if (modifiers & Option) {
        // An entry that is not running, such as a pinned one, has nothing to quit, so it is
        // activated instead.
        if (running && !running->isTerminated())
            (void)running->terminate();
        else
            entry->activate();
        scrubber()->setSelectedIndex(-1);
    } else if (modifiers & Shift) {
        // An entry without a running application has nothing to hide, and the touch only clears
        // the selection.
        if (running) {
            if (running->isHidden())
                (void)running->unhide();
            else
                (void)running->hide();
        }
        scrubber()->setSelectedIndex(-1);
    } else {
        entry->activate();
        scrubber()->setSelectedIndex(-1);
        // Choosing the application already in front may bring no activation notification, so
        // closing does not depend on applicationDidActivate.
        closeLater();
    }
}

} // namespace vantory
