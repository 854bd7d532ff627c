/*
 * Routes messages between processes and the services that answer them. A request arrives as text
 * through a process's link, is parsed, matched by name to a handler registered earlier, and
 * answered with reply or error text. Events travel the other way, as text pushed onto the
 * receiver's link. The link map decides who is connected, so a change to it counts from the very
 * next event.
 */
#include "desktop/System.h"

#include "desktop/AlertServer.h"
#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/LoginItems.h"
#include "desktop/PanelServer.h"
#include "desktop/TouchBarServer.h"
#include "desktop/WindowServer.h"
#include "desktop/Workspace.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "protocol/ProcessMessages.h"

#include <filesystem>

namespace desktop {

System::System()
    : System(Options {}) { }

System::System(Options options)
    : m_root(options.root.empty() ? platform::rootPath() : options.root)
    , m_operatingSystemVersion(options.operatingSystemVersion)
{
    // The services receive a System that is still being built. Its members exist by the time this
    // body runs, so registering handlers works, but an accessor for a service created further down
    // would still dereference null.
    m_catalog = std::make_unique<ApplicationCatalog>(m_root);
    m_keyboard = std::make_unique<Keyboard>(*this);
    m_loginItems = std::make_unique<LoginItems>(*this);
    m_workspace = std::make_unique<Workspace>(*this);

    handle<protocol::ProcessInfoRequest>([this](ProcessId caller, const protocol::ProcessInfoRequest&) -> base::Result<protocol::ProcessInfoReply> {
        const auto* process = m_workspace->process(caller);
        if (!process)
            return base::Error::make("unknown process");
        // A process is named after its executable, whatever name its bundle shows to the user.
        auto processName = std::filesystem::path(process->executablePath).filename().string();
        return protocol::ProcessInfoReply { process->pid, processName, process->bundlePath, process->bundleIdentifier, m_operatingSystemVersion };
    });
    handle<protocol::LaunchEventRequest>([this](ProcessId caller, const protocol::LaunchEventRequest&) -> base::Result<protocol::LaunchEventReply> {
        const auto* process = m_workspace->process(caller);
        if (!process)
            return base::Error::make("unknown process");
        // The launch event is read, not consumed, so asking again does not fail.
        return protocol::LaunchEventReply { process->launchEvent };
    });

    // Before any process runs, so the first request a process makes finds every handler.
    TouchBarServer::install(*this);
    AlertServer::install(*this);
    WindowServer::install(*this);
    PanelServer::install(*this);

    if (options.startControlStrip)
        m_workspace->startControlStrip();
}

System::~System()
{
    // Links are shared, so a holder outside the map can keep one beyond the life of this object.
    // Each is closed here, not merely dropped with the map, because its request callback captures
    // this.
    for (auto& [pid, link] : m_links)
        link->close();
}

void System::handleRaw(std::string name, RawHandler handler)
{
    // Registering a name a second time replaces the earlier handler.
    m_handlers[std::move(name)] = std::move(handler);
}

base::Result<nlohmann::json> System::dispatch(ProcessId caller, const std::string& name, nlohmann::json body)
{
    auto handler = m_handlers.find(name);
    if (handler == m_handlers.end())
        return base::Error::make("unknown request " + name);
    // A pid the workspace does not know gives null and passes the check below; the handler must
    // refuse it itself, as the two in the constructor do.
    const auto* process = m_workspace->process(caller);
    // An ended process may still say goodbye; anything else from it is refused.
    if (process && process->terminated && name != protocol::ProcessExitRequest::name)
        return base::Error::make("process has ended");
    return handler->second(caller, std::move(body));
}

std::string System::dispatch(ProcessId caller, const std::string& requestText)
{
    auto request = protocol::envelopeFromText(requestText);
    // Text that cannot be parsed yields no name or id to echo, so the error goes out under the
    // fixed name "invalid" with id 0.
    if (!request)
        return protocol::toText(protocol::Envelope::error("invalid", 0, request.error().message));
    if (request->kind != protocol::Envelope::Kind::Request)
        return protocol::toText(protocol::Envelope::error(request->name, request->id, "expected a request"));
    // Only the body is moved out; the name and id stay intact for the envelope built from the
    // request afterwards.
    auto reply = dispatch(caller, request->name, std::move(request->body));
    if (!reply)
        return protocol::toText(protocol::Envelope::error(request->name, request->id, reply.error().message));
    return protocol::toText(protocol::Envelope::reply(*request, std::move(reply.value())));
}

void System::sendRaw(ProcessId to, const protocol::Envelope& event)
{
    auto link = m_links.find(to);
    if (link == m_links.end())
        return;
    link->second->pushEvent(protocol::toText(event));
}

std::shared_ptr<protocol::InProcessLink> System::connect(ProcessId pid)
{
    if (auto old = m_links.find(pid); old != m_links.end())
        old->second->close();
    // The pid is fixed in the callback, so a request counts as coming from the link's process
    // whatever its text says.
    auto link = std::make_shared<protocol::InProcessLink>(
        [this, pid](const std::string& request) { return dispatch(pid, request); },
        [](std::function<void()> work) { platform::RunLoop::main().post(std::move(work)); });
    m_links[pid] = link;
    return link;
}

void System::disconnect(ProcessId pid)
{
    auto found = m_links.find(pid);
    if (found == m_links.end())
        return;
    // Closing on a later turn lets the events already queued for the process arrive first,
    // as they would have been read from a socket before it closed.
    std::weak_ptr<protocol::InProcessLink> link = found->second;
    // From here isConnected is false and new events are dropped, though the close is still
    // pending. If the map held the last reference, the link dies now and the posted work finds
    // nothing to lock.
    m_links.erase(found);
    platform::RunLoop::main().post([link] {
        if (auto open = link.lock())
            open->close();
    });
}

bool System::isConnected(ProcessId pid) const
{
    return m_links.contains(pid);
}

std::vector<ProcessId> System::connectedProcesses() const
{
    // This is a copy, so broadcast can keep walking it even if links come or go while it sends.
    std::vector<ProcessId> pids;
    for (const auto& [pid, link] : m_links)
        pids.push_back(pid);
    return pids;
}

void System::processDidEnd(ProcessId pid)
{
    // The link goes last, so a service can still send to the ending process from its own
    // processDidEnd.
    m_keyboard->processDidEnd(pid);
    m_loginItems->processDidEnd(pid);
    for (auto& service : m_services)
        service->processDidEnd(pid);
    disconnect(pid);
}

} // namespace desktop
