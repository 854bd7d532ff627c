/*
 * Checks that UserDefaultsController links key paths of the form "values.Key" to the standard
 * defaults store. Binding calls the setter at once with the current value; later changes reach it
 * only when the main run loop turns, so the tests run the loop before they look. The binding lasts
 * as long as its token. The store and the controller are shared by the whole process, which is why
 * the fixture points them at a test domain and resets them around each test.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserDefaultsController.h"

#include "tests/common/TemporaryRoot.h"
#include "tests/common/VirtualMainLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;

namespace {

class UserDefaultsControllerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override
    {
        // The domain is set before the reset, so that the standard store opened next belongs to
        // the test domain and not to one left from earlier.
        UserDefaults::setStandardDomain("com.example.binding");
        UserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the store is dropped while the
        // temporary root still exists.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::setStandardDomain(std::nullopt);
    }

    testsupport::TemporaryRoot m_root { "binding-test" };
};

// A bound property as a control or the delegate holds it: the last value it was given.
struct BoundProperty {
    // Keeps each delivery in order, so a test can check the number of calls as well as the last
    // value.
    std::vector<std::optional<PlistValue>> received;
    UserDefaultsController::Setter setter()
    {
        // The setter captures this object's address, so the BoundProperty must stay where it is
        // for as long as a binding can call it.
        return [this](const std::optional<PlistValue>& value) { received.push_back(value); };
    }
};

} // namespace

TEST_F(UserDefaultsControllerTest, BindingGetsTheRegisteredDefaultAtOnceAndFollowsDirectWrites)
{
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults({ { "ControlStrip", true } });
    BoundProperty visibleInControlStrip;
    auto token = UserDefaultsController::sharedUserDefaultsController().bind("values.ControlStrip", visibleInControlStrip.setter());
    ASSERT_TRUE(token);
    // One delivery already, made inside bind without a turn of the loop, and it carries the
    // registered default because nothing has been stored.
    EXPECT_EQ(visibleInControlStrip.received, (std::vector<std::optional<PlistValue>> { true }));

    defaults.setObjectForKey(false, "ControlStrip");
    // The write has changed the store, but the setter waits for the next turn, so the count is
    // still 1.
    EXPECT_EQ(visibleInControlStrip.received.size(), 1u);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(visibleInControlStrip.received.back(), PlistValue(false));

    // Letting go of the token ends the binding. The write after it changes the store, yet the
    // count stays at 2: the registered true and the later false.
    token.reset();
    defaults.setObjectForKey(true, "ControlStrip");
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(visibleInControlStrip.received.size(), 2u);
}

TEST_F(UserDefaultsControllerTest, WritesThroughABindingReachTheStoreAndOtherBindings)
{
    auto& controller = UserDefaultsController::sharedUserDefaultsController();
    BoundProperty label;
    auto token = controller.bind("values.AppSwitchCount", label.setter());
    // A key without a value still causes the first call, with nullopt, so that the bound side
    // learns there is nothing.
    EXPECT_EQ(label.received, (std::vector<std::optional<PlistValue>> { std::nullopt }));

    // The write is visible in the store and through the controller at once. Only the delivery to
    // bindings waits for the loop.
    controller.setValueForKeyPath("values.AppSwitchCount", 4);
    EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey("AppSwitchCount"), PlistValue(4));
    EXPECT_EQ(controller.valueForKeyPath("values.AppSwitchCount"), PlistValue(4));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(label.received.back(), PlistValue(4));

    // Writing nullopt through the controller removes the key.
    controller.setValueForKeyPath("values.AppSwitchCount", std::nullopt);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey("AppSwitchCount"));
}

TEST_F(UserDefaultsControllerTest, KeyPathsOtherThanValuesAreRefused)
{
    auto& controller = UserDefaultsController::sharedUserDefaultsController();
    // In order: no prefix, a prefix with no key behind it, a misspelled prefix and an empty path.
    // Each gives an empty token and no first call to the setter.
    for (const char* keyPath : { "ControlStrip", "values.", "value.ControlStrip", "" }) {
        BoundProperty property;
        EXPECT_FALSE(controller.bind(keyPath, property.setter())) << keyPath;
        EXPECT_TRUE(property.received.empty());
        controller.setValueForKeyPath(keyPath, 1);
    }
    EXPECT_EQ(UserDefaultsController::keyForKeyPath("values.Shortcut"), "Shortcut");
    // Writes through the refused paths must have been dropped as well. A stored value would have
    // created this file.
    EXPECT_FALSE(fs::exists(m_root.string() + "/Users/user/Library/Preferences/com.example.binding.plist"));
}

TEST_F(UserDefaultsControllerTest, ABindingOutlivingItsStoreIsHarmless)
{
    BoundProperty property;
    auto token = UserDefaultsController::sharedUserDefaultsController().bind("values.Key", property.setter());
    UserDefaults::standardUserDefaults().setObjectForKey(1, "Key");
    // The store goes away while the change is still waiting for the loop. The waiting delivery is
    // dropped, so only the first call from bind is counted, and the token is released after its
    // store has gone.
    UserDefaults::resetStandardUserDefaults();
    RunLoop::main().runUntilIdle();
    token.reset();
    EXPECT_EQ(property.received.size(), 1u);
    // The shared controller moves on to the new standard store.
    EXPECT_EQ(UserDefaultsController::sharedUserDefaultsController().valueForKeyPath("values.Key"), PlistValue(1));
}
