#include "tests/settings/SettingsWindowFixture.h"

#include "platform/appkit/InterfaceFile.h"
#include "settings/AboutViewController.h"
#include "overrides/AppOverridesSheetController.h"
#include "settings/SettingsWindowController.h"
#include "settings/UpdatesSettings.h"

#include <functional>

// Every interface file of the bundle loads against the class that owns it: a name in a file
// that its owner does not have fails here, not silently at run time.
TEST_F(SettingsWindowTest, EveryInterfaceFileLoadsAgainstItsOwner)
{
    const struct {
        const char* file;
        // A factory and not an object, so that each owner is made right before its file is loaded;
        // the different classes meet in the common Object pointer.
        std::function<std::shared_ptr<platform::Object>()> owner;
    } files[] = {
        { "Settings", [] { return std::make_shared<vantory::SettingsWindowController>(); } },
        { "About", [] { return std::make_shared<vantory::AboutViewController>(); } },
        { "UpdatesSettings", [] { return std::make_shared<vantory::UpdatesSettingsViewController>(); } },
        { "AppOverrides", [] { return std::make_shared<vantory::AppOverridesSheetController>(); } },
        { "AppOverrideCell", [] { return std::make_shared<vantory::AppOverrideCell>(nullptr); } },
    };
    for (const auto& row : files) {
        auto owner = row.owner();
        auto loaded = platform::InterfaceFile::load(row.file, owner, *platform::Bundle::mainBundle());
        // Not fatal, so one broken file does not keep the files after it from being tried.
        EXPECT_TRUE(loaded) << row.file << ": " << (loaded ? "" : loaded.error().message);
    }
}

TEST_F(SettingsWindowTest, AFileLoadedAgainstAnotherOwnerFailsLoudly)
{
    auto loaded = platform::InterfaceFile::load("Settings", std::make_shared<vantory::AboutViewController>(), *platform::Bundle::mainBundle());
    // Fatal, because the next line reads the error, which is there only if the load failed.
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message.find("the owner is not a SettingsWindowController"), std::string::npos) << loaded.error().message;
}
