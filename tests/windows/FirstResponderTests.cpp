// Who is first responder: what a window picks when it first comes on screen, what
// makeFirstResponder takes, what a click hands the role to, and where targetless actions go.
#include "tests/windows/WindowFixture.h"

#include "platform/appkit/ArrayController.h"
#include "platform/appkit/TableView.h"
#include "platform/appkit/TextField.h"

using namespace windowtest;
using platform::Window;

namespace {

// A view that takes keys, as a text field being edited would.
class KeyTakingView : public platform::View {
public:
    bool acceptsFirstResponder() const override { return true; }
};

struct FirstResponder : WindowTest {
    std::shared_ptr<Window> window = Window::make();
    std::shared_ptr<RecordingWindowController> controller = std::make_shared<RecordingWindowController>(window);

    void show()
    {
        window->setDelegate(controller);
        controller->showWindow(nullptr);
        desktop.runUntilIdle();
    }

    // A table of three rows, each an object of its own.
    std::shared_ptr<platform::TableView> tableOfThree()
    {
        auto rows = std::make_shared<platform::ArrayController>();
        rows->addObjects({ std::make_shared<platform::Object>(), std::make_shared<platform::Object>(), std::make_shared<platform::Object>() });
        auto table = std::make_shared<platform::TableView>();
        table->setArrayController(rows);
        return table;
    }
};

} // namespace

TEST_F(FirstResponder, AWindowFirstOnScreenTakesItsInitialFirstResponderElseTheFirstViewThatAcceptsElseItself)
{
    struct Case {
        const char* name;
        // Which view (0 plain, 1 hidden taker, 2 boxed taker, 3 last taker) is the window's
        // initial first responder; -1 for none.
        int initial;
        // Which view ends up first responder; -1 for the window.
        int expected;
        bool withTakers;
    } cases[] = {
        { "the initial first responder named", 3, 3, true },
        { "the first view that accepts, depth-first, the hidden one skipped", -1, 2, true },
        { "no view accepts: the window itself", -1, -1, false },
        { "a plain view named initial is taken all the same", 0, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto shown = Window::make();
        std::vector<std::shared_ptr<platform::View>> views;
        views.push_back(std::make_shared<platform::View>());
        auto box = std::make_shared<platform::View>();
        if (c.withTakers) {
            views.push_back(std::make_shared<KeyTakingView>());
            views[1]->setHidden(true);
            views.push_back(std::make_shared<KeyTakingView>());
            views.push_back(std::make_shared<KeyTakingView>());
            // The second taker sits one level down, inside a box that comes first.
            box->addSubview(views[2]);
        }
        // Content: the hidden taker, then the plain view holding the box with a taker, then the
        // last taker; depth-first the boxed one comes before the last, breadth-first after.
        if (c.withTakers)
            shown->contentView()->addSubview(views[1]);
        shown->contentView()->addSubview(views[0]);
        if (c.withTakers) {
            views[0]->addSubview(box);
            shown->contentView()->addSubview(views[3]);
        }
        if (c.initial >= 0)
            shown->setInitialFirstResponder(views[static_cast<std::size_t>(c.initial)]);
        EXPECT_EQ(shown->firstResponder(), shown.get()) << "nothing is chosen before the window is on screen";

        shown->makeKeyAndOrderFront(nullptr);

        platform::Responder* expected = c.expected < 0 ? static_cast<platform::Responder*>(shown.get()) : views[static_cast<std::size_t>(c.expected)].get();
        EXPECT_EQ(shown->firstResponder(), expected);
        shown->orderOut(nullptr);
    }
}

TEST_F(FirstResponder, TheChoiceIsMadeOnceAndAViewChosenBeforehandStays)
{
    auto first = std::make_shared<KeyTakingView>();
    auto second = std::make_shared<KeyTakingView>();
    window->contentView()->addSubview(first);
    window->contentView()->addSubview(second);
    ASSERT_TRUE(window->makeFirstResponder(second.get()));
    show();
    EXPECT_EQ(window->firstResponder(), second.get()) << "chosen before it came on screen";

    window->makeFirstResponder(nullptr);
    window->orderOut(nullptr);
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(window->firstResponder(), window.get()) << "shown again, it keeps what it has";
}

TEST_F(FirstResponder, AViewThatLeavesTheWindowHandsTheRoleBack)
{
    auto taker = std::make_shared<KeyTakingView>();
    window->contentView()->addSubview(taker);
    show();
    ASSERT_EQ(window->firstResponder(), taker.get());

    taker->removeFromSuperview();
    EXPECT_EQ(window->firstResponder(), window.get());
    taker.reset();
    EXPECT_EQ(window->firstResponder(), window.get()) << "and once it is gone altogether";
}

TEST_F(FirstResponder, AClickOnARowMakesTheTableFirstResponderAndCommandAReachesIt)
{
    auto label = std::make_shared<platform::TextField>();
    window->contentView()->addSubview(label);
    auto table = tableOfThree();
    window->contentView()->addSubview(table);
    show();
    ASSERT_EQ(window->firstResponder(), table.get()) << "the table is the first view that accepts";
    window->makeFirstResponder(label.get());
    ASSERT_EQ(window->firstResponder(), label.get());

    click(label->viewId());
    EXPECT_EQ(window->firstResponder(), label.get()) << "a view that does not accept leaves the role where it is";

    click(table->viewAtRow(1)->viewId());
    EXPECT_EQ(window->firstResponder(), table.get());
    EXPECT_EQ(table->selectedRowIndexes(), (std::set<std::size_t> { 1 }));

    EXPECT_TRUE(platform::ApplicationResponder::sendAction("selectAll:", nullptr, nullptr));
    EXPECT_EQ(table->selectedRowIndexes(), (std::set<std::size_t> { 0, 1, 2 }));
}
