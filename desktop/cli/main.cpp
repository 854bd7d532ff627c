/*
 * A command line client for the desktop daemon: it starts the daemon, sends it one command per run
 * and prints the answer as JSON, or reads its log file directly. Control goes from main to run,
 * which has parse check the command line against the option and verb tables and then picks the
 * path. Most verbs are turned into JSON by commandFor and sent over a Client connection; start,
 * log, demo-root and help are handled here. Errors travel as a thrown Failure up to main, which
 * prints the message and returns its status.
 */
#include "base/ExecArguments.h"
#include "base/ProcessEnd.h"
#include "base/UnixSocket.h"
#include "desktop/cli/DemoRoot.h"
#include "platform/foundation/Paths.h"
#include "protocol/ConnectionMessages.h"
#include "protocol/ControlMessages.h"
#include "protocol/Envelope.h"
#include "protocol/ViewTree.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Not derived from std::exception, so main catches it separately and takes the exit status from
// it.
struct Failure {
    std::string message;
    int status { 1 };
};

// Throws instead of exiting, so the stack unwinds and an open Client closes its socket on the way
// to main.
[[noreturn]] void fail(const std::string& message, int status = 1)
{
    throw Failure { message, status };
}

// A command line that makes no sense.
[[noreturn]] void usageError(const std::string& message)
{
    // Status 2 keeps a mistyped command apart from status 1, which a script can take as the
    // desktop's refusal or absence.
    fail(message, 2);
}

// ---- the options and verbs, with what each takes ----

struct OptionSpec {
    // Without the leading dashes, the form in which parse stores it and Options::has looks it up.
    const char* name;
    // What the option's value is, for --help; empty for a switch.
    const char* value;
    // Starts with the verbs the option belongs to, but this is text for the reader; what parse
    // enforces is the option list in each VerbSpec.
    const char* help;
};

// One table serves both the help text and parsing, so the two cannot disagree about which options
// exist. Whether `value` is empty also decides if parse consumes the next argument.
const std::vector<OptionSpec>& optionSpecs()
{
    static const std::vector<OptionSpec> options {
        { "root", "DIR", "the simulated root (default $VANTORY_ROOT, else ~/.local/share/vantory/root)" },
        { "socket", "PATH", "the daemon's socket (default ROOT/var/run/desktop/desktop.sock)" },
        { "timeout", "S", "how long to wait for any answer, 0 < S <= 86400 (default 60)" },
        { "port", "N", "start: the display's port, 0-65535 (0, the default: any free port)" },
        { "no-display", "", "start: no display page" },
        { "power-off-time-limit", "S", "start: how long applications may take to quit, 0-3600 s (default 5)" },
        { "system-version", "X.Y[.Z]", "start: the system version processes are told (default 12.6)" },
        { "backend", "B", "start: whose applications: simulated (the default), or x11, an X server's clients" },
        { "x-display", ":N", "start --backend x11: the X display (default $DISPLAY)" },
        { "vantory", "APP", "demo-root: a Vantory.app to copy into the root" },
        { "pretty", "", "state: indented over several lines" },
        { "follow", "", "log: keep printing what is added" },
        { "modifiers", "M", "touch, press-and-hold: modifiers held for that touch only (shift+option)" },
        { "phase", "P", "touch: only this phase: began, moved, ended or cancelled" },
        { "x", "X", "touch, press-and-hold, click: points from the view's left edge (picks a segment)" },
        { "y", "Y", "click: points from the view's top edge" },
        { "segment", "N", "touch, press-and-hold, click: the segment with this index (0 first) of the segmented control named" },
        { "seconds", "S", "press-and-hold: how long, 0-3600 (default 1)" },
        { "suppressed", "", "answer: with the suppression checkbox ticked" },
        { "pid", "P", "click, drag: the view is its id in this process; choose, cancel-panel: this process's panel" },
        { "row", "R", "drag: over this row (-1: the whole table)" },
        { "on", "", "drag: on the row rather than above it" },
        { "perform", "", "drag: drop" },
        { "panel", "N", "choose, cancel-panel: the panel with this id" },
    };
    return options;
}

// The pointer leads into the static table and stays valid for the rest of the run; null means that
// there is no such option.
const OptionSpec* optionNamed(const std::string& name)
{
    for (const auto& option : optionSpecs()) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

// The argument counts here are what lets commandFor use arguments[0] without a test: parse has
// refused the command line if fewer than `minimum` were given.
struct VerbSpec {
    const char* name;
    const char* arguments;
    std::size_t minimum;
    // SIZE_MAX: any number.
    std::size_t maximum;
    // Options of this verb beyond the global ones. Each name must also be in optionSpecs, because
    // usage() dereferences what optionNamed returns for it.
    std::vector<const char*> options;
    const char* answer;
};

constexpr auto many = std::numeric_limits<std::size_t>::max();

// A verb has to be listed here to get past parse. Apart from those that run handles itself, its
// name is sent to the daemon unchanged, so it must be spelled as the protocol spells it.
const std::vector<VerbSpec>& verbSpecs()
{
    static const std::vector<VerbSpec> verbs {
        { "start", "", 0, 0, { "port", "no-display", "power-off-time-limit", "system-version", "backend", "x-display" }, "starts the desktop (a demo root when DIR is empty); prints the display's address" },
        { "demo-root", "", 0, 0, { "vantory" }, "puts the demo applications into DIR; prints nothing" },
        { "stop", "", 0, 0, {}, "ends every application, then the desktop; prints nothing" },
        { "status", "", 0, 0, {}, "pid, root, socket, display, sequence" },
        { "log", "", 0, 0, { "follow" }, "the desktop's log, one line per event" },
        { "launch", "APP", 1, 1, {}, "pid, once it has finished launching or ended" },
        { "activate", "APP", 1, 1, {}, "pid, changed" },
        { "hide", "APP", 1, 1, {}, "pid, changed" },
        { "quit", "APP", 1, 1, {}, "pid, changed" },
        { "login", "", 0, 0, {}, "launched" },
        { "restart-control-strip", "", 0, 0, {}, "pid" },
        { "power-off", "", 0, 0, {}, "{}" },
        { "key", "COMBO", 1, 1, {}, "matched" },
        { "hold", "MODIFIERS", 1, 1, {}, "flags" },
        { "release", "", 0, 0, {}, "flags" },
        { "touch", "VIEW", 1, 1, { "modifiers", "phase", "x", "segment" }, "pid, view" },
        { "press-and-hold", "VIEW", 1, 1, { "modifiers", "seconds", "x", "segment" }, "pid, view" },
        { "answer", "BUTTON", 1, 1, { "suppressed" }, "pid" },
        { "click", "VIEW", 1, 1, { "pid", "x", "y", "segment" }, "pid, view" },
        { "window-key", "COMBO", 1, 1, {}, "sent" },
        { "drag", "VIEW PATH...", 2, many, { "pid", "row", "on", "perform" }, "pid, view" },
        { "choose", "PATH...", 1, many, { "panel", "pid" }, "pid, urls" },
        { "cancel-panel", "", 0, 0, { "panel", "pid" }, "pid" },
        { "state", "", 0, 0, { "pretty" }, "the whole system" },
        { "wait-settled", "", 0, 0, {}, "sequence" },
        { "help", "", 0, 0, {}, "this text" },
    };
    return verbs;
}

const VerbSpec* verbNamed(const std::string& name)
{
    for (const auto& verb : verbSpecs()) {
        if (name == verb.name)
            return &verb;
    }
    return nullptr;
}

// These are accepted with whichever verb is given and are therefore not repeated in the verbs' own
// lists.
bool isGlobalOption(const std::string& name)
{
    return name == "root" || name == "socket" || name == "timeout";
}

std::string usage()
{
    std::string text = "usage: desktop-sim [--root DIR] [--socket PATH] [--timeout S] VERB [ARGUMENTS] [OPTIONS]\n"
                       "       desktop-sim --help | --version\n\nverbs (and what each prints on success):\n";
    for (const auto& verb : verbSpecs()) {
        std::string line = "  " + std::string(verb.name);
        if (*verb.arguments)
            line += " " + std::string(verb.arguments);
        for (const char* name : verb.options) {
            const auto* option = optionNamed(name);
            line += " [--" + std::string(name) + (*option->value ? " " + std::string(option->value) : std::string()) + "]";
        }
        // Aligns the answers in one column. A short line such as "  stop" is padded to 40
        // characters; one of 40 or more ends there, and its answer goes on a new line behind 40
        // spaces.
        if (line.size() < 40)
            line.resize(40, ' ');
        else
            line += "\n" + std::string(40, ' ');
        text += line + "  " + verb.answer + "\n";
    }
    text += "\noptions:\n";
    for (const auto& option : optionSpecs()) {
        std::string line = "  --" + std::string(option.name) + (*option.value ? " " + std::string(option.value) : std::string());
        // The larger of the two sizes, so a long option is never cut off; resizing to 30 alone
        // would truncate it.
        line.resize(std::max<std::size_t>(line.size(), 30), ' ');
        text += line + "  " + option.help + "\n";
    }
    text += "\nAnswers are one line of JSON on stdout. An error is one line on stderr: exit status 1\n"
            "when the desktop refused or is not there, 2 for a command line that makes no sense.\n";
    return text;
}

// ---- values, checked where they are read ----

std::int64_t integerOption(const std::string& option, const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    // Stops at the first character that does not belong to the number, so the end is compared with
    // the end of the text: "80a" yields 80 but is refused. A minus sign is read, a plus sign or a
    // leading space is not, and a value too large for 64 bits sets the error.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        usageError("--" + option + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

// Reads like integerOption but takes fractions and exponents, so "1e3" is 1000. With lowIncluded
// false the lower bound itself is refused, as --timeout needs for 0.
double numberOption(const std::string& option, const std::string& text, double low, double high, bool lowIncluded = true)
{
    double value = 0;
    // The conversion also understands "inf" and "nan", which is why the value is tested for being
    // finite.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool fits = !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value)
        && (lowIncluded ? value >= low : value > low) && value <= high;
    if (!fits) {
        // A stream prints the bounds briefly, 0 as "0", where std::to_string would give
        // "0.000000".
        std::ostringstream range;
        if (lowIncluded)
            range << "from " << low << " to " << high;
        else
            range << "above " << low << " and at most " << high;
        usageError("--" + option + " takes a number " + range.str() + ", not \"" + text + "\"");
    }
    return value;
}

// "12.6" or "10.15.7": two or three whole numbers.
std::string systemVersionOption(const std::string& text)
{
    std::vector<std::int64_t> parts;
    std::size_t begin = 0;
    // Splits at the dots; a part that is not a number from 0 to 999 is recorded as -1. Because
    // `begin` may equal the size, "12." gets an empty second part and is refused rather than read
    // as "12". Four parts are already too many, so the loop stops there.
    while (begin <= text.size() && parts.size() < 4) {
        auto dot = text.find('.', begin);
        auto part = text.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin);
        std::int64_t value = -1;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || value < 0 || value > 999)
            parts.push_back(-1);
        else
            parts.push_back(value);
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    // The size is tested first, which makes parts[0] valid to read. "10.15.7" gives 10, 15 and 7
    // and passes; "9.1" fails on its major version.
    bool fits = (parts.size() == 2 || parts.size() == 3) && std::none_of(parts.begin(), parts.end(), [](std::int64_t part) { return part < 0; })
        && parts[0] >= 10;
    if (!fits)
        usageError("--system-version takes a version such as 12.6 or 10.15.7 (major 10 or later), not \"" + text + "\"");
    return text;
}

// The checked command line as parse returns it: root and socket are filled in even when they were
// not given.
struct Options {
    std::string root;
    std::string socket;
    std::string verb;
    std::vector<std::string> arguments;
    // Keyed by name without dashes. A switch is stored with an empty string, so its presence is
    // what counts, not its value.
    std::map<std::string, std::string> flags;
    double timeout { 60 };
    bool has(const char* name) const { return flags.contains(name); }
    // Throws when the option was not given, so ask has() first.
    const std::string& flag(const char* name) const { return flags.at(name); }
};

// Follows the kernel's link to the running executable, so the daemon and simapp beside it are
// found whatever the working directory or PATH. If the link cannot be read, the current directory
// is used.
std::string programDirectory()
{
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : self.parent_path().string();
}

// A connection to the daemon as a control client.
class Client {
public:
    // Connects and introduces itself before it returns, so a Client that exists has had its hello
    // answered. The timeout is in seconds and applies to each single wait for data.
    Client(const std::string& socketPath, double timeout)
        : m_timeout(timeout)
    {
        auto descriptor = base::connectUnixSocket(socketPath);
        if (!descriptor)
            fail("no desktop runs (" + descriptor.error().message + ")");
        m_descriptor = *descriptor;
        // The hello has id 0 and commands count up from 1, so their answers cannot be mistaken for
        // each other.
        protocol::HelloRequest hello;
        hello.role = protocol::HelloRequest::controlRole;
        exchange(protocol::toText(protocol::Envelope::request(hello, 0)), 0);
    }
    ~Client()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Returns the body of the answer. An error envelope has become a Failure by then, but an error
    // described inside a normal body is passed through, and the caller tests for it with
    // isControlError.
    nlohmann::json command(const nlohmann::json& command)
    {
        auto id = m_next++;
        return exchange(protocol::toText(protocol::Envelope::request(protocol::ControlCommandRequest::name, id, command)), id);
    }

    // Waits until the daemon has closed the connection.
    void waitForClose()
    {
        // Whatever still arrives is read and ignored. The timeout starts anew with each read, and
        // running into it throws rather than ending the loop.
        while (readSome()) { }
    }

private:
    // One message is one line of text. Sends the request and then blocks until the line with the
    // same id arrives; the connection closing before that is a failure.
    nlohmann::json exchange(const std::string& text, protocol::RequestId id)
    {
        if (!base::sendAll(m_descriptor, text + "\n"))
            fail("the desktop went away");
        while (true) {
            // A read may bring half a line or several lines. What is left over stays in m_incoming
            // and is looked at first, here or in the next exchange.
            auto end = m_incoming.find('\n');
            if (end != std::string::npos) {
                // Parsed before the erase, as the view points into the buffer that the erase
                // shifts.
                auto envelope = protocol::envelopeFromText(std::string_view(m_incoming).substr(0, end));
                m_incoming.erase(0, end + 1);
                if (!envelope)
                    fail("the desktop answered garbage");
                // A message with another id does not answer this request; it is dropped and the
                // loop goes on.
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

    // Appends one read's worth to m_incoming. False means that the connection has ended or the
    // read failed, while a wait that runs out of time throws, so callers need not tell the two
    // apart.
    bool readSome()
    {
        pollfd wanted { m_descriptor, POLLIN, 0 };
        // Rounded up because 0 would make poll return at once: a timeout of 0.0004 s becomes 1 ms.
        // The greatest timeout parse allows, 86400 s, is 86,400,000 ms and fits an int.
        int ready = ::poll(&wanted, 1, static_cast<int>(std::ceil(m_timeout * 1000)));
        if (ready == 0) {
            std::ostringstream limit;
            limit << m_timeout;
            fail("the desktop did not answer within " + limit.str() + " s");
        }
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

// Waits for a process that need not be a child of this one, so waitpid is no option. It returns
// both when the process has gone and when the time is up, without telling which.
void waitForExit(pid_t pid, double timeout)
{
    // Zero and negative numbers address process groups in kill(), so they must not reach the loop
    // below. This also covers a status answer without a pid.
    if (pid <= 0)
        return;
    // A descriptor lets poll wake as soon as the process ends. Without one, the loop below probes
    // every 20 ms with signal 0, where EPERM still means that the process exists.
    int descriptor = base::processEndDescriptor(pid);
    if (descriptor >= 0) {
        pollfd wanted { descriptor, POLLIN, 0 };
        ::poll(&wanted, 1, static_cast<int>(timeout * 1000));
        ::close(descriptor);
        return;
    }
    // A kernel without pidfd_open: look until the process has gone.
    for (double waited = 0; waited < timeout && (::kill(pid, 0) == 0 || errno == EPERM); waited += 0.02)
        ::usleep(20'000);
}

// A path that does not exist counts as empty, so start fills a new root as it does a bare folder.
// A path that is not a folder does not.
bool isEmptyFolder(const std::string& path)
{
    std::error_code error;
    if (!fs::exists(path, error))
        return true;
    return fs::is_directory(path, error) && fs::directory_iterator(path, error) == fs::directory_iterator();
}

// Launches the daemon in the background and returns once it has reported over a pipe that it is
// ready or has failed. Nothing is started when a desktop already answers on the same socket.
int start(const Options& options)
{
    try {
        // The probe connects with its own limit of 5 s, not with --timeout.
        Client running(options.socket, 5);
        fail("a desktop already runs on " + options.root);
    } catch (const Failure& failure) {
        // The failure thrown just above lands in this handler too and is told apart by how its
        // message begins, so the two texts must be changed together. Other failures, such as a
        // refused connection, mean that no desktop answered, and the start goes on.
        if (failure.message.starts_with("a desktop"))
            throw;
    }
    auto directory = programDirectory();
    // A root that already has content is left as it is; demo-root is the way to renew the demo
    // applications in it.
    if (isEmptyFolder(options.root)) {
        if (auto made = desktop::makeDemoRoot(options.root, (fs::path(directory) / "../Vantory.app").lexically_normal().string()); !made)
            fail(made.error().message);
    }
    std::error_code error;
    fs::create_directories(fs::path(options.root) / "var/log", error);
    // The same place that logPath names for the log verb. The folder is made above, since opening
    // a file does not create it.
    auto log = (fs::path(options.root) / "var/log/desktop.log").string();

    std::vector<std::string> arguments { (fs::path(directory) / "desktop-daemon").string(), "--root", options.root,
        "--simapp", (fs::path(directory) / "simapp").string() };
    if (!options.socket.empty())
        arguments.insert(arguments.end(), { "--socket", options.socket });
    // Passed on only when given, so the daemon's own defaults hold otherwise. The values were
    // checked in parse.
    for (const char* valued : { "port", "power-off-time-limit", "system-version" }) {
        if (options.has(valued))
            arguments.insert(arguments.end(), { std::string("--") + valued, options.flag(valued) });
    }
    if (options.has("no-display"))
        arguments.push_back("--no-display");
    for (const char* valued : { "backend", "x-display" }) {
        if (options.has(valued))
            arguments.insert(arguments.end(), { std::string("--") + valued, options.flag(valued) });
    }
    arguments.insert(arguments.end(), { "--log", log });
    // An installation carries the display's page beside bin/; a build tree has the daemon
    // point at the sources.
    auto installedAssets = (fs::path(directory) / "../share/vantory/display").lexically_normal();
    // The environment variable wins over the installed folder. With neither, no --assets is
    // passed.
    if (const char* assets = std::getenv("VANTORY_DISPLAY_ASSETS"))
        arguments.insert(arguments.end(), { "--assets", assets });
    else if (fs::is_directory(installedAssets, error))
        arguments.insert(arguments.end(), { "--assets", installedAssets.string() });

    // The daemon inherits the write end, whose number it gets as --ready-fd, and reports one line
    // on it: "ok", perhaps with an address, or "error" with a message.
    int ready[2];
    if (::pipe(ready) != 0)
        fail("cannot start the desktop");
    arguments.insert(arguments.end(), { "--ready-fd", std::to_string(ready[1]) });
    // Built before the fork, so the child has little left to do but rearrange its descriptors and
    // call execv.
    auto argv = base::execArguments(arguments);
    pid_t pid = ::fork();
    if (pid < 0)
        fail("cannot start the desktop");
    // The child takes a session of its own, so it outlives the terminal and Ctrl-C does not reach
    // it. Its input is /dev/null and its output goes to the log. If execv fails, _exit ends it
    // without running the parent's cleanup or flushing its buffers a second time.
    if (pid == 0) {
        ::close(ready[0]);
        ::setsid();
        int null = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    std::string line;
    pollfd wanted { ready[0], POLLIN, 0 };
    // The parent has closed its copy of the write end, so a daemon that dies early shows up as end
    // of file instead of a long wait. Otherwise each wait lasts up to 20 s, and pieces are
    // collected until the line is complete.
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
    // Skips "ok" and the space after it. A bare "ok" has two characters and leaves the address
    // empty, which is reported as a desktop without a display.
    auto address = line.size() > 3 ? line.substr(3) : std::string();
    std::cout << (address.empty() ? "desktop started on " + options.root + " (no display)" : address) << "\n";
    return 0;
}

// Turns a parsed command line into the JSON that the daemon expects. Values are checked on the
// way, so a mistake ends with status 2 before a connection is made. It relies on parse for the
// number of arguments and for refusing options the verb does not take.
nlohmann::json commandFor(const Options& options)
{
    using namespace protocol::ControlVerb;
    const auto& verb = options.verb;
    const auto& arguments = options.arguments;
    // The doubled braces make an object with one member; a list of pairs that start with a string
    // is read as keys and values.
    nlohmann::json command { { "verb", verb } };
    if (verb == launch || verb == activate || verb == hide || verb == quit) {
        command["app"] = arguments[0];
    } else if (verb == key || verb == windowKey) {
        // Parsed just to find mistakes early; the text itself is sent, and the same holds for
        // modifiers and the phase.
        if (auto combination = protocol::parseKeyCombination(arguments[0]); !combination)
            usageError(combination.error().message);
        command["combo"] = arguments[0];
    } else if (verb == hold) {
        if (auto flags = protocol::parseModifiers(arguments[0]); !flags)
            usageError(flags.error().message);
        command["modifiers"] = arguments[0];
    } else if (verb == touch || verb == pressAndHold) {
        command["view"] = arguments[0];
        if (options.has("modifiers")) {
            if (auto flags = protocol::parseModifiers(options.flag("modifiers")); !flags)
                usageError("--modifiers: " + flags.error().message);
            command["modifiers"] = options.flag("modifiers");
        }
        if (options.has("phase")) {
            if (!protocol::touchPhaseNamed(options.flag("phase")))
                usageError("--phase takes began, moved, ended or cancelled, not \"" + options.flag("phase") + "\"");
            command["phase"] = options.flag("phase");
        }
        // Touch and press-and-hold share this branch. Since parse has refused the options that do
        // not belong, seconds can be present only for press-and-hold and phase only for touch.
        if (options.has("seconds"))
            command["seconds"] = numberOption("seconds", options.flag("seconds"), 0, 3600);
        if (options.has("x"))
            command["x"] = numberOption("x", options.flag("x"), -1e6, 1e6);
        if (options.has("segment"))
            command["segment"] = static_cast<std::uint64_t>(integerOption("segment", options.flag("segment"), 0, 1000));
    } else if (verb == answer) {
        command["button"] = arguments[0];
        if (options.has("suppressed"))
            command["suppressed"] = true;
    } else if (verb == click || verb == drag) {
        // With --pid the view is named exactly, by its id; otherwise by its title.
        if (options.has("pid")) {
            // Limited to what a pid_t can hold, and to 1 or more, as 0 and negative numbers name
            // no single process.
            command["pid"] = integerOption("pid", options.flag("pid"), 1, std::numeric_limits<pid_t>::max());
            // Read as unsigned, so a minus sign is refused. `click 42 --pid 1234` sends pid 1234
            // and viewId 42, along with the view as the text "42".
            std::uint64_t id = 0;
            const auto& text = arguments[0];
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
            if (text.empty() || error != std::errc() || end != text.data() + text.size())
                usageError("with --pid the view is its id, a whole number, not \"" + text + "\"");
            command["viewId"] = id;
        }
        command["view"] = arguments[0];
        // Both axes and the segment are for click; parse does not let them through for drag,
        // although the two verbs share this branch.
        for (const char* axis : { "x", "y" }) {
            if (options.has(axis))
                command[axis] = numberOption(axis, options.flag(axis), -1e6, 1e6);
        }
        if (options.has("segment"))
            command["segment"] = static_cast<std::uint64_t>(integerOption("segment", options.flag("segment"), 0, 1000));
        if (verb == drag) {
            std::vector<std::string> urls;
            // The first argument is the view and the rest are paths; the verb's minimum of 2
            // ensures that there is at least one. They are sent as typed, unlike those of choose.
            for (auto path = arguments.begin() + 1; path != arguments.end(); ++path) {
                if (path->empty())
                    usageError("drag: a path is empty");
                urls.push_back(*path);
            }
            command["urls"] = urls;
            if (options.has("row"))
                command["row"] = integerOption("row", options.flag("row"), -1, std::numeric_limits<std::int32_t>::max());
            // 0 drops on the row and 1 above it, so without --on the drop goes between rows. Both
            // this and `perform` are sent with each drag, given or not.
            command["dropOperation"] = options.has("on") ? 0 : 1;
            command["perform"] = options.has("perform");
        }
    } else if (verb == choose || verb == cancelPanel) {
        if (verb == choose) {
            std::vector<std::string> paths;
            for (const auto& path : arguments) {
                if (path.empty())
                    usageError("choose: a path is empty");
                // Made absolute against this process's working directory, which need not be the
                // daemon's.
                paths.push_back(fs::absolute(path).lexically_normal().string());
            }
            command["paths"] = paths;
        }
        if (options.has("panel"))
            command["panel"] = static_cast<std::uint64_t>(integerOption("panel", options.flag("panel"), 0, std::numeric_limits<std::int64_t>::max()));
        if (options.has("pid"))
            command["pid"] = integerOption("pid", options.flag("pid"), 1, std::numeric_limits<pid_t>::max());
    }
    // The whole command goes through the protocol's own check last, when all its members are in
    // place.
    if (auto checked = protocol::checkControlCommand(command); !checked)
        usageError(checked.error().message);
    return command;
}

// Collects the words first and judges them afterwards, because options may stand before the verb
// they belong to. It returns only if everything fits; otherwise it throws a usage error.
Options parse(int argc, char** argv)
{
    Options options;
    std::vector<std::string> given;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // Acts as soon as it is met, so help is printed even if a later word is wrong, while a
        // mistake before it is reported first.
        if (argument == "--help" || argument == "-h") {
            std::cout << usage();
            std::exit(0);
        }
        if (argument == "--version") {
            std::cout << "desktop-sim " << VANTORY_VERSION << "\n";
            std::exit(0);
        }
        // Only a double dash marks an option; a word such as "-1" standing alone is taken as the
        // verb or an argument.
        if (argument.starts_with("--")) {
            auto name = argument.substr(2);
            const auto* option = optionNamed(name);
            if (!option)
                usageError("unknown option " + argument + " (desktop-sim --help lists them)");
            if (options.flags.contains(name))
                usageError(argument + " is given twice");
            // The next word is taken whatever it looks like, which lets `--row -1` and `--x -5`
            // work.
            if (*option->value) {
                if (index + 1 >= argc)
                    usageError(argument + " needs a value (" + option->value + ")");
                options.flags[name] = argv[++index];
            } else {
                options.flags[name] = "";
            }
            given.push_back(name);
        } else if (options.verb.empty()) {
            options.verb = argument;
        } else {
            options.arguments.push_back(argument);
        }
    }
    if (options.verb.empty())
        usageError("no verb given (desktop-sim --help lists them)");
    const auto* verb = verbNamed(options.verb);
    if (!verb)
        usageError("unknown verb " + options.verb + " (desktop-sim --help lists them)");
    // By now the verb is known, so each option given can be held against its list.
    for (const auto& name : given) {
        bool allowed = isGlobalOption(name) || std::any_of(verb->options.begin(), verb->options.end(), [&](const char* own) { return name == own; });
        if (!allowed)
            usageError(options.verb + " takes no option --" + name);
    }
    const auto count = options.arguments.size();
    if (count < verb->minimum || count > verb->maximum) {
        std::string wanted = verb->maximum == 0 ? std::string("no arguments") : verb->arguments;
        if (options.verb == "key" || options.verb == "window-key")
            usageError(options.verb + " takes one key combination, its keys joined by +, as in cmd+shift+space (given " + std::to_string(count) + " arguments)");
        usageError(options.verb + " takes " + wanted + " (given " + std::to_string(count) + (count == 1 ? " argument)" : " arguments)"));
    }

    // Gives an absolute path without "." or ".." parts, so it means the same to the daemon as it
    // does here.
    auto folder = [](const char* name, const std::string& value) {
        if (value.empty())
            usageError("--" + std::string(name) + " needs a path, not an empty one");
        std::error_code error;
        auto absolute = fs::absolute(value, error);
        if (error)
            usageError("--" + std::string(name) + ": " + error.message());
        return absolute.lexically_normal().string();
    };
    options.root = folder("root", options.has("root") ? options.flag("root") : platform::rootPath());
    // An explicit --socket comes first. The environment's socket counts only without --root, since
    // naming a root picks a particular desktop and the variable may point to another. Otherwise
    // the socket lies under the root.
    if (options.has("socket"))
        options.socket = folder("socket", options.flag("socket"));
    else if (const char* socket = std::getenv(protocol::Environment::socket); socket && *socket && !options.has("root"))
        options.socket = socket;
    else
        options.socket = (fs::path(options.root) / protocol::socketFolder / protocol::socketName).string();
    // Zero is excluded here, as no answer could be expected in no time.
    if (options.has("timeout"))
        options.timeout = numberOption("timeout", options.flag("timeout"), 0, 86400, false);
    // Checked here, so that the daemon is never started with a value it cannot read.
    if (options.has("port"))
        integerOption("port", options.flag("port"), 0, 65535);
    if (options.has("power-off-time-limit"))
        numberOption("power-off-time-limit", options.flag("power-off-time-limit"), 0, 3600);
    if (options.has("backend") && options.flag("backend") != "simulated" && options.flag("backend") != "x11")
        usageError("--backend takes simulated or x11, not \"" + options.flag("backend") + "\"");
    if (options.has("system-version"))
        systemVersionOption(options.flag("system-version"));
    if (options.has("vantory") && options.flag("vantory").empty())
        usageError("--vantory needs a path, not an empty one");
    return options;
}

// ---- the log ----

std::string logPath(const Options& options)
{
    return (fs::path(options.root) / "var/log/desktop.log").string();
}

// Copies what the file holds from `offset` on to stdout; returns the new offset.
std::uintmax_t copyFrom(const std::string& path, std::uintmax_t offset)
{
    // A missing file, or a symbolic link in its place, returns the offset unchanged, so a follower
    // can simply try again later.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return offset;
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return offset;
    }
    // A file shorter than what was read of it has been replaced: read the new one whole.
    if (static_cast<std::uintmax_t>(status.st_size) < offset)
        offset = 0;
    ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET);
    char buffer[64 * 1024];
    ssize_t count;
    // The offset moves by what was really read, not by the size seen above, so lines added during
    // the copy are neither lost nor printed twice.
    while ((count = ::read(descriptor, buffer, sizeof buffer)) > 0) {
        std::cout.write(buffer, count);
        offset += static_cast<std::uintmax_t>(count);
    }
    ::close(descriptor);
    // Without this, followed lines could sit in the buffer when stdout is a pipe.
    std::cout.flush();
    return offset;
}

// The signal handlers do nothing but set this, which is the kind of object a handler may write.
// The loop in showLog looks at it at least about once a second.
volatile std::sig_atomic_t interrupted = 0;

int showLog(const Options& options)
{
    auto path = logPath(options);
    std::error_code error;
    // With --follow a missing log is no error: the loop waits for it to appear.
    if (!fs::exists(path, error) && !options.has("follow"))
        fail("no log at " + path + " (the desktop has not run on this root)");
    // The generation before the last rotation first, so the lines come in order.
    copyFrom(path + ".1", 0);
    auto offset = copyFrom(path, 0);
    if (!options.has("follow"))
        return 0;
    std::signal(SIGINT, [](int) { interrupted = 1; });
    std::signal(SIGTERM, [](int) { interrupted = 1; });
    int watcher = ::inotify_init1(IN_CLOEXEC);
    if (watcher < 0)
        fail("cannot watch the log");
    // The folder is watched, not the file: a watch stays with the file it was set on and would
    // follow the old one when the log is rotated. So the folder has to exist, even before the
    // desktop's first run.
    fs::create_directories(fs::path(path).parent_path(), error);
    ::inotify_add_watch(watcher, fs::path(path).parent_path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    // Tells one generation of the log from the next; 0 stands for no file.
    auto inode = [&] {
        struct stat status { };
        return ::stat(path.c_str(), &status) == 0 ? status.st_ino : ino_t { 0 };
    };
    auto following = inode();
    while (!interrupted) {
        pollfd wanted { watcher, POLLIN, 0 };
        // The events are read just to empty the queue, and the file is looked at whether or not
        // one came. The limit of 1000 ms keeps a stop request from waiting for the next log line.
        if (::poll(&wanted, 1, 1000) > 0) {
            char events[4096];
            [[maybe_unused]] auto count = ::read(watcher, events, sizeof events);
        }
        // Rotated: the rest of the old file is in .1 now, and the new file starts afresh.
        if (auto now = inode(); now != following) {
            // With 5000 bytes printed and 5200 in the rotated file, this prints the last 200
            // before the new file is read from 0. If there was no file before, there is no
            // remainder to fetch.
            if (following != 0)
                copyFrom(path + ".1", offset);
            following = now;
            offset = 0;
        }
        offset = copyFrom(path, offset);
    }
    ::close(watcher);
    return 0;
}

int run(int argc, char** argv)
{
    auto options = parse(argc, argv);
    if (options.verb == "help") {
        std::cout << usage();
        return 0;
    }
    if (options.verb == "start")
        return start(options);
    if (options.verb == "log")
        return showLog(options);
    if (options.verb == "demo-root") {
        // The same root that `start` makes in an empty folder, made (or made again) on its own.
        auto vantory = options.has("vantory") ? fs::absolute(options.flag("vantory")).string() : std::string();
        // makeDemoRoot passes over a missing bundle silently; a path the user named should fail
        // instead, so it is checked here.
        if (!vantory.empty() && !fs::is_directory(vantory))
            fail("no application at " + vantory);
        if (auto made = desktop::makeDemoRoot(options.root, vantory); !made)
            fail(made.error().message);
        return 0;
    }
    if (options.verb == "stop") {
        Client client(options.socket, options.timeout);
        // Asked before the stop, since the pid can no longer be had once the daemon has gone.
        auto status = client.command({ { "verb", "status" } });
        client.command({ { "verb", "stop" } });
        // The closed connection comes first, then up to 10 s for the process itself to end, so a
        // start that follows does not meet the old one. Without a pid in the status the second
        // wait returns at once.
        client.waitForClose();
        waitForExit(status.value("pid", 0), 10);
        return 0;
    }
    // Built before connecting, so a wrong value is reported as such even when no desktop runs.
    auto command = commandFor(options);
    Client client(options.socket, options.timeout);
    auto answer = client.command(command);
    // The daemon's refusal arrives as a normal answer with an "error" member. Text is shown
    // without its JSON quotes, anything else as JSON.
    if (protocol::isControlError(answer))
        fail(answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump());
    std::cout << (options.has("pretty") ? answer.dump(2) : answer.dump()) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Writing to a socket that the daemon has closed then returns an error, which Client reports,
    // instead of ending the program silently.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::cerr << "desktop-sim: " << failure.message << "\n";
        // Errors thrown by the libraries, such as those of std::filesystem, go to the next handler
        // and end with status 1.
        return failure.status;
    } catch (const std::exception& exception) {
        std::cerr << "desktop-sim: " << exception.what() << "\n";
        return 1;
    }
}
