#pragma once

#include "app/AppDelegate.h"
#include "app/PinnedApps.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/DFRFoundation.h"
#include "platform/appkit/Event.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"
#include "settings/SettingsWindowController.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TouchBarDriver.h"
#include "touchbar/AppScrubberItem.h"
#include "touchbar/ControlStrip.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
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
    vantory::AppScrubberItem::resetTerminatedAlphaForTesting();
    vantory::resetPreferencesForTesting();
    vantory::SettingsWindowController::shared().reset();
    platform::restoreControlStripPresenceFunctions();
}

// A test desktop with Vantory under test. start() launches its process and connects the
// platform; finishLaunch() makes the delegate and runs the launch callbacks, as the
// application main does. Preferences may be set between the two.
class SwitcherTest : public ::testing::Test {
protected:
    SwitcherTest() { resetAppProcessState(); }
    ~SwitcherTest() override { resetAppProcessState(); }

    void start(desktop::LaunchOrigin origin = desktop::LaunchOrigin::User)
    {
        desktop.startApp(origin);
        if (markBuildSeen)
            platform::UserDefaults::standardUserDefaults().setObjectForKey(platform::PlistValue(1), "VersionShown");
    }

    std::shared_ptr<vantory::AppDelegate> finishLaunch()
    {
        delegate = std::make_shared<vantory::AppDelegate>();
        platform::Application::shared().setDelegate(delegate);
        platform::Application::shared().finishLaunching();
        desktop.runUntilIdle();
        return delegate;
    }

    std::shared_ptr<vantory::AppDelegate> launchVantory(desktop::LaunchOrigin origin = desktop::LaunchOrigin::User)
    {
        if (!desktop.appProcess())
            start(origin);
        return finishLaunch();
    }

    // Vantory's own domain; its process starts first, so the domain is the bundle's.
    platform::UserDefaults& prefs()
    {
        if (!desktop.appProcess())
            start();
        return platform::UserDefaults::standardUserDefaults();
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
    testsupport::TouchBarDriver driver = desktop.touchBar();
    std::shared_ptr<vantory::AppDelegate> delegate;
};

} // namespace apptest
