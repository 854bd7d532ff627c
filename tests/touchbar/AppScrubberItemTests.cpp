/*
 * Tests one entry of the app switcher: the press length that makes a hold, the opacity of an entry
 * whose app is not running, and what it offers to accessibility. The table tests store a
 * preference and then build an item directly, outside the switcher. The press tests launch the
 * app, take the entry from its scrubber and press it through the driver in virtual time.
 * Preferences are stored before the item that depends on them is made, and the opacity, which is
 * kept for the whole process, has to be reset as well.
 */
#include "tests/app/SwitcherFixture.h"

#include "platform/appkit/PressGestureRecognizer.h"
#include "platform/appkit/RunningApplication.h"
#include "platform/appkit/Scrubber.h"
#include "touchbar/AppScrubberItem.h"
#include "touchbar/ContextTouchBar.h"
#include "touchbar/TestingHooks.h"

#include <cmath>
#include <limits>

namespace touchbartest {
namespace {

using apptest::editor;
using platform::PlistValue;

class ScrubberItemTest : public apptest::SwitcherTest {
protected:
    // Makes an item that belongs to no scrubber, so a test can inspect it without showing the
    // list.
    std::shared_ptr<vantory::AppScrubberItem> itemFor(std::shared_ptr<vantory::AppItem> app) { return vantory::AppScrubberItem::make(std::move(app)); }
};

// One row of a table. The name becomes part of the test's name, so it must be unique in its table
// and made of letters and digits. Without a stored value the preference is left unset, which tests
// the default.
struct PreferenceCase {
    const char* name;
    std::optional<PlistValue> stored;
    double expected;
};

// Each table has a fixture class of its own, because GoogleTest runs every TEST_P of a suite with
// all rows instantiated for it.
class ItemHoldTable : public ScrubberItemTest, public ::testing::WithParamInterface<PreferenceCase> { };

TEST_P(ItemHoldTable, HoldDurationIsTheValueFromAtLeastFiveHundredthsElseTwoTenths)
{
    launchVantory();
    if (GetParam().stored)
        prefs().setObjectForKey(*GetParam().stored, "ItemHold");

    auto item = itemFor(std::make_shared<vantory::PinnedApp>(std::string("com.example.A")));

    EXPECT_DOUBLE_EQ(item->itemHoldDuration(), GetParam().expected);
    // The duration must reach the recognizer that times the press, not just the getter. The cast
    // gives null for another kind of recognizer, and the assertion stops the test before it is
    // used.
    auto recognizer = std::dynamic_pointer_cast<platform::PressGestureRecognizer>(item->gestureRecognizers().at(0));
    ASSERT_TRUE(recognizer);
    EXPECT_DOUBLE_EQ(recognizer->minimumPressDuration(), GetParam().expected);
    EXPECT_EQ(recognizer->allowedTouchTypes(), platform::TouchTypeMaskDirect);
}

// Values below the limit fall back to the default and are not raised to the limit: 0.049 gives
// 0.2, not 0.05. Numeric strings and booleans are converted, while arrays and other text give the
// default. Infinity is accepted, as there is no upper limit; NaN, which compares false with every
// number, must end at 0.2.
INSTANTIATE_TEST_SUITE_P(Values, ItemHoldTable,
    ::testing::Values(PreferenceCase { "Absent", std::nullopt, 0.2 }, PreferenceCase { "ExactlyTheLeast", PlistValue(0.05), 0.05 },
        PreferenceCase { "JustBelow", PlistValue(0.049), 0.2 }, PreferenceCase { "Negative", PlistValue(-1.0), 0.2 },
        PreferenceCase { "OneAndAHalf", PlistValue(1.5), 1.5 }, PreferenceCase { "Integer", PlistValue(2), 2.0 },
        PreferenceCase { "NumericString", PlistValue("0.5"), 0.5 }, PreferenceCase { "Garbage", PlistValue("long"), 0.2 },
        PreferenceCase { "BooleanReadsAsOne", PlistValue(true), 1.0 }, PreferenceCase { "Array", PlistValue(platform::PlistArray { 1.0 }), 0.2 },
        PreferenceCase { "Infinite", PlistValue(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity() },
        PreferenceCase { "MinusInfinity", PlistValue(-std::numeric_limits<double>::infinity()), 0.2 },
        PreferenceCase { "NotANumber", PlistValue(std::nan("")), 0.2 }),
    [](const auto& row) { return std::string(row.param.name); });

class TerminatedAlphaTable : public ScrubberItemTest, public ::testing::WithParamInterface<PreferenceCase> { };

TEST_P(TerminatedAlphaTable, OpacityIsTheValueFromAtLeastFiveHundredthsElseSixTenths)
{
    launchVantory();
    // All rows may run in one process, where the opacity is read once. Without this reset, a row
    // could see the value of the row before it.
    vantory::resetTerminatedAlphaForTesting();
    if (GetParam().stored)
        prefs().setObjectForKey(*GetParam().stored, "TerminatedAlpha");

    // A pinned app made this way has no running process, so its image takes the terminated opacity
    // and not 1.0.
    auto item = itemFor(std::make_shared<vantory::PinnedApp>(std::string("com.example.A")));

    EXPECT_DOUBLE_EQ(item->imageView()->alphaValue(), GetParam().expected);
}

// Zero is below the limit and gives 0.6, so this preference cannot make an entry invisible.
// Nothing is cut off at the top either: 2.0 stays 2.0.
INSTANTIATE_TEST_SUITE_P(Values, TerminatedAlphaTable,
    ::testing::Values(PreferenceCase { "Absent", std::nullopt, 0.6 }, PreferenceCase { "Zero", PlistValue(0.0), 0.6 },
        PreferenceCase { "ExactlyTheLeast", PlistValue(0.05), 0.05 }, PreferenceCase { "NoUpperLimit", PlistValue(2.0), 2.0 },
        PreferenceCase { "Negative", PlistValue(-0.5), 0.6 }, PreferenceCase { "Garbage", PlistValue("dim"), 0.6 },
        PreferenceCase { "Data", PlistValue(platform::Data { 1, 2 }), 0.6 },
        PreferenceCase { "NotANumber", PlistValue(std::nan("")), 0.6 },
        PreferenceCase { "Infinite", PlistValue(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity() }),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScrubberItemTest, TerminatedOpacityIsReadOncePerProcess)
{
    launchVantory();
    prefs().setObjectForKey(PlistValue(0.3), "TerminatedAlpha");
    // Reset after the launch and the store, so anything read earlier is forgotten and the next
    // call picks up 0.3.
    vantory::resetTerminatedAlphaForTesting();
    EXPECT_DOUBLE_EQ(vantory::AppScrubberItem::terminatedAlpha(), 0.3);

    prefs().setObjectForKey(PlistValue(0.9), "TerminatedAlpha");

    // Still 0.3, although 0.9 is stored by now: a change takes effect only after a reset or in a
    // new process.
    EXPECT_DOUBLE_EQ(vantory::AppScrubberItem::terminatedAlpha(), 0.3);
}

TEST_F(ScrubberItemTest, RunningEntryIsOpaqueAndNamedForAccessibility)
{
    launchVantory();
    auto pid = launchApp(editor);
    delegate->showAppList();
    // The test counts on the editor being item 2; the process check below confirms it before the
    // looks are compared.
    auto item = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(2));
    ASSERT_TRUE(item);
    ASSERT_EQ(item->app()->runningApplication()->processIdentifier(), pid);

    EXPECT_DOUBLE_EQ(item->imageView()->alphaValue(), 1.0);
    EXPECT_DOUBLE_EQ(item->alphaValue(), 1.0);
    EXPECT_EQ(item->imageView()->accessibilityTitle(), "Editor");
    EXPECT_EQ(item->imageView()->accessibilityRole(), std::string(platform::AccessibilityButtonRole));
    EXPECT_EQ(item->imageView()->imageScaling(), platform::ImageScaling::proportionallyDown);
    EXPECT_TRUE(item->image());
}

TEST_F(ScrubberItemTest, EntryWithoutIconOrNameShowsAnEmptyItem)
{
    launchVantory();
    // With no bundle identifier there is nothing to find an icon or name by. The item must still
    // be made, with its title absent and not merely empty.
    auto item = itemFor(std::make_shared<vantory::PinnedApp>(std::nullopt));

    EXPECT_FALSE(item->image());
    EXPECT_FALSE(item->imageView()->accessibilityTitle());
}

TEST_F(ScrubberItemTest, HoldWithoutAnActionDoesNothingAndWithOneCallsItOnce)
{
    prefs().setObjectForKey(PlistValue(platform::PlistArray { PlistValue("com.example.A") }), "PinnedApps");
    launchVantory();
    auto item = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(2));
    ASSERT_TRUE(item);
    std::size_t calls = 0;
    // Clears the action the switcher gave the entry, which would otherwise open the context bar on
    // a hold.
    item->setHoldAction(nullptr);
    auto view = driver.scrubberItem(2);
    ASSERT_TRUE(view);
    ASSERT_TRUE(driver.pressAndHold(*view, 0.5));
    EXPECT_EQ(calls, 0u);
    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());

    item->setHoldAction([&](const std::shared_ptr<vantory::AppItem>& app) {
        ++calls;
        EXPECT_EQ(app, item->app());
    });
    // The view is looked up again, as the first one is a copy from before the earlier press. Half
    // a second is more than twice the default 0.2 s, so the single call also shows that a hold
    // does not repeat.
    ASSERT_TRUE(driver.pressAndHold(*driver.scrubberItem(2), 0.5));
    EXPECT_EQ(calls, 1u);
}

// An endless hold duration: however long the press, it never becomes a hold.
TEST_F(ScrubberItemTest, AnInfiniteHoldNeverFires)
{
    prefs().setObjectForKey(PlistValue(platform::PlistArray { PlistValue("com.example.A") }), "PinnedApps");
    // Infinity passes the lower limit and is used as it is, so no finite press can reach it.
    prefs().setObjectForKey(PlistValue(std::numeric_limits<double>::infinity()), "ItemHold");
    launchVantory();
    auto item = std::dynamic_pointer_cast<vantory::AppScrubberItem>(delegate->scrubber()->itemViewForItemAtIndex(2));
    ASSERT_TRUE(item);
    std::size_t holds = 0;
    item->setHoldAction([&](const std::shared_ptr<vantory::AppItem>&) { ++holds; });

    // Around 31 years, but on the virtual clock, so the test does not wait for it.
    ASSERT_TRUE(driver.pressAndHold(*driver.scrubberItem(2), 1.0e9));

    EXPECT_EQ(holds, 0u);
    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());
}

TEST_F(ScrubberItemTest, ShorterPressThanTheHoldDurationIsATouch)
{
    prefs().setObjectForKey(PlistValue(platform::PlistArray { PlistValue("com.example.A") }), "PinnedApps");
    prefs().setObjectForKey(PlistValue(0.5), "ItemHold");
    launchVantory();

    // 0.3 s is above the default of 0.2 but below the stored 0.5, so this also shows that the
    // preference is in use.
    ASSERT_TRUE(driver.pressAndHold(*driver.scrubberItem(2), 0.3));
    EXPECT_FALSE(delegate->contextTouchBar()->shownTouchBar());
    // It was a touch on the entry, which closes the switcher shortly after.
    desktop.advance(0.2);
    EXPECT_FALSE(delegate->appListTouchBar());
    // The touch closed the list, so it has to be shown again before the entry can be found for the
    // second press.
    delegate->showAppList();

    // A press of exactly the hold duration already counts as a hold. The switcher's own hold
    // action is still in place here, and it opens the context bar.
    ASSERT_TRUE(driver.pressAndHold(*driver.scrubberItem(2), 0.5));
    EXPECT_TRUE(delegate->contextTouchBar()->shownTouchBar());
}

} // namespace
} // namespace touchbartest
