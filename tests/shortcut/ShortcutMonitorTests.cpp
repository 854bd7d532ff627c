/*
 * Follows a shortcut from the preferences to the handler it calls. An archived shortcut stored in
 * the user defaults is registered as a hot key, a key press on the test desktop is matched against
 * it, and the run loop then delivers the press to the action. Changes of the stored value also
 * take effect through the run loop, so the tests drain it between a change and the press that
 * depends on it. The remaining tests cover values that are no shortcut, actions that were removed,
 * and a second system started after the first has gone.
 */
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PreferencesFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shortcut/Shortcut.h"
#include "platform/shortcut/ShortcutAction.h"
#include "platform/shortcut/ShortcutMonitor.h"
#include "protocol/InputMessages.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::Data;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;
using platform::Shortcut;
using platform::ShortcutAction;
using platform::ShortcutMonitor;
using platform::Uid;
using platform::UserDefaults;
using testsupport::TestDesktop;
namespace Flags = protocol::ModifierFlags;

namespace {

constexpr std::uint32_t keySpace = 49;
constexpr std::uint32_t keyK = 40;
// The name under which the value is stored. An action refers to the same value by keyPath, with
// "values." in front; the bare name does not work as a key path, as a test below shows.
constexpr const char* shortcutKey = "Shortcut";
constexpr const char* keyPath = "values.Shortcut";

PlistValue archived(const Shortcut& shortcut)
{
    return PlistValue(platform::KeyedArchiver::archivedDataWithRootObject(shortcut, true).value());
}

// A well-formed keyed archive whose root object is of another class.
PlistValue archiveOfClass(const std::string& className, PlistDictionary fields)
{
    // Objects in the archive refer to one another by their index in $objects: 0 is the null
    // placeholder, 1 the root with the given fields, 2 the class record. Reordering that array
    // means changing this Uid and the one in $top. The dictionary is taken by value, so the
    // caller's fields stay as they were.
    fields.emplace("$class", Uid { 2 });
    PlistDictionary archive {
        { "$archiver", "NSKeyedArchiver" },
        { "$version", 100000 },
        { "$top", PlistDictionary { { "root", Uid { 1 } } } },
        { "$objects", PlistArray { "$null", fields, PlistDictionary { { "$classname", className }, { "$classes", PlistArray { className, "NSObject" } } } } },
    };
    return PlistValue(platform::writePropertyList(archive, platform::PlistFormat::Binary).value());
}

struct ShortcutMonitorTest : ::testing::Test {
    TestDesktop desktop { TestDesktop::Options { true } };
    // Counts presses that reached the handler. press() reports something else, namely whether a
    // hot key matched, and the tests compare the two.
    int presses = 0;

    UserDefaults& store() { return UserDefaults::standardUserDefaults(); }

    std::shared_ptr<ShortcutAction> addToggleAction()
    {
        auto action = ShortcutAction::make(keyPath, [this] {
            ++presses;
            return true;
        });
        // Adding succeeds even when no usable shortcut is stored; whether a hot key gets
        // registered is a separate question, asked with isRegistered().
        EXPECT_TRUE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown));
        return action;
    }

    // Presses the key and lets the press arrive; whether a hot key of ours took it.
    bool press(std::uint32_t keyCode, std::uint64_t modifiers)
    {
        // The match is known at once, but the handler runs from the run loop. Without the drain
        // that follows, presses would not have changed yet when the test reads it.
        bool matched = desktop.pressKey(keyCode, modifiers);
        desktop.runUntilIdle();
        return matched;
    }
};

} // namespace

TEST_F(ShortcutMonitorTest, TheStoredShortcutIsRegisteredAndAPressCallsTheHandler)
{
    // Stored before the action is added, so adding it has to pick up a value that is already
    // there.
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    auto action = addToggleAction();
    EXPECT_TRUE(ShortcutMonitor::sharedMonitor().isRegistered(*action));

    EXPECT_TRUE(press(keySpace, Flags::Command | Flags::Shift));
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(press(keySpace, Flags::Command)) << "the modifiers must be the same";
    EXPECT_FALSE(press(keyK, Flags::Command | Flags::Shift));
    EXPECT_EQ(presses, 1);

    desktop.holdModifiers(Flags::Command | Flags::Shift);
    // Caps Lock is the one flag by which this press differs from the stored shortcut.
    EXPECT_TRUE(press(keySpace, Flags::Command | Flags::Shift | Flags::CapsLock)) << "Caps Lock is not part of a shortcut";
    EXPECT_EQ(presses, 2);
}

TEST_F(ShortcutMonitorTest, NoStoredShortcutRegistersNothingUntilOneIsRecorded)
{
    auto action = addToggleAction();
    EXPECT_FALSE(action->shortcut());
    EXPECT_FALSE(ShortcutMonitor::sharedMonitor().isRegistered(*action));

    // The action is already held by the monitor and is not added again, so the new value has to be
    // noticed from the store.
    store().setObjectForKey(archived(Shortcut(keyK, Flags::Control | Flags::Option)), shortcutKey);
    desktop.runUntilIdle();
    EXPECT_TRUE(press(keyK, Flags::Control | Flags::Option));
    EXPECT_EQ(presses, 1);
}

TEST_F(ShortcutMonitorTest, AChangedShortcutIsRegisteredAgainAndARemovedOneUnregistered)
{
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    auto action = addToggleAction();

    store().setObjectForKey(archived(Shortcut(keyK, Flags::Command | Flags::Option)), shortcutKey);
    desktop.runUntilIdle();
    EXPECT_FALSE(press(keySpace, Flags::Command | Flags::Shift)) << "the old shortcut is gone";
    EXPECT_TRUE(press(keyK, Flags::Command | Flags::Option));
    EXPECT_EQ(presses, 1);

    // The same keys with characters now known: still exactly one registration.
    store().setObjectForKey(archived(Shortcut(keyK, Flags::Command | Flags::Option, "k", "k")), shortcutKey);
    desktop.runUntilIdle();
    EXPECT_TRUE(press(keyK, Flags::Command | Flags::Option));
    // Up by one for one press: had the earlier registration of the same keys stayed, the handler
    // could have run twice.
    EXPECT_EQ(presses, 2);

    store().removeObjectForKey(shortcutKey);
    desktop.runUntilIdle();
    EXPECT_FALSE(ShortcutMonitor::sharedMonitor().isRegistered(*action));
    EXPECT_FALSE(press(keyK, Flags::Command | Flags::Option));
    EXPECT_EQ(presses, 2);
}

TEST_F(ShortcutMonitorTest, AShortcutWrittenToTheFileByAnotherProcessIsFollowed)
{
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    auto action = addToggleAction();

    // A second object on the same domain writes the file past the running store, whose copy in
    // memory still has the old shortcut until it reloads.
    platform::PreferencesFile other(store().domain());
    ASSERT_TRUE(other.save({ { shortcutKey, archived(Shortcut(keyK, Flags::Control | Flags::Shift)) } }).ok());
    // What the process does when it hears that its domain changed.
    store().reloadFromDisk();
    desktop.runUntilIdle();
    EXPECT_FALSE(press(keySpace, Flags::Command | Flags::Shift));
    EXPECT_TRUE(press(keyK, Flags::Control | Flags::Shift));
    EXPECT_EQ(presses, 1);

    // Saving an empty dictionary leaves no entry for the key, so the reload amounts to removing
    // the shortcut.
    ASSERT_TRUE(other.save({}).ok());
    store().reloadFromDisk();
    desktop.runUntilIdle();
    EXPECT_FALSE(press(keyK, Flags::Control | Flags::Shift));
}

TEST_F(ShortcutMonitorTest, AValueThatIsNoShortcutArchiveRegistersNothing)
{
    // The archive made from this carries the class name the app uses, so the row turns on the key
    // code: 70000 does not fit in 16 bits, whose largest value is 65535.
    PlistDictionary outOfRange { { "version", "1" }, { "keyCode", 70000 }, { "modifierFlags", Flags::Command } };
    // The rows go from values of the wrong type, through data that is no archive, to well-formed
    // archives with the wrong class or contents.
    const struct {
        const char* name;
        PlistValue value;
    } cases[] = {
        { "a string", PlistValue("cmd-shift-space") },
        { "a number", PlistValue(49) },
        { "a dictionary", PlistValue(PlistDictionary { { "keyCode", 49 }, { "modifierFlags", Flags::Command } }) },
        { "garbage data", PlistValue(Data { 0xde, 0xad, 0xbe, 0xef }) },
        { "empty data", PlistValue(Data {}) },
        { "an archive of another class", archiveOfClass("MASShortcut", { { "KeyCode", 49 }, { "ModifierFlags", Flags::Command } }) },
        { "a key code out of range", archiveOfClass("VantoryShortcut", outOfRange) },
    };
    for (const auto& c : cases) {
        store().setObjectForKey(c.value, shortcutKey);
        auto action = addToggleAction();
        EXPECT_FALSE(action->shortcut()) << c.name;
        EXPECT_FALSE(ShortcutMonitor::sharedMonitor().isRegistered(*action)) << c.name;
        // Taken out again so that the next row's action is alone on the key path.
        ShortcutMonitor::sharedMonitor().removeAction(action);
    }

    // A good shortcut replaced by a bad value is unregistered.
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    auto action = addToggleAction();
    for (const auto& c : cases) {
        // The good shortcut is put back and the loop drained before the bad value is stored, so
        // each row tests the step from registered to unregistered and not from one bad value to
        // another.
        store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
        desktop.runUntilIdle();
        store().setObjectForKey(c.value, shortcutKey);
        desktop.runUntilIdle();
        EXPECT_FALSE(press(keySpace, Flags::Command | Flags::Shift)) << c.name;
    }
    EXPECT_EQ(presses, 0);
}

TEST_F(ShortcutMonitorTest, ARemovedActionIsNotCalledAndHasNoHotKey)
{
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    auto action = addToggleAction();
    // A duplicate and a null action are both turned down by a false result; the action already
    // held stays in place.
    EXPECT_FALSE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown)) << "held once";
    EXPECT_FALSE(ShortcutMonitor::sharedMonitor().addAction(nullptr, ShortcutMonitor::EventType::KeyDown));

    ShortcutMonitor::sharedMonitor().removeAction(action);
    EXPECT_FALSE(press(keySpace, Flags::Command | Flags::Shift));

    // A press already on its way when the action goes does not reach it.
    ASSERT_TRUE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown));
    // Calls the desktop directly because press() would drain the run loop and deliver the press.
    // Here the hot key has matched, and the action is removed while the delivery is still waiting.
    EXPECT_TRUE(desktop.pressKey(keySpace, Flags::Command | Flags::Shift));
    ShortcutMonitor::sharedMonitor().removeAction(action);
    desktop.runUntilIdle();
    EXPECT_EQ(presses, 0);

    // Changes of the stored value no longer register anything for it.
    store().setObjectForKey(archived(Shortcut(keyK, Flags::Command)), shortcutKey);
    desktop.runUntilIdle();
    EXPECT_FALSE(press(keyK, Flags::Command));
}

TEST_F(ShortcutMonitorTest, AnUnknownKeyPathNeverHasAShortcut)
{
    store().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
    // The defaults do hold a value named "Shortcut", but a key path without the "values." prefix
    // does not lead to it. The action can still be added; it just has no shortcut.
    auto action = ShortcutAction::make("Shortcut", [] { return true; });
    ASSERT_TRUE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown));
    EXPECT_FALSE(action->shortcut());
    EXPECT_FALSE(press(keySpace, Flags::Command | Flags::Shift));
}

TEST(ShortcutMonitorLifetimeTest, ANewSystemStartsWithoutTheOldActions)
{
    // A weak pointer does not keep the action alive. The block's own pointer ends with the block,
    // so after that the action can live on only if something else, such as the monitor, still
    // holds it.
    std::weak_ptr<ShortcutAction> first;
    {
        TestDesktop desktop { TestDesktop::Options { true } };
        UserDefaults::standardUserDefaults().setObjectForKey(archived(Shortcut(keySpace, Flags::Command | Flags::Shift)), shortcutKey);
        auto action = ShortcutAction::make(keyPath, [] { return true; });
        first = action;
        ASSERT_TRUE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown));
    }
    TestDesktop desktop { TestDesktop::Options { true } };
    int presses = 0;
    auto action = ShortcutAction::make(keyPath, [&] { return ++presses > 0; });
    ASSERT_TRUE(ShortcutMonitor::sharedMonitor().addAction(action, ShortcutMonitor::EventType::KeyDown));
    // Checked after the monitor has been used on the new system, so it holds whether the old
    // actions are dropped with the old system or at this first use.
    EXPECT_TRUE(first.expired()) << "the previous system's action was let go";
    EXPECT_FALSE(desktop.pressKey(keySpace, Flags::Command | Flags::Shift)) << "each system has its own preferences";
}
