#pragma once

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/Preferences.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A fresh preferences domain per case: its own VANTORY_ROOT, main run loop on a virtual clock,
// standard store and settings instances.
class PreferencesFixture : public ::testing::Test {
protected:
    static constexpr const char* domain = "com.example.vantory";

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantory-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ::setenv("VANTORY_ROOT", m_root.c_str(), 1);
        platform::RunLoop::setMain(std::make_shared<platform::RunLoop>(std::make_shared<platform::VirtualClock>()));
        platform::UserDefaults::setStandardDomain(std::string(domain));
        platform::UserDefaults::resetStandardUserDefaults();
        vantory::resetPreferencesForTesting();
    }

    void TearDown() override
    {
        vantory::resetPreferencesForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
        platform::UserDefaults::setStandardDomain(std::nullopt);
        ::unsetenv("VANTORY_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    platform::UserDefaults& store() { return platform::UserDefaults::standardUserDefaults(); }

private:
    std::string m_root;
};
