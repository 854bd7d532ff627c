#pragma once

#include "app/AppDelegate.h"
#include "app/model/PinnedApps.h"
#include "app/model/TestingHooks.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/Event.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"
#include "settings/SettingsWindowController.h"
#include "settings/TestingHooks.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TouchBarDriver.h"
#include "touchbar/AppScrubberItem.h"
#include "touchbar/ControlStrip.h"
#include "touchbar/TestingHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace apptest {

using platform::EventModifierFlags::Command;
using platform::EventModifierFlags::Control;
using platform::EventModifierFlags::Option;
using platform::EventModifierFlags::Shift;
using testsupport::TestDesktop;

inline constexpr const char* editor = "com.example.Editor";
inline constexpr const char* browser = "com.example.Browser";
inline constexpr const char* notes = "com.example.Notes";
inline constexpr const char* vantoryIdentifier = "com.example.vantory";

// Process-wide state of the app (pinned list, Control Strip item, cached opacity, settings
// instances, settings window slot) starts afresh with each test's system.
inline void resetAppProcessState()
{
    vantory::resetPinnedAppsForTesting();
    vantory::resetControlStripForTesting();
    vantory::resetTerminatedAlphaForTesting();
    vantory::resetPreferencesForTesting();
    vantory::SettingsWindowController::shared().reset();
    platform::restoreControlStripPresenceFunctions();
}

// A test desktop with Vantory under test, launched by launchVantory(). Preferences set with
// prefs() before the launch are on disk when it starts.
class SwitcherTest : public ::testing::Test {
protected:
    SwitcherTest() { resetAppProcessState(); }
    ~SwitcherTest() override { resetAppProcessState(); }

    // Launches Vantory through the application's own bootstrap: the delegate is made and the
    // launch callbacks have run when this returns.
    std::shared_ptr<vantory::AppDelegate> launchVantory(desktop::LaunchOrigin origin = desktop::LaunchOrigin::User)
    {
        if (markBuildSeen && !prefs().objectForKey("VersionShown"))
            prefs().setObjectForKey(platform::PlistValue(1), "VersionShown");
        desktop.setAppDelegateFactory([this] {
            delegate = std::make_shared<vantory::AppDelegate>();
            return delegate;
        });
        desktop.startApp(origin);
        desktop.runUntilIdle();
        return delegate;
    }

    // Vantory's own domain: before the launch a store of its own, then the app's standard one.
    platform::UserDefaults& prefs()
    {
        if (desktop.isAppRunning())
            return platform::UserDefaults::standardUserDefaults();
        if (!preLaunchPrefs)
            preLaunchPrefs = std::make_unique<platform::UserDefaults>(vantoryIdentifier);
        return *preLaunchPrefs;
    }

    // Launches an application, then lets a second pass, so each launch has its own time.
    protocol::ProcessId launchApp(const std::string& identifier)
    {
        auto pid = desktop.launch(identifier);
        desktop.runUntilIdle();
        desktop.advance(1);
        return pid;
    }

    std::vector<std::string> entryIdentifiers() const
    {
        std::vector<std::string> identifiers;
        for (const auto& entry : delegate->runningApps())
            identifiers.push_back(entry->bundleIdentifier().value_or("<none>"));
        return identifiers;
    }

    std::string root() const { return desktop.root(); }
    std::string lampwickPath() const { return desktop.appPath("Vantory") + "/Contents/MacOS/Lampwick"; }

    // Lampwick's stand-in: a script that appends a line to a log in the root each time it runs.
    std::string installRecordingLampwick()
    {
        auto log = root() + "/lampwick.log";
        desktop.writeFile("Applications/Vantory.app/Contents/MacOS/Lampwick", "#!/bin/sh\necho ran >> '" + log + "'\n");
        std::filesystem::permissions(lampwickPath(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        return log;
    }

    // The scrubber item of the entry with this identifier.
    std::optional<testsupport::ShownView> entryView(const std::string& identifier)
    {
        const auto& entries = delegate->runningApps();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index]->bundleIdentifier() == identifier)
                return driver.scrubberItem(index + 2);
        }
        return std::nullopt;
    }

    static std::size_t lineCount(const std::string& path)
    {
        std::ifstream file(path);
        std::size_t lines = 0;
        for (std::string line; std::getline(file, line);)
            ++lines;
        return lines;
    }

    bool markBuildSeen { true };
    TestDesktop desktop;
    std::unique_ptr<platform::UserDefaults> preLaunchPrefs;
    testsupport::TouchBarDriver driver = desktop.touchBar();
    std::shared_ptr<vantory::AppDelegate> delegate;
};

} // namespace apptest
