/*
 * Drives a Scrubber through a fake data source and delegate, and checks how long item views live,
 * how scrolling is clamped, how touches select and what the mirrored node holds. The fixture
 * installs one Source in both roles and reloads before each test body, so a test starts with six
 * item views already made. Touches go in through the shared TouchBarClient by view id, and the
 * outcome comes back as selections recorded in the Source. The expected offsets and positions
 * follow from the widths that the Source reports and the visible width set in SetUp().
 */
#include "platform/appkit/Scrubber.h"
#include "platform/appkit/ScrubberImageItemView.h"
#include "platform/appkit/ScrubberTextItemView.h"
#include "platform/appkit/TouchBarClient.h"
#include "platform/foundation/RunLoop.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::Scrubber;
using platform::ScrubberAlignment;

// A title item 300 points wide, then icons of 50 points: the shape of an app switcher.
class Source : public platform::ScrubberDataSource, public platform::ScrubberFlowLayoutDelegate {
public:
    // A new value reaches the scrubber at the next reloadData(), so the tests reload right after
    // setting it.
    std::int64_t count = 6;
    // Counts the views asked for, which tells a lookup of a kept view from a second request to the
    // data source.
    int viewRequests = 0;
    std::vector<std::int64_t> selections;

    std::int64_t numberOfItemsForScrubber(Scrubber&) override { return count; }
    std::shared_ptr<platform::ScrubberItemView> scrubberViewForItemAtIndex(Scrubber&, std::int64_t index) override
    {
        ++viewRequests;
        if (index == 0) {
            auto title = std::make_shared<platform::ScrubberTextItemView>();
            title->setTitle("Apps");
            return title;
        }
        return std::make_shared<platform::ScrubberImageItemView>();
    }
    platform::Size scrubberLayoutSizeForItemAtIndex(Scrubber&, platform::ScrubberFlowLayout&, std::int64_t index) override
    {
        return index == 0 ? platform::Size { 300, 30 } : platform::Size { 50, 30 };
    }
    void scrubberDidSelectItemAtIndex(Scrubber& scrubber, std::int64_t index) override
    {
        // The scrubber stores the new selection before it calls the delegate, so a handler may
        // read selectedIndex().
        EXPECT_EQ(scrubber.selectedIndex(), index);
        selections.push_back(index);
    }
};

class ScrubberTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override
    {
        scrubber->setDataSource(source);
        scrubber->setDelegate(source);
        scrubber->setVisibleWidth(400);
        scrubber->reloadData();
    }

    // One tap is a Began and an Ended for the same view and position. The position can stay 0 when
    // the touched view by itself identifies the item; it matters when the scrubber is the target.
    void tap(const platform::View& view, double x = 0)
    {
        for (auto phase : { protocol::TouchInput::Phase::Began, protocol::TouchInput::Phase::Ended }) {
            protocol::TouchInput touch;
            touch.view = view.viewId();
            touch.phase = phase;
            touch.x = x;
            platform::TouchBarClient::shared().handleTouch(touch);
        }
    }

    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<Scrubber> scrubber = std::make_shared<Scrubber>();
};

TEST_F(ScrubberTest, ItemViewsStayTheSameObjectsUntilTheNextReload)
{
    EXPECT_EQ(scrubber->numberOfItems(), 6);
    auto first = scrubber->itemViewForItemAtIndex(3);
    ASSERT_TRUE(first);
    EXPECT_EQ(scrubber->itemViewForItemAtIndex(3), first);
    EXPECT_FALSE(scrubber->itemViewForItemAtIndex(6));
    EXPECT_FALSE(scrubber->itemViewForItemAtIndex(-1));
    // All six requests come from the reload in SetUp(). The lookups above, those out of range
    // included, add none.
    EXPECT_EQ(source->viewRequests, 6);

    source->count = 2;
    scrubber->reloadData();
    EXPECT_EQ(scrubber->numberOfItems(), 2);
    EXPECT_FALSE(scrubber->itemViewForItemAtIndex(3));
    // The test's own pointer keeps the old view alive, so its detachment can still be checked
    // after the scrubber has let go of it.
    EXPECT_EQ(first->superview(), nullptr);
}

// Reloading lets go of every old item view at once, and of nothing else the scrubber holds.
TEST_F(ScrubberTest, ReloadingRemovesEveryOldItemViewAndKeepsOtherSubviews)
{
    // Added after the first reload, so it sits behind the six item views. When these go and three
    // new ones are appended, it becomes subview 0 and the items take 1 to 3.
    auto other = std::make_shared<platform::View>();
    scrubber->addSubview(other);
    std::vector<std::shared_ptr<platform::View>> old;
    for (std::int64_t index = 0; index < 6; ++index)
        old.push_back(scrubber->itemViewForItemAtIndex(index));
    source->count = 3;
    scrubber->reloadData();
    for (const auto& view : old)
        EXPECT_EQ(view->superview(), nullptr);
    const auto& subviews = scrubber->subviews();
    ASSERT_EQ(subviews.size(), 4u);
    EXPECT_EQ(subviews[0], other) << "kept, in its place";
    for (std::int64_t index = 0; index < 3; ++index) {
        EXPECT_EQ(subviews[static_cast<std::size_t>(index) + 1], scrubber->itemViewForItemAtIndex(index));
        EXPECT_EQ(subviews[static_cast<std::size_t>(index) + 1]->superview(), scrubber.get());
    }

    // Removing views that are not (or no longer) subviews, or none at all, changes nothing.
    auto stranger = std::make_shared<platform::View>();
    scrubber->removeSubviews({ stranger, nullptr, old[0] });
    EXPECT_EQ(scrubber->subviews().size(), 4u);
    // Naming a subview twice removes it once: the count goes from 4 to 3.
    scrubber->removeSubviews({ other, other });
    EXPECT_EQ(scrubber->subviews().size(), 3u);
    EXPECT_EQ(other->superview(), nullptr);
}

TEST_F(ScrubberTest, ScrollingAlignsTheItemAndStaysWithinTheContent)
{
    // Content: 300 + 5 × 50 = 550 points, 400 of them visible, so offsets run from 0 to 150.
    struct Case {
        std::int64_t index;
        ScrubberAlignment alignment;
        // Leading for item 3 would be its left edge, 300 + 2 × 50 = 400, clamped to 150. Center
        // for item 1 is its middle, 325, less half the visible width, 200, which gives 125.
        // Trailing for item 2 is its right edge, 400, less 400, which gives 0. There is no item 7,
        // so the offset stays where it was.
        double offset;
    } cases[] = {
        { 5, ScrubberAlignment::trailing, 150 },
        { 2, ScrubberAlignment::trailing, 0 },
        { 3, ScrubberAlignment::leading, 150 },
        { 1, ScrubberAlignment::leading, 150 },
        { 1, ScrubberAlignment::center, 125 },
        { 0, ScrubberAlignment::leading, 0 },
        { 7, ScrubberAlignment::trailing, 0 },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.index);
        // Back to 0 first, so that no case inherits the offset of the one before.
        scrubber->scrollItemAtIndexToAlignment(0, ScrubberAlignment::leading);
        scrubber->scrollItemAtIndexToAlignment(each.index, each.alignment);
        EXPECT_EQ(scrubber->scrollOffset(), each.offset);
    }
    // Fewer items than fit: nothing to scroll.
    source->count = 1;
    scrubber->reloadData();
    // The only item is 300 wide in 400 visible points; trailing would come to -100 and is held at
    // 0.
    scrubber->scrollItemAtIndexToAlignment(0, ScrubberAlignment::trailing);
    EXPECT_EQ(scrubber->scrollOffset(), 0);
}

TEST_F(ScrubberTest, ATouchAnywhereInAnItemSelectsItAndTellsTheDelegate)
{
    auto icon = std::static_pointer_cast<platform::ScrubberImageItemView>(scrubber->itemViewForItemAtIndex(2));
    // The touch names the image view inside the item view, so it has to be matched to the item
    // that contains it.
    tap(*icon->imageView());
    auto title = std::static_pointer_cast<platform::ScrubberTextItemView>(scrubber->itemViewForItemAtIndex(0));
    tap(*title);
    // On the scrubber itself the position picks the item, counting the scroll offset.
    scrubber->scrollItemAtIndexToAlignment(5, ScrubberAlignment::trailing);
    // 360 + 150 scrolled = 510, inside item 5, which spans 500 to 550. Without the offset, 360
    // would fall in item 2.
    tap(*scrubber, 360);
    EXPECT_EQ(source->selections, (std::vector<std::int64_t> { 2, 0, 5 }));

    // Selecting in code does not call the delegate.
    scrubber->setSelectedIndex(-1);
    scrubber->setSelectedIndex(4);
    EXPECT_EQ(source->selections.size(), 3u);
    // An index past the last item clears the selection; the earlier 4 is not kept.
    scrubber->setSelectedIndex(40);
    EXPECT_EQ(scrubber->selectedIndex(), -1);
}

TEST_F(ScrubberTest, TheMirroredNodeCarriesLayoutAndSettings)
{
    scrubber->setMode(platform::ScrubberMode::free);
    scrubber->setItemAlignment(ScrubberAlignment::trailing);
    scrubber->setSelectionBackgroundStyle(platform::ScrubberSelectionStyle::roundedBackground);
    scrubber->setShowsAdditionalContentIndicators(true);
    scrubber->scrollItemAtIndexToAlignment(5, ScrubberAlignment::trailing);
    auto node = scrubber->viewNode();
    EXPECT_EQ(node.kind, "scrubber");
    EXPECT_EQ(node.children.size(), 6u);
    EXPECT_EQ(node.properties["mode"], 1);
    EXPECT_EQ(node.properties["itemAlignment"], 2);
    EXPECT_EQ(node.properties["selectionBackgroundStyle"], "roundedBackground");
    EXPECT_EQ(node.properties["showsAdditionalContentIndicators"], true);
    EXPECT_EQ(node.properties["scrollOffset"], 150);
    const auto& items = node.properties["items"];
    EXPECT_EQ(items[0]["view"], scrubber->itemViewForItemAtIndex(0)->viewId());
    // Positions are in content coordinates: item 1 starts where the title ends, at 300, although
    // the scrubber is scrolled by 150.
    EXPECT_EQ(items[1]["x"], 300);
    // The visible part runs from 150 to 550 and the title from 0 to 300, so an item that is only
    // partly in view counts as visible.
    EXPECT_EQ(items[0]["visible"], true);
    EXPECT_EQ(node.children[0].children[0].properties["stringValue"], "Apps");

    // A scrubber nobody reloaded loads when it is first shown.
    auto fresh = std::make_shared<Scrubber>();
    fresh->setDataSource(source);
    // Asking for the node is what loads the items here; reloadData() was not called on this
    // scrubber.
    EXPECT_EQ(fresh->viewNode().children.size(), 6u);
}

} // namespace
