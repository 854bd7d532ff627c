/*
 * Checks what the About view shows and how its acknowledgements button reacts. Tests first prepare
 * what the view reads, such as the bundle's information, the stored switch count or the document
 * in the bundle, then call showAbout and look at the labels and the button. Clicks go through the
 * test desktop, which records the locations that were opened. Work that waits in a queue is run
 * with runUntilIdle before its effect is read.
 */
#include "tests/settings/SettingsWindowFixture.h"

#include "platform/appkit/ClassRegistry.h"
#include "platform/appkit/TextField.h"
#include "settings/AboutViewController.h"
#include "settings/LinkButton.h"
#include "settings/VersionString.h"

#include <filesystem>

using vantory::AboutViewController;
using vantory::LinkButton;

namespace {

// The view controller and window are members so that they stay alive after showAbout returns.
// Another call replaces both, which gives a test a newly made view for each row of a table.
struct AboutTab : SettingsWindowTest {
    std::shared_ptr<AboutViewController> about;
    std::shared_ptr<platform::Window> window;

    // The about view on screen, as the settings window shows it.
    void showAbout()
    {
        about = std::make_shared<AboutViewController>();
        window = platform::Window::make();
        window->setContentView(about->view());
        // A failure here leaves only this function, not the test that called it. The message is
        // read only on failure, when there is an error to read it from.
        ASSERT_FALSE(about->loadError()) << about->loadError()->message;
        window->makeKeyAndOrderFront(nullptr);
        desktop.runUntilIdle();
    }
};

} // namespace

TEST_F(AboutTab, VersionTextIsTheShortVersionAndTheBuildNumber)
{
    // The build number must be a whole number: "57" is shown as it is, while "2.1.3" is not one
    // and becomes 0.
    const struct {
        const char* shortVersion;
        const char* bundleVersion;
        const char* expected;
    } cases[] = { { "2.1", "57", "2.1 (57)" }, { "2.1", "2.1.3", "2.1 (0)" } };
    for (const auto& row : cases) {
        setInfo({ { "CFBundleShortVersionString", row.shortVersion }, { "CFBundleVersion", row.bundleVersion } });
        EXPECT_EQ(vantory::versionString(), row.expected);
    }
}

TEST_F(AboutTab, TheViewShowsNameVersionAndCopyrightFromTheBundle)
{
    setInfo({ { "CFBundleName", "Vantory" }, { "CFBundleShortVersionString", "2.1" }, { "CFBundleVersion", "57" },
        { "NSHumanReadableCopyright", "Copyright 2026 Example" } });
    showAbout();
    EXPECT_EQ(about->titleLabel()->stringValue(), "Vantory");
    EXPECT_EQ(about->versionLabel()->stringValue(), "Version 2.1 (57)") << "the file's text, a space and the version";
    EXPECT_EQ(about->copyrightLabel()->stringValue(), "Copyright 2026 Example");
}

TEST_F(AboutTab, ItsTitleIsAlwaysTheLocalizedAboutTab)
{
    // No view is asked for, so the title has to be right before anything is loaded. Setting
    // another one has no effect on what is read back.
    AboutViewController controller;
    EXPECT_EQ(controller.title(), "About");
    controller.setTitle("Something else");
    EXPECT_EQ(controller.title(), "About");
}

TEST_F(AboutTab, TheSwitchCountLineShowsFromFifteenSwitchesOn)
{
    // 14 and 15 lie on either side of the limit: the line is hidden up to 14 and shown from 15.
    const struct {
        std::int64_t count;
        bool hidden;
    } cases[] = { { 0, true }, { 14, true }, { 15, false }, { 1000, false } };
    for (const auto& row : cases) {
        // Stored before showAbout, so that the new view starts out with this count.
        prefs().setObjectForKey(platform::PlistValue(row.count), "AppSwitchCount");
        showAbout();
        EXPECT_EQ(about->switchCount(), row.count);
        EXPECT_EQ(about->switchCountLabel()->isHidden(), row.hidden) << row.count;
    }
    // The view left over from the last row is still there, so the text has its count, 1000.
    EXPECT_EQ(about->switchCountLabel()->stringValue(), "Vantory has switched applications 1000 times for you.");
}

TEST_F(AboutTab, ASwitchMadeWhileTheTabIsShownRevealsTheLineAtFifteen)
{
    // One short of the limit, so that a single switch is enough to reveal the line.
    prefs().setObjectForKey(platform::PlistValue(14), "AppSwitchCount");
    showAbout();
    EXPECT_TRUE(about->switchCountLabel()->isHidden());

    // The change goes through the setting while the same view stays on screen. It must update its
    // count, text and visibility by itself, since showAbout is not called again.
    vantory::appSwitchCountSetting().modify([](std::int64_t& count) { ++count; });
    desktop.runUntilIdle();
    EXPECT_EQ(about->switchCount(), 15);
    EXPECT_FALSE(about->switchCountLabel()->isHidden());
    EXPECT_EQ(about->switchCountLabel()->stringValue(), "Vantory has switched applications 15 times for you.");
}

TEST_F(AboutTab, ACountThatIsNoIntegerCountsAsNone)
{
    // Text in place of a number is read as 0, which is below 15, so the line stays hidden as for a
    // new user.
    prefs().setObjectForKey(platform::PlistValue("many"), "AppSwitchCount");
    showAbout();
    EXPECT_EQ(about->switchCount(), 0);
    EXPECT_TRUE(about->switchCountLabel()->isHidden());
}

TEST_F(AboutTab, WithoutTheAcknowledgementsTheLinkIsAPlainButton)
{
    // Removed before the view is made, so the button finds no document and has no location to
    // open.
    std::filesystem::remove(desktop.appBundlePath() + "/Contents/Resources/Acknowledgements.rtf");
    showAbout();
    EXPECT_FALSE(about->acknowledgeButton()->url());
}

// The bundle's own document, as the resources give it: a click on the link's text opens it.
TEST_F(AboutTab, TheLinkOpensTheAcknowledgementsTheBundleShips)
{
    auto document = desktop.appBundlePath() + "/Contents/Resources/Acknowledgements.rtf";
    // Makes sure the document is there first, so that a missing file is not mistaken for a fault
    // of the link.
    ASSERT_TRUE(std::filesystem::is_regular_file(document));
    showAbout();
    auto link = about->acknowledgeButton();
    EXPECT_EQ(link->url(), document);

    click(link->viewId(), 100, 10);

    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string> { document });
}

TEST_F(AboutTab, TheLinkOpensTheAcknowledgementsOnlyWhenTheTextIsClicked)
{
    auto document = desktop.writeFile("Applications/Vantory.app/Contents/Resources/Acknowledgements.rtf", "{\\rtf1 Thanks}");
    showAbout();
    auto link = about->acknowledgeButton();
    ASSERT_EQ(link->url(), document);

    // The frame is 200 by 20; the 16 characters of the title at 13 points are about 125 wide, centred.
    click(link->viewId(), 5, 10);
    EXPECT_TRUE(desktop.openedURLs().empty()) << "beside the text, inside the frame";
    // A hit test takes its point in the coordinates of the view around the link, so the frame's
    // origin, 140 and 60, is added. The clicks use the link's own coordinates. Text about 125 wide
    // in a frame of 200 starts near 37 and ends near 163, so 5 misses it and 100 hits it.
    EXPECT_EQ(link->hitTest({ 140 + 5, 60 + 10 }), nullptr);

    click(link->viewId(), 100, 10);
    // Exactly one opening is expected, which confirms that the click beside the text did not open
    // the document late.
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string> { document });
    EXPECT_EQ(link->hitTest({ 140 + 100, 60 + 10 }), link.get());

    // Called by hand to fill the list of cursor areas. The hand must cover the title's rectangle
    // only, the same area that takes clicks, and not the whole frame.
    link->resetCursorRects();
    ASSERT_EQ(link->cursorRects().size(), 1u);
    EXPECT_EQ(link->cursorRects()[0].cursor, "pointingHand");
    EXPECT_EQ(link->cursorRects()[0].rect, link->titleRectForBounds(link->bounds()));
}

TEST_F(AboutTab, TheLinkTitleIsUnderlinedCentredAndTurnsToTheLinkColourAtOnce)
{
    showAbout();
    auto link = about->acknowledgeButton();
    EXPECT_EQ(link->attributedTitle().string, "Acknowledgements");
    EXPECT_EQ(link->attributedTitle().underlineStyle, platform::UnderlineStyle::single);
    EXPECT_EQ(link->attributedTitle().paragraphStyle->alignment, platform::TextAlignment::center);
    EXPECT_EQ(link->attributedTitle().font, platform::Font::systemFontOfSize(0));
    EXPECT_EQ(link->attributedTitle().foregroundColor, platform::Color::secondaryLabelColor());
    EXPECT_EQ(link->attributedAlternateTitle().foregroundColor->name, "secondaryLabelColor.pressed");

    // Both titles, normal and pressed, have to change within this call. The two checks that follow
    // run before any queued work, and only the system's copy needs the run until idle.
    link->setSecondaryLook(false);
    EXPECT_EQ(link->attributedTitle().foregroundColor, platform::Color::linkColor());
    EXPECT_EQ(link->attributedAlternateTitle().foregroundColor->name, "linkColor.pressed");
    desktop.runUntilIdle();
    const auto* shown = server().shownView(*desktop.appProcess(), link->viewId());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->properties["attributedTitle"]["foregroundColor"], "linkColor") << "the system draws the new colour";
}

TEST_F(AboutTab, WithoutALocationALinkSendsItsActionLikeAnyButton)
{
    // Counts the actions it receives, to tell a sent action from an opened location.
    struct Target : platform::Responder {
        void showHelp(platform::Object*) { ++calls; }
        int calls { 0 };
    };
    // Ties the name "showHelp:" to the method. This comes before setControlAction, which is given
    // the action only by that name.
    platform::ClassBuilder<Target>("LinkTarget", "Responder").action("showHelp:", &Target::showHelp).add();
    auto target = std::make_shared<Target>();
    LinkButton link;
    link.setTitle("Help");
    ASSERT_TRUE(platform::setControlAction(link, "showHelp:", target));
    link.performClick();
    EXPECT_EQ(target->calls, 1);
    // From here on the location takes precedence over the action: the second click opens the
    // address, and the count of calls stays at 1 although the target is still set.
    link.setUrl("https://vantory.example.org/");
    link.performClick();
    EXPECT_EQ(target->calls, 1);
    desktop.runUntilIdle();
    EXPECT_EQ(desktop.openedURLs(), std::vector<std::string> { "https://vantory.example.org/" });
}
