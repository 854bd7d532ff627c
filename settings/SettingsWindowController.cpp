/*
 * Runs the settings window from opening to closing. show() fills the process-wide slot if it is
 * empty and shows the window; the load hooks register the default that the interface file needs,
 * connect the shortcut recorder and the keys, and build the two tabs. Closing empties the slot, so
 * the next show() starts with a new controller and takes the selected tab from the stored setting.
 * The overrides sheet works beside this: it edits a list read when it opens and reports to a
 * process-wide handler when it ends.
 */
#include "settings/SettingsWindowController.h"

#include "app/bundle/MainBundle.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/Event.h"
#include "platform/appkit/ProcessInfo.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Bundle.h"
#include "platform/shortcut/ShortcutRecorder.h"
#include "platform/shortcut/ShortcutValidator.h"
#include "overrides/AppOverrides.h"
#include "platform/appkit/DFRFoundation.h"
#include "settings/AboutViewController.h"
#include "overrides/AppOverridesSheetController.h"
#include "settings/LaunchAtLogin.h"
#include "settings/Preferences.h"
#include "settings/SettingsTabViewController.h"
#include "settings/ShortcutRecorderBinding.h"
#include "settings/UpdatesSettings.h"
#include "settings/WebsiteURL.h"

namespace vantory {

namespace {

constexpr std::uint64_t command = platform::EventModifierFlags::Command;
constexpr std::uint16_t keyH = platform::raw(platform::KeyCode::h);
constexpr std::uint16_t keyW = platform::raw(platform::KeyCode::w);
constexpr std::uint16_t keyQ = platform::raw(platform::KeyCode::q);

} // namespace

// Returns the slot itself by reference, so show() can fill it and windowWillClose can empty it.
std::shared_ptr<SettingsWindowController>& SettingsWindowController::shared()
{
    static std::shared_ptr<SettingsWindowController> controller;
    return controller;
}

void SettingsWindowController::show()
{
    auto& slot = shared();
    // A controller that is still in the slot is used again, so calling show() twice leaves one
    // window and a timesShown of 2.
    if (!slot)
        slot = std::make_shared<SettingsWindowController>();
    // The slot may be emptied by what follows (a window that closes at once); keep it alive here.
    auto controller = slot;
    platform::Application::shared().activateIgnoringOtherApps(true);
    ++controller->m_timesShown;
    controller->showWindow(nullptr);
    versionShownSetting().set(MainBundle::buildNumber());
}

SettingsWindowController::SettingsWindowController()
    : m_shortcutValidator(std::make_shared<platform::ShortcutValidator>())
{
    // Done on construction, ahead of loading the window, so that the classes, outlets and actions
    // its interface file names are registered by then.
    describeClass();
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::describeClass()
{
    static bool described = false;
    if (std::exchange(described, true))
        return;
    // The classes that the settings window's interface files name.
    platform::ShortcutRecorder::describeClass();
    SettingsTabViewController::describeClass();
    LaunchAtLogin::describeClass();
    UpdatesSettings::describeClass();
    AboutViewController::describeClass();
    AppOverridesSheetController::describeClass();
    using platform::SegmentedControl;
    using platform::ShortcutRecorder;
    using platform::View;
    // The recorder, the tabs and the segmented switch are kept as weak pointers, so their
    // accessors can return null and callers check for that. The settings view is held strongly;
    // setUpTabs later puts it into a view controller.
    platform::ClassBuilder<SettingsWindowController>("SettingsWindowController", "KeyEquivalentWindowController")
        .outlet<ShortcutRecorder>("shortcutRecorder", [](SettingsWindowController& controller, std::shared_ptr<ShortcutRecorder> recorder) {
            controller.m_shortcutRecorder = recorder;
        })
        .outlet<SettingsTabViewController>("tabViewController", [](SettingsWindowController& controller, std::shared_ptr<SettingsTabViewController> tabs) {
            controller.m_tabViewController = tabs;
        })
        .outlet<SegmentedControl>("segmentedSwitch", [](SettingsWindowController& controller, std::shared_ptr<SegmentedControl> control) {
            controller.m_segmentedSwitch = control;
        })
        .outlet<View>("settingsView", [](SettingsWindowController& controller, std::shared_ptr<View> view) { controller.m_settingsView = std::move(view); })
        .action("showHelp:", &SettingsWindowController::showHelp)
        .action("showOverrides:", &SettingsWindowController::showOverrides)
        .add();
}

bool SettingsWindowController::isWindowShown() const
{
    // The null check comes first: a controller without a loaded window counts as not shown.
    return loadedWindow() && loadedWindow()->isVisible();
}

void SettingsWindowController::windowWillLoad()
{
    // The file binds the Control Strip switch; its default is registered before that reads it.
    (void)controlStripSetting();
}

void SettingsWindowController::windowDidLoad()
{
    KeyEquivalentWindowController::windowDidLoad();

    if (auto recorder = shortcutRecorder()) {
        // The validator belongs to this controller and is made in its constructor, so it is there
        // before the recorder needs it as delegate.
        recorder->setDelegate(m_shortcutValidator);
        bindShortcutRecorder(*recorder);
    }

    if (auto close = window()->standardWindowButton(platform::WindowButton::closeButton))
        close->setKeyEquivalent(escapeEquivalent());

    // Command-H, which usually hides an application, does the same here as Command-W: both send
    // cancelOperation:.
    setKeyboardSelectors({
        { keyH, { "cancelOperation:", command } },
        { keyW, { "cancelOperation:", command } },
        { keyQ, { "terminate:", command } },
    });

    setUpTabs();
}

void SettingsWindowController::setUpTabs()
{
    auto tabs = tabViewController();
    auto tabSwitch = segmentedSwitch();
    // If either outlet is not connected, the window stays without tabs instead of being half set
    // up.
    if (!tabs || !tabSwitch)
        return;
    window()->setContentViewController(tabs);
    // Read before tabs are added: the tab view controller remembers its selection under this same
    // key, so a selection made while the tabs are being filled could otherwise replace the stored
    // value.
    auto stored = settingsTabSetting().get();

    // The order of this list fixes the tab indexes, settings 0 and about 1. They must agree with
    // the Tab values and with the index chosen at the end of this method.
    for (auto tab : { Tab::settings, Tab::about }) {
        switch (tab) {
        case Tab::settings: {
            // The settings tab has no controller class of its own; a plain one wraps the view from
            // the interface file and supplies the localized title.
            auto controller = std::make_shared<platform::ViewController>();
            controller->setView(m_settingsView);
            controller->setTitle(platform::Bundle::mainBundle()->localizedStringForKey("SETTINGS_TAB"));
            tabs->addChildViewController(controller);
            break;
        }
        case Tab::about:
            if (!m_aboutController)
                m_aboutController = std::make_shared<AboutViewController>();
            tabs->addChildViewController(m_aboutController);
            break;
        }
    }

    tabSwitch->setSegmentStyle(platform::SegmentStyle::automatic);
    // The unified toolbar style and the large control size exist only from macOS 11 on, so older
    // systems keep the defaults.
    if (platform::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({ 11, 0, 0 })) {
        window()->setToolbarStyle(platform::WindowToolbarStyle::unified);
        tabSwitch->setControlSize(platform::ControlSize::large);
    }
    // Both names are the tab view controller's own, so the binding cannot be refused.
    (void)tabSwitch->bind("content", tabs, "tabViewItems");
    // Selected last, once both tabs exist. Only a stored 1 opens the about tab; 0 and any
    // unexpected number, such as 7, open settings.
    tabs->setSelectedTabViewItemIndex(stored == static_cast<std::int64_t>(Tab::about) ? 1 : 0);
}

std::function<void(const platform::PlistDictionary&)>& SettingsWindowController::overridenAppsDidChange()
{
    // Starts out empty, which is why showOverrides tests the handler before calling it. It is
    // independent of the controller and stays set when the window closes.
    static std::function<void(const platform::PlistDictionary&)> handler;
    return handler;
}

void SettingsWindowController::showOverrides(platform::Object*)
{
    auto parent = window();
    if (!parent)
        return;
    // Shared ownership is needed because this method may return while the sheet is still open.
    auto sheet = std::make_shared<AppOverridesSheetController>();
    auto overrides = readAppOverrides();
    std::vector<std::shared_ptr<AppListItem>> items(overrides.begin(), overrides.end());
    // The completion holds the sheet until the sheet has ended; the sheet lets it go then.
    sheet->presentSheet(*parent, items, [sheet](bool confirmed) {
        // Writing comes before the refresh, so the map read for the handler already reflects the
        // confirmed rows. After a cancelled sheet nothing is written, but the handler still gets a
        // fresh map.
        if (confirmed)
            writeAppOverrides(sheet->appOverrides());
        if (const auto& refresh = overridenAppsDidChange())
            refresh(platform::DFRPresentationModeGetAppOverrides().value_or(platform::PlistDictionary {}));
    });
}

void SettingsWindowController::showHelp(platform::Object*)
{
    // No feedback when the page cannot be opened.
    (void)platform::Workspace::sharedWorkspace().openURL(websiteURL("vantory.html#help", "help", "app"));
}

// Emptying the slot comes last because it may destroy this controller; no member may be used after
// it. If show() is still running, its local pointer keeps the controller alive until it returns.
void SettingsWindowController::windowWillClose(const platform::Notification&)
{
    if (auto owner = platform::Workspace::sharedWorkspace().menuBarOwningApplication())
        owner->activateWithOptions(0);
    // Dropping the slot releases the controller with its window, tabs and about tab; the
    // caller keeps the window alive until it has left the screen.
    shared().reset();
}

} // namespace vantory
