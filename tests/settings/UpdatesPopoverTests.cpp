/*
 * Drives the settings window on a simulated desktop, clicks its updates button and reads the
 * popover's label back from the view tree held by the window server, not from the app's own view
 * objects. The fixture stores the time of the last check in the preferences, and the label is
 * worked out when the popover opens, so that time and the system version must be set before the
 * click. The settings controller and the updater are shared by the whole process, so the fixture
 * resets both before and after a test. The last two tests call the date formatters directly,
 * without a desktop.
 */
#include "tests/settings/SettingsWindowFixture.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/DateFormatters.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/RunLoop.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/TestingHooks.h"
#include "settings/SettingsWindowController.h"
#include "settings/UpdatesSettings.h"

using vantory::SettingsWindowController;

namespace {

struct UpdatesPopover : SettingsWindowTest {
    UpdatesPopover()
    {
        SettingsWindowController::shared().reset();
        platform::resetSharedUpdater();
    }
    ~UpdatesPopover() override
    {
        SettingsWindowController::shared().reset();
        platform::resetSharedUpdater();
    }

    void lastCheckedSecondsAgo(double seconds)
    {
        // The age is counted back from the main run loop's clock, not from the wall clock: 600
        // stores a date ten minutes before that clock's present time.
        auto now = platform::RunLoop::main().now();
        prefs().setObjectForKey(platform::PlistValue(platform::Date::fromUnixTime(now - seconds)), platform::SoftwareUpdater::lastCheckTimeKey);
    }

    std::shared_ptr<platform::Button> updatesButton()
    {
        // Looks at direct subviews and not deeper. The cast gives null for a view that is not a
        // button, and the title must match with the single ellipsis character, not three dots.
        for (const auto& view : SettingsWindowController::shared()->settingsView()->subviews()) {
            auto button = std::dynamic_pointer_cast<platform::Button>(view);
            if (button && button->title() == "Updates\u2026")
                return button;
        }
        ADD_FAILURE() << "no updates button";
        return nullptr;
    }

    void openSettings()
    {
        SettingsWindowController::show();
        // Showing the window may queue work on the run loop, so the loop is drained before the
        // window is asked whether it is up.
        desktop.runUntilIdle();
        ASSERT_TRUE(SettingsWindowController::shared()->isWindowShown());
    }

    std::vector<desktop::WindowServer::Window> popovers()
    {
        std::vector<desktop::WindowServer::Window> shown;
        for (const auto& window : server().windows()) {
            // The empty default makes a window without a role count as something other than a
            // popover.
            if (window.tree.properties.value("role", "") == "popover")
                shown.push_back(window);
        }
        return shown;
    }

    // The label of the popover the system shows.
    std::string shownLabel()
    {
        auto shown = popovers();
        // A wrong number of popovers comes back as text such as "<0 popovers>", so the comparison
        // in the test fails with the count in its message and shown[0] is not read from an empty
        // list.
        if (shown.size() != 1)
            return "<" + std::to_string(shown.size()) + " popovers>";
        // Searches depth first. "-" stands for "nothing in this subtree", because an empty string
        // is itself a valid answer. It is a std::function so that the lambda can call itself.
        std::function<std::string(const protocol::ViewNode&)> find = [&](const protocol::ViewNode& node) -> std::string {
            if (node.kind == "textField") {
                auto text = node.properties.value("stringValue", "");
                // rfind with position 0 tests for a prefix. Text fields with other wording, such
                // as the title, are passed over and the search goes on.
                if (text.rfind("Last check", 0) == 0 || text.empty())
                    return text;
            }
            for (const auto& child : node.children) {
                if (auto found = find(child); found != "-")
                    return found;
            }
            return "-";
        };
        auto label = find(shown[0].tree);
        // The first empty label is the date label when no check was made; the title is not empty.
        return label;
    }
};

} // namespace

TEST_F(UpdatesPopover, TellsWhenTheLastCheckWasAsTheSystemNamesIt)
{
    // 86400 + 3600 seconds is 25 hours, one whole day. The same age reads "yesterday" on 12.0 and
    // "1 day ago" on 11.6, so these two rows hold the line between the named and the numeric
    // wording.
    const struct {
        protocol::OperatingSystemVersion system;
        double secondsAgo;
        const char* expected;
    } cases[] = {
        { { 12, 6, 0 }, 600, "Last check was 10 minutes ago" },
        { { 12, 0, 0 }, 86400 + 3600, "Last check was yesterday" },
        { { 11, 6, 0 }, 86400 + 3600, "Last check was 1 day ago" },
        { { 10, 15, 7 }, 600, "Last check was 10 minutes ago" },
    };
    for (const auto& row : cases) {
        desktop.system().setOperatingSystemVersion(row.system);
        lastCheckedSecondsAgo(row.secondsAgo);
        openSettings();
        click(updatesButton()->viewId());
        EXPECT_EQ(shownLabel(), row.expected) << row.system.majorVersion << "." << row.system.minorVersion;
        // The window is closed, and the closing worked through, so that the next row opens its own
        // popover under its own system version.
        SettingsWindowController::shared()->window()->close();
        desktop.runUntilIdle();
    }
}

TEST_F(UpdatesPopover, BeforeMacOS1015TheDateFormatterWordsTheDay)
{
    desktop.system().setOperatingSystemVersion({ 10, 14, 6 });
    lastCheckedSecondsAgo(600);
    openSettings();
    click(updatesButton()->viewId());
    // Just the beginning is compared, since the time of day after "at" depends on the desktop's
    // clock.
    EXPECT_EQ(shownLabel().rfind("Last check was Today at ", 0), 0u) << shownLabel();
}

TEST_F(UpdatesPopover, WithNoCheckEverMadeTheLabelIsEmpty)
{
    openSettings();
    click(updatesButton()->viewId());
    // Tells an empty label apart from the other results of shownLabel(): "-" for no such field and
    // "<0 popovers>" for a popover that did not open.
    EXPECT_EQ(shownLabel(), "");
}

TEST_F(UpdatesPopover, OpensOnceBelowTheButtonAndAfreshAfterClosing)
{
    lastCheckedSecondsAgo(600);
    openSettings();
    auto button = updatesButton();
    click(button->viewId());
    click(button->viewId());
    auto shown = popovers();
    ASSERT_EQ(shown.size(), 1u) << "one popover at a time";
    EXPECT_EQ(shown[0].tree.properties["relativeToView"], button->viewId());
    EXPECT_EQ(shown[0].tree.properties["preferredEdge"], 3);
    EXPECT_EQ(shown[0].tree.properties["behavior"], 1);

    // The button's action again while the popover is up (no click elsewhere closes it first).
    button->performClick();
    desktop.runUntilIdle();
    EXPECT_EQ(popovers().size(), 1u);
    EXPECT_EQ(popovers()[0].id(), shown[0].id()) << "the same popover";

    // A click elsewhere closes the transient popover.
    auto label = std::dynamic_pointer_cast<platform::TextField>(SettingsWindowController::shared()->settingsView()->subviews().front());
    // The first subview is a text field, so this click lands in the same window without running
    // the button's action.
    click(label->viewId());
    EXPECT_TRUE(popovers().empty());

    // The stored date changes while no popover is up. A label kept from the first opening would
    // still say 10 minutes.
    lastCheckedSecondsAgo(3 * 3600);
    click(button->viewId());
    EXPECT_EQ(shownLabel(), "Last check was 3 hours ago") << "a fresh popover computes its label again";
}

TEST(DateFormatters, RelativePhrasesByStyleAndUnit)
{
    auto reference = platform::Date::fromUnixTime(1'800'000'000);
    // The offset is added to seconds since the platform's own reference date. That epoch differs
    // from the Unix one, but a difference in seconds is the same in both.
    auto at = [&](double offset) { return platform::Date { reference.secondsSinceReferenceDate + offset }; };
    platform::RelativeDateTimeFormatter numeric;
    platform::RelativeDateTimeFormatter named;
    named.setDateTimeStyle(platform::RelativeDateTimeFormatter::DateTimeStyle::named);
    // Negative offsets lie in the past. The largest unit that fits is used and the rest dropped: 8
    // days give 1 week, 400 days give 1 year. The styles differ where a single unit or zero has a
    // name, so one day is "yesterday" but two days read alike in both, and so does one minute.
    const struct {
        double offset;
        const char* numeric;
        const char* named;
    } cases[] = {
        { -600, "10 minutes ago", "10 minutes ago" },
        { -60, "1 minute ago", "1 minute ago" },
        { -0.5, "0 seconds ago", "now" },
        { -86400, "1 day ago", "yesterday" },
        { 86400, "in 1 day", "tomorrow" },
        { -2 * 86400, "2 days ago", "2 days ago" },
        { -8 * 86400, "1 week ago", "last week" },
        { 7200, "in 2 hours", "in 2 hours" },
        { -400 * 86400, "1 year ago", "last year" },
    };
    for (const auto& row : cases) {
        EXPECT_EQ(numeric.localizedStringForDate(at(row.offset), reference), row.numeric) << row.offset;
        EXPECT_EQ(named.localizedStringForDate(at(row.offset), reference), row.named) << row.offset;
    }
}

TEST(DateFormatters, LongDateAndShortTimeWithTheRelativeDay)
{
    // 1 800 000 000 seconds after 1970 is 15 January 2027, 8:00 UTC.
    auto now = platform::Date::fromUnixTime(1'800'000'000);
    platform::DateFormatter formatter;
    formatter.setDateStyle(platform::DateFormatter::Style::longStyle);
    formatter.setTimeStyle(platform::DateFormatter::Style::shortStyle);
    EXPECT_EQ(formatter.stringFromDate(now, now), "January 15, 2027 at 8:00 AM");
    formatter.setDoesRelativeDateFormatting(true);
    EXPECT_EQ(formatter.stringFromDate(now, now), "Today at 8:00 AM");
    // Nine hours before 8:00 is 23:00 on the day before. The relative day follows the calendar,
    // not 24 elapsed hours.
    EXPECT_EQ(formatter.stringFromDate(platform::Date { now.secondsSinceReferenceDate - 9 * 3600 }, now), "Yesterday at 11:00 PM");
    // Three days back there is no relative word, so the full date returns although relative
    // formatting is still on.
    EXPECT_EQ(formatter.stringFromDate(platform::Date { now.secondsSinceReferenceDate - 3 * 86400 }, now), "January 12, 2027 at 8:00 AM");
}
