/*
 * Points the standard defaults at a test domain for the length of one case and resets the store
 * and the settings instances before and after it, so that values do not carry over from case to
 * case.
 */
#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"
#include "settings/TestingHooks.h"

#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A fresh preferences domain per case: its own VANTORY_ROOT, main run loop on a virtual clock,
// standard store and settings instances.
class PreferencesFixture : public testsupport::VirtualClockTest {
protected:
    static constexpr const char* domain = "com.example.vantory";

    void SetUp() override
    {
        platform::UserDefaults::setStandardDomain(std::string(domain));
        platform::UserDefaults::resetStandardUserDefaults();
        vantory::resetPreferencesForTesting();
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: settings instances first, then the store, and the domain
        // override last.
        vantory::resetPreferencesForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
        platform::UserDefaults::setStandardDomain(std::nullopt);
    }

    platform::UserDefaults& store() { return platform::UserDefaults::standardUserDefaults(); }

private:
    // A member, so it exists before SetUp runs and outlives TearDown.
    testsupport::TemporaryRoot m_root { "vantory-settings" };
};
