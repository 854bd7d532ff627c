#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Connection.h"
#include "platform/appkit/CustomTouchBarItem.h"
#include "platform/appkit/TouchBar.h"
#include "platform/appkit/TouchBarClient.h"
#include "platform/appkit/Workspace.h"
#include "tests/support/TestDesktop.h"
#include "tests/support/TouchBarDriver.h"

#include <gtest/gtest.h>

namespace {

using platform::Application;
using platform::Connection;
using platform::TouchBar;
using platform::TouchBarClient;
using platform::Workspace;
using testsupport::TestDesktop;

struct OneButton final : platform::TouchBarDelegate {
    std::shared_ptr<platform::Button> button = platform::Button::buttonWithTitle("Old", nullptr);
    std::shared_ptr<platform::TouchBarItem> touchBarMakeItemForIdentifier(TouchBar&, const std::string& identifier) override
    {
        auto item = std::make_shared<platform::CustomTouchBarItem>(identifier);
        item->setView(button);
        return item;
    }
};

// A new connection is a new system: the application object, the workspace and the Touch Bar
// client of the old one are replaced, and nothing the process presented over it is kept.
TEST(PerConnection, ProcessWideObjectsStartAfreshOnANewConnection)
{
    TestDesktop desktop { TestDesktop::Options { true } };
    auto delegate = std::make_shared<OneButton>();
    auto bar = std::make_shared<TouchBar>();
    bar->setDelegate(delegate);
    bar->setDefaultItemIdentifiers({ "item" });
    TouchBar::presentSystemModalTouchBar(bar, 0, "tray");
    desktop.runUntilIdle();

    auto* application = &Application::shared();
    auto* workspace = &Workspace::sharedWorkspace();
    auto* client = &TouchBarClient::shared();
    ASSERT_TRUE(client->isPresented(*bar));
    EXPECT_EQ(&Application::shared(), application) << "the same object while the connection stays";
    EXPECT_EQ(&Workspace::sharedWorkspace(), workspace);
    EXPECT_EQ(&TouchBarClient::shared(), client);

    // A change queues mirroring for the old client; the connection is replaced before it runs.
    delegate->button->setTitle("Changed");
    Connection::setShared(Connection::make(desktop.system().connect(*desktop.appProcess())));
    desktop.runUntilIdle();

    EXPECT_NE(&Application::shared(), application);
    EXPECT_NE(&Workspace::sharedWorkspace(), workspace);
    EXPECT_NE(&TouchBarClient::shared(), client);
    EXPECT_FALSE(TouchBarClient::shared().isPresented(*bar)) << "presented over the old connection";
    EXPECT_FALSE(desktop.touchBar().findTitle("Changed")) << "the old client's queued mirroring sent nothing";
}

} // namespace
