#include "desktop/cli/DemoRoot.h"
#include "platform/foundation/Paths.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/ControlMessages.h"
#include "protocol/Envelope.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* usage = R"(usage: desktop-sim [--root DIR] VERB [ARGUMENTS]
  start [--port N] [--no-display]   start the desktop (a demo root when DIR is empty)
        [--backend simulated|x11] [--x-display :N]   applications simulated, or an X server's
  demo-root [--vantory APP]         put the demo applications (and a copy of APP) into DIR
  stop | status
  launch APP | activate APP | hide APP | quit APP
  login | restart-control-strip | power-off
  key COMBO | hold MODIFIERS | release
  touch VIEW [--modifiers M] [--phase P] | press-and-hold VIEW [--seconds S]
  answer BUTTON [--suppressed]
  click VIEW [--pid P] [--x X] [--y Y] | window-key COMBO
  drag VIEW PATH... [--pid P] [--row R] [--on] [--perform]
  choose PATH... [--panel N | --pid P] | cancel-panel [--panel N | --pid P]
  state | wait-settled
)";

struct Failure {
    std::string message;
    int status { 1 };
};

[[noreturn]] void fail(const std::string& message, int status = 1)
{
    throw Failure { message, status };
}

struct Options {
    std::string root;
    std::string socket;
    std::string verb;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> flags;
    double timeout { 60 };
};

std::string programDirectory()
{
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// A connection to the daemon as a control client.
class Client {
public:
    Client(const std::string& socketPath, double timeout) : m_timeout(timeout)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (socketPath.size() >= sizeof address.sun_path)
            fail("the socket's path is too long: " + socketPath);
        std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
        m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_descriptor < 0 || ::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail("no desktop runs (nothing listens on " + socketPath + ")");
        protocol::HelloRequest hello;
        hello.role = protocol::HelloRequest::controlRole;
        exchange(protocol::toText(protocol::Envelope::request(hello, 0)), 0);
    }
    ~Client()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    nlohmann::json command(const nlohmann::json& command)
    {
        auto id = m_next++;
        return exchange(protocol::toText(protocol::Envelope::request(protocol::ControlCommandRequest::name, id, command)), id);
    }

    // Waits until the daemon has closed the connection.
    void waitForClose()
    {
        while (readSome()) { }
    }

private:
    nlohmann::json exchange(const std::string& text, protocol::RequestId id)
    {
        std::string line = text + "\n";
        for (std::size_t sent = 0; sent < line.size();) {
            auto count = ::send(m_descriptor, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                fail("the desktop went away");
            sent += static_cast<std::size_t>(count);
        }
        while (true) {
            auto end = m_incoming.find('\n');
            if (end != std::string::npos) {
                auto envelope = protocol::envelopeFromText(std::string_view(m_incoming).substr(0, end));
                m_incoming.erase(0, end + 1);
                if (!envelope)
                    fail("the desktop answered garbage");
                if (envelope->id != id)
                    continue;
                if (envelope->kind == protocol::Envelope::Kind::Error)
                    fail(envelope->message);
                return envelope->body;
            }
            if (!readSome())
                fail("the desktop went away");
        }
    }

    bool readSome()
    {
        pollfd wanted { m_descriptor, POLLIN, 0 };
        int ready = ::poll(&wanted, 1, static_cast<int>(m_timeout * 1000));
        if (ready == 0)
            fail("the desktop did not answer within " + std::to_string(static_cast<int>(m_timeout)) + " s");
        char buffer[64 * 1024];
        auto count = ::read(m_descriptor, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        m_incoming.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    int m_descriptor { -1 };
    double m_timeout;
    std::string m_incoming;
    protocol::RequestId m_next { 1 };
};

void waitForExit(pid_t pid, double timeout)
{
    int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        return;
    pollfd wanted { descriptor, POLLIN, 0 };
    ::poll(&wanted, 1, static_cast<int>(timeout * 1000));
    ::close(descriptor);
}

bool isEmptyFolder(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return true;
    return fs::is_directory(path, error) && fs::directory_iterator(path, error) == fs::directory_iterator();
}

int start(const Options& options)
{
    try {
        Client running(options.socket, 5);
        fail("a desktop already runs on " + options.root);
    } catch (const Failure& failure) {
        if (failure.message.starts_with("a desktop"))
            throw;
    }
    auto directory = programDirectory();
    if (isEmptyFolder(options.root)) {
        if (auto made = desktop::makeDemoRoot(options.root, (fs::path(directory) / "../Vantory.app").lexically_normal().string()); !made)
            fail(made.error().message);
    }
    std::error_code error;
    fs::create_directories(fs::path(options.root) / "var/log", error);
    auto log = (fs::path(options.root) / "var/log/desktop.log").string();

    std::vector<std::string> arguments { (fs::path(directory) / "desktop-daemon").string(), "--root", options.root,
        "--simapp", (fs::path(directory) / "simapp").string() };
    if (!options.socket.empty())
        arguments.insert(arguments.end(), { "--socket", options.socket });
    if (options.flags.contains("port"))
        arguments.insert(arguments.end(), { "--port", options.flags.at("port") });
    if (options.flags.contains("no-display"))
        arguments.push_back("--no-display");
    if (options.flags.contains("power-off-time-limit"))
        arguments.insert(arguments.end(), { "--power-off-time-limit", options.flags.at("power-off-time-limit") });
    if (options.flags.contains("backend")) {
        const auto& backend = options.flags.at("backend");
        if (backend != "simulated" && backend != "x11")
            fail("unknown backend " + backend + " (simulated or x11)", 2);
        arguments.insert(arguments.end(), { "--backend", backend });
    }
    if (options.flags.contains("x-display"))
        arguments.insert(arguments.end(), { "--x-display", options.flags.at("x-display") });
    // An installation carries the display's page beside bin/; a build tree has the daemon
    // point at the sources.
    auto installedAssets = (fs::path(directory) / "../share/vantory/display").lexically_normal();
    if (const char* assets = std::getenv("VANTORY_DISPLAY_ASSETS"))
        arguments.insert(arguments.end(), { "--assets", assets });
    else if (fs::is_directory(installedAssets, error))
        arguments.insert(arguments.end(), { "--assets", installedAssets.string() });

    int ready[2];
    if (::pipe(ready) != 0)
        fail("cannot start the desktop");
    arguments.insert(arguments.end(), { "--ready-fd", std::to_string(ready[1]) });
    pid_t pid = ::fork();
    if (pid < 0)
        fail("cannot start the desktop");
    if (pid == 0) {
        ::close(ready[0]);
        ::setsid();
        int null = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string line;
    pollfd wanted { ready[0], POLLIN, 0 };
    while (::poll(&wanted, 1, 20000) > 0) {
        char buffer[512];
        auto count = ::read(ready[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(count));
        if (line.find('\n') != std::string::npos)
            break;
    }
    ::close(ready[0]);
    if (auto end = line.find('\n'); end != std::string::npos)
        line.erase(end);
    if (line.starts_with("error "))
        fail(line.substr(6));
    if (!line.starts_with("ok"))
        fail("the desktop did not start (see " + log + ")");
    auto address = line.size() > 3 ? line.substr(3) : std::string();
    std::cout << (address.empty() ? "desktop started on " + options.root + " (no display)" : address) << "\n";
    return 0;
}

nlohmann::json commandFor(const Options& options)
{
    using namespace protocol::ControlVerb;
    const auto& verb = options.verb;
    nlohmann::json command { { "verb", verb } };
    auto needs = [&](std::size_t count, const char* what) {
        if (options.arguments.size() != count)
            fail(verb + " needs " + what, 2);
    };
    if (verb == launch || verb == activate || verb == hide || verb == quit) {
        needs(1, "an application");
        command["app"] = options.arguments[0];
    } else if (verb == key) {
        needs(1, "a key combination, as in cmd+shift+space");
        if (auto combination = protocol::parseKeyCombination(options.arguments[0]); !combination)
            fail(combination.error().message, 2);
        command["combo"] = options.arguments[0];
    } else if (verb == hold) {
        needs(1, "modifiers, as in shift+option");
        if (auto flags = protocol::parseModifiers(options.arguments[0]); !flags)
            fail(flags.error().message, 2);
        command["modifiers"] = options.arguments[0];
    } else if (verb == touch || verb == pressAndHold) {
        needs(1, "a view");
        command["view"] = options.arguments[0];
        if (options.flags.contains("modifiers"))
            command["modifiers"] = options.flags.at("modifiers");
        if (options.flags.contains("phase"))
            command["phase"] = options.flags.at("phase");
        if (options.flags.contains("seconds"))
            command["seconds"] = std::stod(options.flags.at("seconds"));
    } else if (verb == answer) {
        needs(1, "a button (its index or title)");
        command["button"] = options.arguments[0];
        if (options.flags.contains("suppressed"))
            command["suppressed"] = true;
    } else if (verb == click || verb == drag) {
        if (options.arguments.empty() || (verb == click && options.arguments.size() != 1))
            fail(verb + (verb == click ? " needs a view" : " needs a view and the paths dragged"), 2);
        // A number with --pid names the view exactly; anything else by its title.
        if (options.flags.contains("pid")) {
            command["pid"] = std::stoll(options.flags.at("pid"));
            command["viewId"] = std::stoull(options.arguments[0]);
        }
        command["view"] = options.arguments[0];
        for (const char* axis : { "x", "y" }) {
            if (options.flags.contains(axis))
                command[axis] = std::stod(options.flags.at(axis));
        }
        if (verb == drag) {
            if (options.arguments.size() < 2)
                fail("drag needs a view and the paths dragged", 2);
            command["urls"] = std::vector<std::string>(options.arguments.begin() + 1, options.arguments.end());
            if (options.flags.contains("row"))
                command["row"] = std::stoll(options.flags.at("row"));
            command["dropOperation"] = options.flags.contains("on") ? 0 : 1;
            command["perform"] = options.flags.contains("perform");
        }
    } else if (verb == windowKey) {
        needs(1, "a key combination, as in escape or cmd+w");
        if (auto combination = protocol::parseKeyCombination(options.arguments[0]); !combination)
            fail(combination.error().message, 2);
        command["combo"] = options.arguments[0];
    } else if (verb == choose || verb == cancelPanel) {
        if (verb == choose && options.arguments.empty())
            fail("choose needs at least one path", 2);
        if (verb == cancelPanel)
            needs(0, "no arguments");
        if (verb == choose) {
            std::vector<std::string> paths;
            for (const auto& path : options.arguments)
                paths.push_back(fs::absolute(path).lexically_normal().string());
            command["paths"] = paths;
        }
        if (options.flags.contains("panel"))
            command["panel"] = std::stoull(options.flags.at("panel"));
        if (options.flags.contains("pid"))
            command["pid"] = std::stoll(options.flags.at("pid"));
    } else {
        needs(0, "no arguments");
    }
    if (auto checked = protocol::checkControlCommand(command); !checked)
        fail(checked.error().message, 2);
    return command;
}

Options parse(int argc, char** argv)
{
    Options options;
    static const std::set<std::string> valued { "root", "socket", "port", "modifiers", "phase", "seconds", "timeout", "power-off-time-limit", "pid", "x", "y", "row", "panel", "vantory", "backend", "x-display" };
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            std::cout << usage;
            std::exit(0);
        }
        if (argument.starts_with("--")) {
            auto name = argument.substr(2);
            if (valued.contains(name)) {
                if (index + 1 >= argc)
                    fail(argument + " needs a value", 2);
                options.flags[name] = argv[++index];
            } else if (name == "no-display" || name == "suppressed" || name == "on" || name == "perform") {
                options.flags[name] = "";
            } else {
                fail("unknown option " + argument, 2);
            }
        } else if (options.verb.empty()) {
            options.verb = argument;
        } else {
            options.arguments.push_back(argument);
        }
    }
    if (options.verb.empty())
        fail("no verb given\n" + std::string(usage), 2);
    options.root = options.flags.contains("root") ? options.flags.at("root") : platform::rootPath();
    options.root = fs::absolute(options.root).lexically_normal().string();
    if (options.flags.contains("socket"))
        options.socket = options.flags.at("socket");
    else if (const char* socket = std::getenv(protocol::Environment::socket); socket && *socket && !options.flags.contains("root"))
        options.socket = socket;
    else
        options.socket = (fs::path(options.root) / protocol::socketFolder / protocol::socketName).string();
    if (options.flags.contains("timeout"))
        options.timeout = std::stod(options.flags.at("timeout"));
    return options;
}

int run(int argc, char** argv)
{
    auto options = parse(argc, argv);
    if (options.verb == "start")
        return start(options);
    if (options.verb == "demo-root") {
        // The same root that `start` makes in an empty folder, made (or made again) on its own.
        auto vantory = options.flags.contains("vantory") ? fs::absolute(options.flags.at("vantory")).string() : std::string();
        if (!vantory.empty() && !fs::is_directory(vantory))
            fail("no application at " + vantory);
        if (auto made = desktop::makeDemoRoot(options.root, vantory); !made)
            fail(made.error().message);
        return 0;
    }
    if (options.verb == "stop") {
        Client client(options.socket, options.timeout);
        auto status = client.command({ { "verb", "status" } });
        client.command({ { "verb", "stop" } });
        client.waitForClose();
        waitForExit(status.value("pid", 0), 10);
        return 0;
    }
    auto command = commandFor(options);
    Client client(options.socket, options.timeout);
    auto answer = client.command(command);
    if (protocol::isControlError(answer))
        fail(answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump());
    if (options.verb == "state")
        std::cout << answer.dump(2) << "\n";
    else
        std::cout << answer.dump() << "\n";
    return 0;
}

}

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::cerr << "desktop-sim: " << failure.message << "\n";
        return failure.status;
    } catch (const std::exception& exception) {
        std::cerr << "desktop-sim: " << exception.what() << "\n";
        return 2;
    }
}
