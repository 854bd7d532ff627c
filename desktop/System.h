#pragma once

#include "desktop/Forward.h"
#include "desktop/Service.h"
#include "base/Result.h"
#include "protocol/Codec.h"
#include "protocol/Envelope.h"
#include "protocol/InProcessLink.h"
#include "protocol/ProcessMessages.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace desktop {

// The simulated operating system. It owns the services (workspace, keyboard, login items, and
// whatever else is added with addService), answers each process's requests by message name,
// and sends events to connected processes. All of it runs on the main run loop.
class System {
public:
    struct Options {
        // The simulated root; empty means platform::rootPath().
        std::string root;
        // Start the Control Strip process at construction.
        bool startControlStrip { true };
        protocol::OperatingSystemVersion operatingSystemVersion { 12, 6, 0 };
    };

    System();
    explicit System(Options options);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    const std::string& root() const { return m_root; }
    // What processes are told they run on; a test may pretend an older system.
    const protocol::OperatingSystemVersion& operatingSystemVersion() const { return m_operatingSystemVersion; }
    void setOperatingSystemVersion(protocol::OperatingSystemVersion version) { m_operatingSystemVersion = version; }

    // ---- services ----
    ApplicationCatalog& catalog() { return *m_catalog; }
    Workspace& workspace() { return *m_workspace; }
    Keyboard& keyboard() { return *m_keyboard; }
    LoginItems& loginItems() { return *m_loginItems; }

    // Takes ownership; the service lives as long as the system. Returns it for convenience.
    template<typename S>
    S& addService(std::unique_ptr<S> service)
    {
        auto& added = *service;
        m_services.push_back(std::move(service));
        return added;
    }
    // The first added service of type S, or nullptr.
    template<typename S>
    S* service() const
    {
        for (const auto& service : m_services) {
            if (auto* found = dynamic_cast<S*>(service.get()))
                return found;
        }
        return nullptr;
    }
    // The service of type S, made (from this system) and added on first use.
    template<typename S>
    S& installService()
    {
        if (auto* existing = service<S>())
            return *existing;
        return addService(std::make_unique<S>(*this));
    }

    // ---- requests ----
    // A handler gets the calling process and the decoded request, and returns the reply or an
    // error value (which the caller receives as an error envelope). The body is the handler's
    // to spend, and so is the decoded request: a view tree moves on rather than being copied.
    using RawHandler = std::function<base::Result<nlohmann::json>(ProcessId caller, nlohmann::json&& body)>;
    void handleRaw(std::string name, RawHandler handler);

    template<typename Message, typename Handler>
    void handle(Handler handler)
    {
        if constexpr (protocol::changesNothing<Message>)
            m_changesNothing.insert(Message::name);
        handleRaw(Message::name, [handler = std::move(handler)](ProcessId caller, nlohmann::json&& body) -> base::Result<nlohmann::json> {
            auto message = protocol::decode<Message>(std::move(body));
            if (!message)
                return base::Error::make(std::string("malformed ") + Message::name + ": " + message.error().message);
            base::Result<typename Message::Reply> reply = handler(caller, std::move(*message));
            return protocol::encode(TRY(std::move(reply)));
        });
    }

    // Whether the request named so only reads (its message's changesNothing trait).
    bool changesNothing(const std::string& name) const { return m_changesNothing.contains(name); }

    // Answers one request envelope text from `caller` with a reply or error envelope text. Never
    // throws; garbage is answered with an error envelope.
    std::string dispatch(ProcessId caller, const std::string& requestText);
    // The same, without the text round trip (the harness's own calls).
    base::Result<nlohmann::json> dispatch(ProcessId caller, const std::string& name, nlohmann::json body);
    template<typename Message>
    base::Result<typename Message::Reply> request(ProcessId caller, const Message& message)
    {
        auto reply = TRY(dispatch(caller, Message::name, protocol::encode(message)));
        return protocol::decode<typename Message::Reply>(reply);
    }

    // ---- events ----
    // Queued for a connected process; dropped for one without a link.
    void sendRaw(ProcessId to, const protocol::Envelope& event);
    template<typename Event>
    void send(ProcessId to, const Event& event) { sendRaw(to, protocol::Envelope::event(event)); }
    template<typename Event>
    void broadcast(const Event& event)
    {
        for (auto pid : connectedProcesses())
            send(pid, event);
    }

    // ---- connections ----
    // The in-process link of a process; its requests are answered as coming from `pid`. A second
    // connect replaces the first link.
    std::shared_ptr<protocol::InProcessLink> connect(ProcessId pid);
    void disconnect(ProcessId pid);
    bool isConnected(ProcessId pid) const;
    std::vector<ProcessId> connectedProcesses() const;

    // Called by the workspace once a process has ended: services forget it, then its link closes.
    void processDidEnd(ProcessId pid);

private:
    std::string m_root;
    protocol::OperatingSystemVersion m_operatingSystemVersion;
    std::unique_ptr<ApplicationCatalog> m_catalog;
    std::unique_ptr<Keyboard> m_keyboard;
    std::unique_ptr<LoginItems> m_loginItems;
    std::unique_ptr<Workspace> m_workspace;
    std::vector<std::unique_ptr<Service>> m_services;
    std::map<std::string, RawHandler> m_handlers;
    std::set<std::string> m_changesNothing;
    std::map<ProcessId, std::shared_ptr<protocol::InProcessLink>> m_links;
};

} // namespace desktop
