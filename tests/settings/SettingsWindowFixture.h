#pragma once

#include "desktop/WindowServer.h"
#include "platform/appkit/Window.h"
#include "platform/appkit/WindowClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"
#include "settings/SettingsWindowController.h"
#include "settings/TestingHooks.h"
#include "tests/support/TestDesktop.h"

#include <gtest/gtest.h>

#include <string>

// The test desktop with Vantory connected, its standard preferences and settings instances
// fresh, and the system's window server at hand.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
    {
        vantory::resetPreferencesForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }
    ~SettingsWindowTest() override
    {
        vantory::resetPreferencesForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    desktop::WindowServer& server() { return desktop::WindowServer::install(desktop.system()); }

    // Closes the settings window as the user would, ending a sheet still shown on it (which its
    // completion holds until then), and empties the slot.
    void closeSettingsWindow()
    {
        if (auto settings = vantory::SettingsWindowController::shared()) {
            if (auto window = settings->window())
                window->close();
            desktop.runUntilIdle();
        }
        vantory::SettingsWindowController::shared().reset();
    }
    platform::UserDefaults& prefs() { return platform::UserDefaults::standardUserDefaults(); }

    // Changes keys of the app's Info.plist; the main bundle is read afresh.
    void setInfo(const platform::PlistDictionary& keys)
    {
        auto path = desktop.appBundlePath() + "/Contents/Info.plist";
        auto info = platform::readPropertyListFile(path);
        ASSERT_TRUE(info) << info.error().message;
        auto dictionary = *info->dictionary();
        for (const auto& [key, value] : keys)
            dictionary.insert_or_assign(key, value);
        ASSERT_TRUE(platform::writePropertyListFile(path, dictionary));
        platform::Bundle::setMainBundlePath(desktop.appBundlePath());
    }

    void click(protocol::ViewId view, double x = 0, double y = 0)
    {
        desktop.stepTime();
        auto clicked = server().click(*desktop.appProcess(), view, x, y);
        ASSERT_TRUE(clicked) << clicked.error().message;
        desktop.runUntilIdle();
    }

    bool pressKey(std::uint32_t keyCode, std::uint64_t modifiers = 0)
    {
        desktop.stepTime();
        bool delivered = server().pressKey(keyCode, modifiers);
        desktop.runUntilIdle();
        return delivered;
    }

    testsupport::TestDesktop desktop { testsupport::TestDesktop::Options { true } };
};
