/*
 * Connects the process to the system, creates the application object with its delegate, and runs
 * the main loop. The link factory, the current delegate and the arguments sit in function-local
 * statics, so they outlast the call that set them.
 */
#include "platform/appkit/ApplicationMain.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Connection.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

namespace {

LinkFactory& linkFactorySlot()
{
    static LinkFactory factory;
    return factory;
}

// The application object drops its delegate when the connection changes; this keeps the
// delegate of the current launch alive regardless.
std::shared_ptr<ApplicationDelegate>& delegateSlot()
{
    static std::shared_ptr<ApplicationDelegate> delegate;
    return delegate;
}

std::vector<std::string>& argumentsSlot()
{
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

void setLinkFactory(LinkFactory factory)
{
    linkFactorySlot() = std::move(factory);
}

std::shared_ptr<protocol::Link> defaultLink()
{
    const auto& factory = linkFactorySlot();
    return factory ? factory() : nullptr;
}

Application& launchApplication(const DelegateFactory& makeDelegate)
{
    // Comes before Application::shared(), which keeps one object per connection: swapped later,
    // the delegate would sit on the old connection's object.
    if (auto link = defaultLink())
        Connection::setShared(Connection::make(std::move(link)));
    auto& application = Application::shared();
    auto delegate = makeDelegate ? makeDelegate() : nullptr;
    // The application holds its delegate weakly, so without this owning copy the delegate could
    // expire when this function returns.
    delegateSlot() = delegate;
    application.setDelegate(std::move(delegate));
    application.finishLaunching();
    return application;
}

int applicationMain(int argc, char** argv, const DelegateFactory& makeDelegate)
{
    auto& arguments = argumentsSlot();
    arguments.clear();
    for (int index = 0; index < argc && argv; ++index) {
        if (argv[index])
            arguments.emplace_back(argv[index]);
    }
    auto& application = launchApplication(makeDelegate);
    // A delegate may terminate during the launch callbacks; the loop is then not entered at all.
    if (!application.isTerminated())
        RunLoop::main().run();
    return 0;
}

const std::vector<std::string>& applicationArguments()
{
    return argumentsSlot();
}

} // namespace platform
