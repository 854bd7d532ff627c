#include "tests/app/SwitcherFixture.h"

#include "desktop/TouchBarServer.h"
#include "platform/appkit/Window.h"
#include "overrides/AppOverridesSheetController.h"

using namespace apptest;

namespace {

struct OverridesRefresh : SwitcherTest {
    using SwitcherTest::launchVantory;
    desktop::TouchBarServer& touchBar() { return desktop::TouchBarServer::install(desktop.system()); }

    // Opens the settings window, then its overrides sheet, and ends the sheet as the user would.
    void openAndEndSheet(bool confirm)
    {
        vantory::SettingsWindowController::show();
        desktop.runUntilIdle();
        auto settings = vantory::SettingsWindowController::shared();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(settings->window()) << (settings->loadError() ? settings->loadError()->message : "");
        settings->showOverrides(nullptr);
        desktop.runUntilIdle();
        auto sheet = settings->window()->attachedSheet();
        ASSERT_TRUE(sheet);
        auto* controller = dynamic_cast<vantory::AppOverridesSheetController*>(sheet->windowController());
        ASSERT_TRUE(controller);
        if (confirm)
            controller->onOKClick(nullptr);
        else
            controller->onCancelClick(nullptr);
        desktop.runUntilIdle();
    }
};

} // namespace

// The cache the switcher yields by is read once; a change made behind its back stays unseen
// until the settings window's overrides sheet closes and the table is read afresh.
void expectRefreshedWhenTheSheetEnds(OverridesRefresh& test, bool confirm)
{
    auto delegate = test.launchVantory();
    ASSERT_TRUE(test.touchBar().setAppOverrides(nlohmann::json { { editor, 3 } }));
    EXPECT_EQ(delegate->overridenApps().at(editor), platform::PlistValue(3));
    ASSERT_TRUE(test.touchBar().setAppOverrides(nlohmann::json { { editor, 2 } }));
    EXPECT_EQ(delegate->overridenApps().at(editor), platform::PlistValue(3));

    test.openAndEndSheet(confirm);
    ASSERT_EQ(delegate->overridenApps().count(editor), 1u);
    EXPECT_EQ(delegate->overridenApps().at(editor), platform::PlistValue(2));
}

TEST_F(OverridesRefresh, CancellingTheOverridesSheetStillReplacesTheDelegatesCache)
{
    expectRefreshedWhenTheSheetEnds(*this, false);
}

TEST_F(OverridesRefresh, ConfirmingTheOverridesSheetReplacesTheDelegatesCache)
{
    expectRefreshedWhenTheSheetEnds(*this, true);
}
