#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/LoginItems.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "protocol/Envelope.h"
#include "protocol/InputMessages.h"
#include "protocol/ProcessMessages.h"
#include "protocol/WorkspaceMessages.h"
#include "tests/common/Files.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace protocol;
using testsupport::TestDesktop;

namespace {

// GoogleTest constructs a new fixture object for each test, so processes started in one test are
// unknown to the next.
struct SystemTest : ::testing::Test {
    TestDesktop desktop;
    desktop::Workspace& workspace() { return desktop.workspace(); }
};

} // namespace

TEST_F(SystemTest, CatalogReadsBundlesAndSkipsFoldersThatAreNotApplications)
{
    // The property list breaks off inside a key, so the bundle folder exists but cannot be parsed.
    // It is written before the applications are listed, so that the listing has to cope with it.
    desktop.writeFile("Applications/Garbled.app/Contents/Info.plist", "<plist><dict><key>");
    auto& catalog = desktop.system().catalog();
    std::vector<std::string> names;
    for (const auto& record : catalog.applications())
        names.push_back(record.localizedName);
    // The whole ordered vector is compared, so an extra, missing or moved entry fails. The order
    // is not alphabetical by localized name: "Web Browser" comes first and "ControlStrip" last.
    EXPECT_EQ(names, (std::vector<std::string> { "Web Browser", "Daemon", "Editor", "Menulet", "Nameless", "Notes", "Vantory", "ControlStrip" }));

    // An unreadable bundle gives an empty result that callers can test, which is also why the
    // listing above could pass over Garbled.
    EXPECT_FALSE(catalog.readBundle("/Applications/Broken.app"));
    EXPECT_FALSE(catalog.readBundle("/Applications/Garbled.app"));
    EXPECT_FALSE(catalog.readBundle("/Applications/Missing.app"));

    auto menulet = catalog.applicationWithBundleIdentifier("com.example.Menulet");
    // Stops the test here if the lookup found nothing, since the lines below dereference the
    // result.
    ASSERT_TRUE(menulet);
    EXPECT_EQ(menulet->path, desktop.appPath("Menulet")) << "simulated absolute paths resolve inside the root";
    EXPECT_EQ(menulet->activationPolicy, ActivationPolicy::Accessory);
    EXPECT_EQ(catalog.applicationWithBundleIdentifier("com.example.Daemon")->activationPolicy, ActivationPolicy::Prohibited);
    // A bundle without an identifier is still a valid record: the outer result holds a value and
    // only the field inside it is empty.
    EXPECT_FALSE(catalog.readBundle(desktop.appPath("Nameless"))->bundleIdentifier);
}

namespace {

std::string infoPlist(const std::string& identifier, const std::string& name, const std::string& extra = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier
        + "</string><key>CFBundleName</key><string>" + name + "</string>" + extra + "</dict></plist>\n";
}

} // namespace

// The catalogue is read once and kept current: whatever changes on the disk after a look-up is
// seen by the next one, each step in turn.
TEST_F(SystemTest, CatalogSeesEveryChangeOfTheDiskAtTheNextLookUp)
{
    namespace fs = std::filesystem;
    auto& catalog = desktop.system().catalog();
    const auto root = desktop.root();
    ASSERT_TRUE(catalog.applicationWithBundleIdentifier("com.example.Notes"));

    struct Step {
        const char* change;
        std::function<void()> make;
        const char* identifier;
        // The bundle found under `identifier` (its path inside the root and name), or none.
        std::optional<std::string> path;
        std::string name;
        std::optional<std::string> icon;
    };
    const std::string later = "Applications/Later.app/Contents/";
    const Step steps[] = {
        { "a bundle added", [&] { desktop.writeFile(later + "Info.plist", infoPlist("com.example.Later", "Later")); },
            "com.example.Later", "/Applications/Later.app", "Later", std::nullopt },
        { "its Info.plist rewritten in place", [&] { desktop.writeFile(later + "Info.plist", infoPlist("com.example.Sooner", "Sooner")); },
            "com.example.Sooner", "/Applications/Later.app", "Sooner", std::nullopt },
        { "the old identifier is gone", [] {}, "com.example.Later", std::nullopt, "", std::nullopt },
        { "its Info.plist replaced by a rename",
            [&] {
                fs::create_directories(root + "/" + later + "Resources");
                desktop.writeFile(later + "Info.plist.new", infoPlist("com.example.Sooner", "Renamed", "<key>CFBundleIconFile</key><string>Icon</string>"));
                fs::rename(root + "/" + later + "Info.plist.new", root + "/" + later + "Info.plist");
            },
            "com.example.Sooner", "/Applications/Later.app", "Renamed", std::nullopt },
        { "its icon added", [&] { desktop.writeFile(later + "Resources/Icon.icns", "icns"); },
            "com.example.Sooner", "/Applications/Later.app", "Renamed", "/Applications/Later.app/Contents/Resources/Icon.icns" },
        { "the bundle moved to another name", [&] { fs::rename(root + "/Applications/Later.app", root + "/Applications/Moved.app"); },
            "com.example.Sooner", "/Applications/Moved.app", "Renamed", "/Applications/Moved.app/Contents/Resources/Icon.icns" },
        { "the bundle removed", [&] { fs::remove_all(root + "/Applications/Moved.app"); }, "com.example.Sooner", std::nullopt, "", std::nullopt },
        { "a bundle folder without its Info.plist yet", [&] { fs::create_directories(root + "/Applications/Slow.app/Contents"); },
            "com.example.Slow", std::nullopt, "", std::nullopt },
        { "its Info.plist written", [&] { desktop.writeFile("Applications/Slow.app/Contents/Info.plist", infoPlist("com.example.Slow", "Slow")); },
            "com.example.Slow", "/Applications/Slow.app", "Slow", std::nullopt },
        { "a searched folder removed", [&] { fs::remove_all(root + "/System/Applications"); }, "com.example.Tool", std::nullopt, "", std::nullopt },
        { "the folder made afresh",
            [&] {
                desktop.writeFile("System/Applications/Tool.app/Contents/Info.plist", infoPlist("com.example.Tool", "Tool"));
            },
            "com.example.Tool", "/System/Applications/Tool.app", "Tool", std::nullopt },
    };
    for (const auto& step : steps) {
        step.make();
        auto found = catalog.applicationWithBundleIdentifier(step.identifier);
        ASSERT_EQ(found.has_value(), step.path.has_value()) << step.change;
        if (!found)
            continue;
        EXPECT_EQ(found->path, root + *step.path) << step.change;
        EXPECT_EQ(found->localizedName, step.name) << step.change;
        EXPECT_EQ(found->iconPath, step.icon ? std::optional(root + *step.icon) : std::nullopt) << step.change;
        bool listed = false;
        for (const auto& record : catalog.applications())
            listed = listed || record.path == root + *step.path;
        EXPECT_TRUE(listed) << step.change;
    }
}

TEST_F(SystemTest, IconForFileFallsBackToGenericIcons)
{
    auto& catalog = desktop.system().catalog();
    auto resources = desktop.root() + "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/";
    // A declared icon wins, whether it is an icns or a png file, and a trailing slash on the
    // bundle path makes no difference. Otherwise the kind of path decides: Gone.app still gets the
    // application icon, /Users the folder icon and notes.txt the document icon.
    struct Case {
        std::string path;
        std::string icon;
    } cases[] = {
        { "/Applications/Editor.app", desktop.appPath("Editor") + "/Contents/Resources/Editor.icns" },
        { desktop.appPath("Browser") + "/", desktop.appPath("Browser") + "/Contents/Resources/Browser.png" },
        { "/Applications/Notes.app", resources + "GenericApplicationIcon.icns" },
        { "/Applications/Gone.app", resources + "GenericApplicationIcon.icns" },
        { "/Users", resources + "GenericFolderIcon.icns" },
        { "/Users/user/notes.txt", resources + "GenericDocumentIcon.icns" },
    };
    // The path is streamed into the failure message because the rows share one assertion and could
    // not be told apart otherwise.
    for (const auto& test : cases)
        EXPECT_EQ(catalog.iconForFile(test.path), test.icon) << test.path;
    EXPECT_EQ(desktop::ApplicationCatalog::displayName(desktop.appPath("Editor")), "Editor");
}

TEST_F(SystemTest, PathsNeverLeadOutOfTheRoot)
{
    auto& catalog = desktop.system().catalog();
    const auto& root = desktop.root();
    // The cases of the guard itself are in the foundation's PathsTests; here, that the catalogue
    // goes through it with the system's root.
    EXPECT_EQ(catalog.resolve("/Applications/../../../etc/passwd"), root + "/etc/passwd");
    // Climbing stops at the root: taken literally, root/Applications/../.. would be the parent of
    // the root, but the answer is the root itself.
    EXPECT_EQ(catalog.resolve(root + "/Applications/../.."), root);

    // A bundle outside the root is out of reach, even when named by climbing out of it.
    auto outside = desktop.besideRoot("-outside.app");
    // The outside bundle gets a copy of the property list of Notes, so that readBundle would find
    // something to read there if the path were followed literally.
    std::filesystem::create_directories(outside / "Contents/MacOS");
    std::filesystem::copy_file(desktop.appPath("Notes") + "/Contents/Info.plist", outside / "Contents/Info.plist");
    // From /Applications the first ".." reaches the root and the second its parent directory,
    // which is where the outside bundle lies.
    auto climbing = "/Applications/../../" + outside.filename().string();
    EXPECT_FALSE(catalog.readBundle(climbing));
    EXPECT_FALSE(workspace().launch(climbing));
}

// Info.plist names its icon and executable inside the bundle: names that climb out (the input a
// fuzzer found) name nothing, and the bundle's own executable name is used.
TEST_F(SystemTest, FilesThatInfoPlistNamesOutsideTheBundleAreNotTaken)
{
    auto bundle = desktop.root() + "/Applications/Climber.app";
    std::filesystem::create_directories(bundle + "/Contents/Resources");
    auto info = testsupport::readFixture("desktop", "Info-names-outside.plist");
    ASSERT_FALSE(info.empty());
    desktop.writeFile("Applications/Climber.app/Contents/Info.plist", info);
    desktop.writeFile("etc/hostname", "inside the root, but outside the bundle");

    auto record = desktop.system().catalog().readBundle("/Applications/Climber.app");

    ASSERT_TRUE(record);
    EXPECT_EQ(record->bundleIdentifier, "com.example.Climber");
    EXPECT_FALSE(record->iconPath) << *record->iconPath;
    EXPECT_EQ(record->executablePath, bundle + "/Contents/MacOS/Climber");
}

TEST_F(SystemTest, LaunchErrorsForMissingOrDamagedBundles)
{
    // Without its executable, Notes still has a property list but nothing to run, so reading the
    // bundle alone is not enough for a launch to succeed.
    std::filesystem::remove(desktop.appPath("Notes") + "/Contents/MacOS/Notes");
    for (const char* path : { "/Applications/Missing.app", "/Applications/Broken.app", "/Applications/Notes.app" }) {
        auto launched = workspace().launch(path);
        EXPECT_FALSE(launched) << path;
    }
    // A failed launch must leave no process behind; the one entry counted here was there before
    // the loop.
    EXPECT_EQ(workspace().running().size(), 1u) << "only the Control Strip runs";
}

TEST_F(SystemTest, ProcessesGetDistinctIncreasingIdentifiers)
{
    // The Control Strip is already running without a launch by the test, so its identifier is the
    // lowest of the three compared.
    auto strip = desktop.controlStrip();
    ASSERT_TRUE(strip);
    auto editor = desktop.launch("com.example.Editor");
    auto tool = desktop.startExecutable("/usr/local/bin/tool");
    EXPECT_LT(*strip, editor);
    EXPECT_LT(editor, tool);
    // A bare executable belongs to no bundle, so both bundle fields stay empty and the name is the
    // last part of its path: /usr/local/bin/tool gives "tool".
    auto info = desktop.info(tool);
    EXPECT_FALSE(info->bundleIdentifier);
    EXPECT_FALSE(info->bundlePath);
    EXPECT_EQ(info->localizedName, "tool");
}

TEST_F(SystemTest, ControlStripIsStartedAgainWithANewIdentifierWheneverItEnds)
{
    auto first = *desktop.controlStrip();
    // The strip is ended once by quitting and once by killing, because both ways must lead to a
    // restart.
    desktop.quit(first);
    auto second = desktop.controlStrip();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, first);
    // The record of an ended process can still be looked up by its old identifier, now marked as
    // terminated.
    EXPECT_TRUE(desktop.info(first)->terminated);
    desktop.kill(*second);
    ASSERT_TRUE(desktop.controlStrip());
    // Greater, not merely different: identifiers keep rising and that of an ended process is not
    // handed out again.
    EXPECT_GT(*desktop.controlStrip(), *second);
}

TEST_F(SystemTest, ActivationWithoutIgnoringOtherAppsCannotStealFocus)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    ASSERT_EQ(desktop.frontmost(), notes);

    // The last argument is the caller. Notes is active here, so a request made by the editor is
    // refused and the focus stays where it was.
    EXPECT_FALSE(workspace().activate(editor, ActivationOptions::AllWindows, editor)) << "an inactive caller cannot take the focus, even for itself";
    EXPECT_EQ(desktop.frontmost(), notes);
    EXPECT_TRUE(workspace().activate(editor, ActivationOptions::AllWindows, notes)) << "the active app may hand over focus";
    EXPECT_EQ(desktop.frontmost(), editor);
    // The editor holds the focus now, so Notes is an inactive caller just as the editor was above;
    // the IgnoringOtherApps option is what makes the difference.
    EXPECT_TRUE(workspace().activate(notes, ActivationOptions::IgnoringOtherApps, notes));
    EXPECT_EQ(desktop.frontmost(), notes);
    EXPECT_EQ(workspace().process(notes)->lastActivationOptions, ActivationOptions::IgnoringOtherApps);
}

TEST_F(SystemTest, FrontmostAndMenuBarOwnerFollowActivationHideAndEnd)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    auto menulet = desktop.launch("com.example.Menulet");
    EXPECT_EQ(desktop.frontmost(), menulet);
    // Frontmost and menu bar owner are tracked apart: Menulet has the focus, while the bar stays
    // with Notes, the regular application that was active before it.
    EXPECT_EQ(desktop.menuBarOwner(), notes) << "an accessory application does not own the menu bar";

    auto daemon = desktop.launch("com.example.Daemon");
    EXPECT_EQ(desktop.frontmost(), menulet) << "a background-only application never comes forward";
    // A prohibited application is refused on an explicit request too, not just passed over when it
    // launches.
    EXPECT_FALSE(workspace().activate(daemon, 0));

    desktop.activate(notes);
    desktop.hide(notes);
    EXPECT_TRUE(desktop.info(notes)->hidden);
    EXPECT_EQ(desktop.frontmost(), menulet) << "the previous application comes forward";
    // The editor is brought forward first so that its end forces a new choice. Notes is still
    // hidden at that point, which leaves Menulet.
    desktop.activate(editor);
    desktop.kill(editor);
    EXPECT_EQ(desktop.frontmost(), menulet) << "hidden applications are passed over";

    desktop.activate(notes);
    EXPECT_FALSE(desktop.info(notes)->hidden) << "activation unhides";
}

// A process that names its last snapshot hears "unchanged" while nothing in it changed, and the
// whole list once anything did; a token is good only for the process it was given to.
TEST_F(SystemTest, SnapshotIsAnsweredUnchangedOnlyWhileNothingInItChanged)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    auto& system = desktop.system();
    // A request without a token has nothing to compare with, so it gets the full list and a first
    // token.
    auto first = system.request(editor, WorkspaceSnapshotRequest {});
    ASSERT_TRUE(first && first->token);
    // The flag is optional in the reply, and an absent one counts as "changed".
    EXPECT_FALSE(first->unchanged.value_or(false));

    auto same = system.request(editor, WorkspaceSnapshotRequest { first->token });
    ASSERT_TRUE(same);
    EXPECT_TRUE(same->unchanged.value_or(false));
    EXPECT_EQ(same->token, first->token);
    // An unchanged reply leaves out the application list but still names the frontmost process, so
    // the caller must keep the list it received earlier.
    EXPECT_TRUE(same->applications.empty());
    EXPECT_EQ(same->frontmost, notes);

    auto foreign = system.request(notes, WorkspaceSnapshotRequest { first->token });
    ASSERT_TRUE(foreign);
    EXPECT_FALSE(foreign->unchanged.value_or(false)) << "another process's token";
    EXPECT_EQ(foreign->applications.size(), first->applications.size());

    // Hiding neither adds nor removes an application, so a change of one flag has to be enough to
    // make the token stale.
    desktop.hide(editor);
    auto changed = system.request(editor, WorkspaceSnapshotRequest { first->token });
    ASSERT_TRUE(changed && changed->token);
    EXPECT_FALSE(changed->unchanged.value_or(false));
    EXPECT_NE(changed->token, first->token);
    // The entry is found by process identifier, so the check does not depend on the order of the
    // list.
    auto hidden = std::find_if(changed->applications.begin(), changed->applications.end(), [&](const ApplicationInfo& info) { return info.processIdentifier == editor; });
    ASSERT_NE(hidden, changed->applications.end());
    EXPECT_TRUE(hidden->hidden);
    EXPECT_FALSE(system.request(editor, WorkspaceSnapshotRequest { first->token })->unchanged.value_or(false)) << "an older token";
}

// Each change of what a snapshot holds makes the next snapshot a new one, even a change that a
// later one undoes; asked again with that new token, nothing has changed.
TEST_F(SystemTest, EveryChangeOfTheWorkspaceEndsAnUnchangedSnapshot)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    auto& system = desktop.system();
    auto& workspace = desktop.workspace();
    struct Step {
        const char* change;
        std::function<void()> make;
    };
    const Step steps[] = {
        { "a launch", [&] { desktop.launch("com.example.Menulet"); } },
        { "an activation", [&] { desktop.activate(editor); } },
        { "a hide", [&] { desktop.hide(editor); } },
        { "an unhide", [&] { workspace.unhide(editor); } },
        { "a hide and an unhide", [&] { desktop.hide(notes); workspace.unhide(notes); } },
        { "an end", [&] { workspace.end(notes); } },
    };
    auto token = system.request(editor, WorkspaceSnapshotRequest {})->token;
    for (const auto& step : steps) {
        ASSERT_TRUE(system.request(editor, WorkspaceSnapshotRequest { token })->unchanged.value_or(false)) << "before " << step.change;
        step.make();
        auto after = system.request(editor, WorkspaceSnapshotRequest { token });
        ASSERT_TRUE(after && after->token) << step.change;
        EXPECT_FALSE(after->unchanged.value_or(false)) << step.change;
        EXPECT_FALSE(after->applications.empty()) << step.change;
        token = after->token;
    }
}

TEST_F(SystemTest, RunningBundleIsReopenedNotStartedTwice)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    auto again = desktop.launchAt(desktop.appPath("Editor"));
    EXPECT_EQ(again, editor);
    EXPECT_EQ(workspace().process(editor)->reopenCount, 1);
    EXPECT_EQ(desktop.frontmost(), editor);
    desktop.launchAt(desktop.appPath("Notes"), LaunchOptions::WithoutActivation);
    EXPECT_EQ(desktop.frontmost(), editor);
    EXPECT_EQ(workspace().process(notes)->reopenCount, 1);

    // Once it has ended, the same bundle starts anew, and by identifier it is found again.
    workspace().end(editor);
    auto started = desktop.launchAt(desktop.appPath("Editor"));
    EXPECT_NE(started, editor);
    EXPECT_EQ(workspace().process(started)->reopenCount, 0);
    ASSERT_NE(workspace().runningProcess(std::string("com.example.Editor")), nullptr);
    EXPECT_EQ(workspace().runningProcess(std::string("com.example.Editor"))->pid, started);
    EXPECT_EQ(desktop.launch("com.example.Editor"), started);
}

TEST_F(SystemTest, RefusedTerminateLeavesTheProcessRunning)
{
    auto editor = desktop.launch("com.example.Editor");
    desktop.setRefusesTerminate(editor, true);
    // True means that the process was asked, not that it ended; the terminated flag tells the two
    // apart.
    EXPECT_TRUE(workspace().requestTerminate(editor));
    EXPECT_FALSE(desktop.info(editor)->terminated);
    desktop.setRefusesTerminate(editor, false);
    EXPECT_TRUE(workspace().requestTerminate(editor));
    EXPECT_TRUE(desktop.info(editor)->terminated);
    EXPECT_FALSE(workspace().requestTerminate(editor)) << "nothing to ask once it has ended";
}

TEST_F(SystemTest, PowerOffEndsEveryApplicationOnALaterTurnAndStartsNothing)
{
    desktop.launch("com.example.Editor");
    desktop.launch("com.example.Notes");
    desktop.powerOff();
    // The three are the editor, Notes and the Control Strip. They end only once the loop runs,
    // which leaves them a turn to react.
    EXPECT_EQ(workspace().running().size(), 3u) << "will-power-off is heard before anything ends";
    desktop.runUntilIdle();
    EXPECT_TRUE(workspace().running().empty());
    EXPECT_FALSE(desktop.controlStrip()) << "the Control Strip is not started again during power-off";
    EXPECT_FALSE(workspace().launch(desktop.appPath("Editor")));
}

// Each process hears will-power-off before its quit request; one that enabled sudden
// termination ends at once; the Control Strip, the system's own, stays.
TEST_F(SystemTest, LogOutAnnouncesPowerOffBeforeAskingEveryApplicationToQuit)
{
    auto editor = desktop.launch("com.example.Editor");
    auto notes = desktop.launch("com.example.Notes");
    auto strip = desktop.controlStrip();
    ASSERT_TRUE(strip);
    std::map<ProcessId, std::vector<std::string>> heard;
    std::vector<std::shared_ptr<InProcessLink>> links;
    for (auto pid : { editor, notes }) {
        links.push_back(desktop.system().connect(pid));
        links.back()->setEventReceiver([&heard, pid](const std::string& text) {
            auto envelope = envelopeFromText(text);
            if (envelope && (envelope->name == WillPowerOffEvent::name || envelope->name == TerminateRequestedEvent::name))
                heard[pid].push_back(envelope->name + (envelope->body.value("immediate", false) ? " immediate" : ""));
        });
    }
    workspace().setSuddenTermination(notes, true);

    auto leaving = workspace().logOut();
    EXPECT_EQ(leaving, (std::set<ProcessId> { editor, notes }));
    EXPECT_EQ(workspace().running().size(), 3u) << "nothing ends before will-power-off is heard";
    desktop.runUntilIdle();

    EXPECT_EQ(heard[editor], (std::vector<std::string> { "workspace.willPowerOff", "process.terminateRequested" }));
    EXPECT_EQ(heard[notes], (std::vector<std::string> { "workspace.willPowerOff", "process.terminateRequested immediate" }));
    EXPECT_TRUE(workspace().runningProcess(editor)) << "a connected application quits by itself";
    EXPECT_FALSE(workspace().runningProcess(notes));
    EXPECT_EQ(desktop.controlStrip(), strip);
    EXPECT_TRUE(workspace().launch(desktop.appPath("Notes"))) << "a log-out is no shutdown: launches go on";
}

TEST_F(SystemTest, KeyPressesReachOnlyTheMatchingHotKey)
{
    auto& keyboard = desktop.system().keyboard();
    auto editor = desktop.launch("com.example.Editor");
    // The registration carries the extra bit 0x20, while the matching press below carries 0x8 and
    // caps lock instead, so such bits must be disregarded on both sides.
    auto id = keyboard.registerHotKey(editor, 49, ModifierFlags::Command | ModifierFlags::Option | 0x20);
    // The first press has the right key but lacks Option, the second has both modifiers but
    // another key; key and modifiers must both match.
    EXPECT_FALSE(desktop.pressKey(49, ModifierFlags::Command));
    EXPECT_FALSE(desktop.pressKey(48, ModifierFlags::Command | ModifierFlags::Option));
    EXPECT_TRUE(desktop.pressKey(49, ModifierFlags::Command | ModifierFlags::Option | ModifierFlags::CapsLock | 0x8))
        << "caps lock and device bits do not matter";
    EXPECT_FALSE(keyboard.unregisterHotKey(editor + 1, id)) << "only the owner removes a hot key";
    desktop.kill(editor);
    EXPECT_FALSE(desktop.pressKey(49, ModifierFlags::Command | ModifierFlags::Option)) << "hot keys end with their process";
}

TEST_F(SystemTest, LoginItemsResolveOnlyReachableLocations)
{
    auto& items = desktop.system().loginItems();
    // Creating the directory makes the volume Mounted present below the root. Nothing is created
    // for External, so its item cannot be resolved.
    std::filesystem::create_directories(desktop.root() + "/Volumes/Mounted/Editor.app");
    auto mounted = items.insertAtTop("/Volumes/Mounted/Editor.app");
    auto unmounted = items.insertAtTop("/Volumes/External/Vantory.app");
    auto gone = items.insertAtTop("/Applications/Gone.app");
    auto notes = items.insertAtTop("/Applications/Notes.app");
    auto duplicate = items.insertAtTop("/Applications/Notes.app");

    // Each insertion goes to the top, so the last one comes first. All five stay listed, including
    // those that cannot be resolved.
    EXPECT_EQ(desktop.loginItemPaths().front(), desktop.appPath("Notes"));
    EXPECT_EQ(desktop.loginItemPaths().size(), 5u) << "duplicates are kept";
    EXPECT_NE(notes.identifier, duplicate.identifier);
    EXPECT_TRUE(items.resolve(mounted.identifier, ResolutionFlags::NoUserInteraction | ResolutionFlags::DoNotMountVolumes));
    auto failed = items.resolve(unmounted.identifier, ResolutionFlags::NoUserInteraction | ResolutionFlags::DoNotMountVolumes);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "volume External is not mounted");
    EXPECT_FALSE(items.resolve(gone.identifier, 0));
    EXPECT_FALSE(items.resolve(999, 0));

    // Removal goes by identifier, not by path: the second attempt finds nothing, and the other
    // entry for Notes still resolves.
    EXPECT_TRUE(items.remove(duplicate.identifier));
    EXPECT_FALSE(items.remove(duplicate.identifier));
    EXPECT_EQ(items.resolve(notes.identifier, 0).value(), desktop.appPath("Notes"));
}

TEST_F(SystemTest, LoginItemsOutliveTheSystem)
{
    desktop.addLoginItem("/Applications/Notes.app");
    desktop.addLoginItem("/Applications/Editor.app");
    // A second system on the same root must see both entries, so the list cannot live only in the
    // object that added them.
    desktop::System again(desktop::System::Options { desktop.root(), false });
    auto items = again.loginItems().snapshot();
    ASSERT_EQ(items.size(), 2u);
    // Editor was added last and therefore comes first, which shows that the order is kept as well.
    EXPECT_EQ(items[0].path, desktop.appPath("Editor"));
}

TEST_F(SystemTest, LoggingInLaunchesEveryResolvableItemWithTheLoginParameter)
{
    // This volume is not mounted, so the item cannot be resolved; it must not keep Notes from
    // being launched.
    desktop.addLoginItem("/Volumes/External/Editor.app");
    desktop.addLoginItem("/Applications/Notes.app");
    // Started by hand before the login, as the contrast for the launch event checked at the end.
    auto editor = desktop.launch("com.example.Editor");
    desktop.logIn();
    auto notes = desktop.pidOf("com.example.Notes");
    ASSERT_TRUE(notes);
    auto event = workspace().process(*notes)->launchEvent;
    ASSERT_TRUE(event);
    EXPECT_EQ(event->eventID, "oapp");
    EXPECT_EQ(event->parameters.at("prdt"), "lgit");
    EXPECT_TRUE(workspace().process(editor)->launchEvent->parameters.empty()) << "a user launch has no login parameter";
}
