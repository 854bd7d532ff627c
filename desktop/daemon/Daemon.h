#pragma once

#include "desktop/daemon/Asio.h"
#include "desktop/daemon/ClientConnection.h"
#include "protocol/AlertMessages.h"
#include "protocol/ControlMessages.h"
#include "protocol/Envelope.h"
#include "protocol/PanelMessages.h"
#include "protocol/ProcessMessages.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class RunLoop;
using TimerId = std::uint64_t;
} // namespace platform

namespace desktop {

class ChildProcesses;
class DaemonRunLoop;
class Display;
class EventLog;
class PreferencesWatcher;
class System;

// The simulated system as a program: one io_context that waits on the socket, the children,
// the Preferences folder and timers, and serves the messages of the in-process system to
// processes on a Unix-domain socket, and control commands (protocol/ControlMessages.h) to the
// command line and the display.
//
// The system's model posts its deferred work on the platform run loop, whose implementation
// here is the io_context (DaemonRunLoop): one loop. Every event the daemon handles ends in
// dispatch(), which counts what the event did and runs a turn; after each turn the session's
// waiters are answered and the display hears of a change.
class Daemon {
public:
    struct Options {
        std::string root;
        // Empty: ROOT/var/run/desktop/desktop.sock.
        std::string socketPath;
        std::string simulatedApplication;
        // The display's port (0: any free one) and whether it runs at all.
        unsigned short port { 0 };
        bool display { true };
        std::string assetsDir;
        // How long applications may take to quit at power-off before they are ended by force.
        double powerOffTimeLimit { 5.0 };
        // How long a press-and-hold holds.
        double holdDuration { 1.0 };
        // Applications without a program get no process (see ChildProcesses::Options).
        bool withoutSimulatedProcesses { false };
        // What processes are told they run on.
        protocol::OperatingSystemVersion operatingSystemVersion { 12, 6, 0 };
        // The log file (rotated, see EventLog); empty: standard error, and children keep theirs.
        std::string logPath;
        // "x11": the applications are an X server's clients (xDisplay, else $DISPLAY).
        std::string backend { "simulated" };
        std::string xDisplay;
    };

    Daemon(boost::asio::io_context& context, Options options);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Makes the socket's folder (0700) and listens; fails when another daemon serves the root.
    base::Result<void> start();
    // Ends every connection and child process, then the loop.
    void stop();

    const std::string& socketPath() const { return m_options.socketPath; }
    std::string displayAddress() const;

    // The whole system as JSON, for `desktop-sim state` and the display.
    nlohmann::json state();
    // Runs a control command; the answer may come later (wait-settled, press-and-hold, stop).
    void command(const nlohmann::json& command, std::function<void(nlohmann::json)> answer);
    std::uint64_t sequence() const { return m_sequence; }
    // The model, for a benchmark that looks into it between two turns of the loop.
    System& system() { return *m_system; }

private:
    struct WaitingAlert {
        std::uint64_t identifier { 0 };
        protocol::ProcessId process { 0 };
        std::weak_ptr<ClientConnection> client;
        protocol::Envelope request;
        protocol::AlertRecord alert;
    };

    // An open panel whose process waits for a person to choose.
    struct WaitingPanel {
        std::uint64_t identifier { 0 };
        protocol::ProcessId process { 0 };
        std::weak_ptr<ClientConnection> client;
        protocol::Envelope request;
        protocol::OpenPanelRecord panel;
    };

    // What an event did, as its handler says: whether the state that `state` and the display
    // show may have moved (the sequence number grows), and whether a process was answered or
    // told of something and may go on to do more (a settle round under way goes again).
    struct [[nodiscard]] Effect {
        bool changes { false };
        bool handled { false };
        Effect operator|(Effect other) const { return { changes || other.changes, handled || other.handled }; }
    };
    // The one place that follows every event: counts its effect, then runs a turn.
    void dispatch(Effect effect);
    void count(Effect effect);
    // After every turn of the loop: the session's waiters, and the display told of a change.
    void afterTurn();

    static base::Result<void> makeSocketFolder(const std::filesystem::path& folder);

    // Serving the socket (DaemonServing.cpp).
    void accept();
    void shedWaitingClient();
    // Closes the clients with the most queued until what all of them queue is under its bound.
    void dropFullestClients();
    // Answers a message that was not read (too large, too deep) from its last bytes.
    void answerUnread(ClientConnection& client, std::string_view tail, const std::string& reason);
    static constexpr std::size_t maximumConnectionsPerPeer = 64;
    static constexpr std::size_t maximumUnknownConnectionsPerPeer = 8;
    // A connection's events, as its handlers call them; what they did comes from handleLine()
    // and handleClosed().
    void onLine(ClientConnection& client, std::string_view line);
    void onClosed(ClientConnection& client);
    Effect handleLine(ClientConnection& client, std::string_view line);
    Effect handleClosed(ClientConnection& client);
    Effect hello(ClientConnection& client, const protocol::Envelope& request);
    Effect serveProcess(ClientConnection& client, protocol::Envelope&& request);
    Effect childEnded(protocol::ProcessId pid, int status);
    Effect preferencesChanged(const std::string& domain);

    // The x11 backend's workspace, login items and hot keys (DaemonX11.cpp).
    base::Result<void> startX11();
    // Runs `work` on a turn of the loop once `seconds` have passed; its effect is counted.
    platform::TimerId after(double seconds, std::function<Effect()> work);

    // Control commands (DaemonCommands.cpp): each decoded command runs its `run`. A command
    // answered at once returns its reply or error; one that answersLater gets its answer to
    // call when the time comes (at once too, where it can).
    using Respond = std::function<void(nlohmann::json)>;
    template<typename Reply>
    struct Later {
        Respond respond;
        void operator()(const Reply& reply) const { respond(protocol::encode(reply)); }
        void fail(std::string_view message) const { respond(protocol::controlError(message)); }
    };
    template<typename Command>
    Effect perform(const Command& command, Respond respond);
    base::Result<protocol::StatusCommand::Reply> run(const protocol::StatusCommand&);
    void run(const protocol::StopCommand&, Later<protocol::Ack>);
    base::Result<nlohmann::json> run(const protocol::StateCommand&);
    void run(const protocol::WaitSettledCommand&, Later<protocol::SequenceReply>);
    void run(const protocol::LaunchCommand&, Later<protocol::LaunchReply>);
    base::Result<protocol::ApplicationChangeReply> run(const protocol::ActivateCommand&);
    base::Result<protocol::ApplicationChangeReply> run(const protocol::HideCommand&);
    base::Result<protocol::ApplicationChangeReply> run(const protocol::QuitCommand&);
    base::Result<protocol::KeyCommand::Reply> run(const protocol::KeyCommand&);
    base::Result<protocol::FlagsReply> run(const protocol::HoldCommand&);
    base::Result<protocol::FlagsReply> run(const protocol::ReleaseCommand&);
    void run(const protocol::TouchCommand&, Later<protocol::ViewReply>);
    void run(const protocol::PressAndHoldCommand&, Later<protocol::ViewReply>);
    template<typename Touch>
    void touchView(const Touch& command, double holdFor, Later<protocol::ViewReply> answer);
    base::Result<protocol::ProcessId> findApplication(const protocol::Name& name);
    base::Result<std::pair<protocol::ProcessId, protocol::ViewId>> findView(const std::string& wanted, std::optional<double>& x);

    // Settle rounds (DaemonSettle.cpp).
    void waitUntilSettled(Respond answer);
    void settleRound();
    void settledBy(protocol::ProcessId pid, std::uint64_t round);

    // The session: login, the Control Strip's restart, power-off (DaemonSession.cpp).
    void run(const protocol::LoginCommand&, Later<protocol::LoginReply>);
    void run(const protocol::RestartControlStripCommand&, Later<protocol::ProcessReply>);
    void run(const protocol::PowerOffCommand&, Later<protocol::Ack>);
    Effect answerSessionWaiters();
    void powerOff();

    // Requests that wait for a person: alerts and open panels (DaemonWaiting.cpp).
    // The effect of a request held for a person, or nullopt for one that is not.
    std::optional<Effect> holdForPerson(ClientConnection& client, const protocol::Envelope& request);
    base::Result<protocol::ProcessReply> run(const protocol::AnswerCommand&);
    base::Result<protocol::PanelReply> run(const protocol::ChooseCommand&);
    base::Result<protocol::PanelReply> run(const protocol::CancelPanelCommand&);
    base::Result<protocol::PanelReply> answerPanel(std::optional<std::uint64_t> panel, std::optional<protocol::ProcessId> pid, protocol::OpenPanelReply chosen);
    bool waitsForPerson(protocol::ProcessId pid) const;
    void answerAlert(WaitingAlert alert, protocol::AlertReply reply);

    // Windows (DaemonWindows.cpp).
    base::Result<protocol::ViewReply> run(const protocol::ClickCommand&);
    base::Result<protocol::WindowKeyCommand::Reply> run(const protocol::WindowKeyCommand&);
    base::Result<protocol::ViewReply> run(const protocol::DragCommand&);
    base::Result<std::pair<protocol::ProcessId, protocol::ViewId>> findWindowView(const std::optional<protocol::Name>& view, std::optional<protocol::ViewId> viewId, std::optional<protocol::ProcessId> pid, std::optional<double>& x);

    boost::asio::io_context& m_context;
    Options m_options;
    std::shared_ptr<platform::RunLoop> m_loop;
    // The loop's implementation, which the loop owns.
    DaemonRunLoop* m_driver { nullptr };
    // Before the children, whose output it takes: it goes after them.
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<ChildProcesses> m_children;
    std::unique_ptr<System> m_system;
    std::unique_ptr<PreferencesWatcher> m_preferences;
    std::unique_ptr<Display> m_display;
    boost::asio::local::stream_protocol::acceptor m_acceptor;
    boost::asio::steady_timer m_acceptPause;
    // Kept open to be given up when descriptors run out (see shedWaitingClient).
    int m_reserveDescriptor { -1 };
    boost::asio::signal_set m_stopSignals;
    std::map<std::uint64_t, std::shared_ptr<ClientConnection>> m_clients;
    std::shared_ptr<ClientConnection::QueuedTotal> m_queuedTotal { std::make_shared<ClientConnection::QueuedTotal>() };
    std::map<protocol::ProcessId, std::weak_ptr<ClientConnection>> m_processClients;
    std::uint64_t m_nextClient { 1 };
    std::uint64_t m_sequence { 1 };
    std::uint64_t m_announcedSequence { 0 };
    bool m_stopping { false };

    // The Control Strip process of now, and every tray identifier it received since it started.
    std::optional<protocol::ProcessId> m_controlStripPid;
    std::vector<std::string> m_controlStripRecord;
    // restart-control-strip: answered once a Control Strip other than the old one runs.
    std::vector<std::pair<protocol::ProcessId, Later<protocol::ProcessReply>>> m_stripWaiters;

    std::vector<Later<protocol::Ack>> m_powerOffWaiters;
    // login: answered once the applications asked to quit have gone and the items launched.
    struct Login {
        std::set<protocol::ProcessId> leaving;
        Later<protocol::LoginReply> answer;
    };
    std::vector<Login> m_logins;
    std::vector<WaitingAlert> m_alerts;
    std::uint64_t m_nextAlert { 1 };
    std::vector<WaitingPanel> m_panels;
    std::uint64_t m_nextPanel { 1 };

    // wait-settled: the round out, the processes that still owe their answer, and who waits.
    std::uint64_t m_settleRound { 0 };
    std::uint64_t m_settleRoundsLeft { 0 };
    std::uint64_t m_handledAtRoundStart { 0 };
    std::uint64_t m_handled { 0 };
    std::set<protocol::ProcessId> m_settlePending;
    // A waiter came while a round was out: one more round follows.
    bool m_settleAgain { false };
    // Connected processes that let a round pass unanswered: not waited for until they answer.
    std::set<protocol::ProcessId> m_silent;
    // Bounds the round out; one for every round, so rounds leave no timers behind.
    std::optional<platform::TimerId> m_settleTimer;
    std::vector<std::function<void(nlohmann::json)>> m_settleWaiters;
};

} // namespace desktop
