// The switcher measured from outside, beside the floor of what it sends: the desktop daemon in
// this process, the real Vantory (and Lampwick) as processes over the socket, and stand-in
// applications without processes. Prints one table and, with --json FILE, writes the same
// figures as JSON. Figures only: nothing here is a test.
//
//   switcher_bench [--quick] [--runs N] [--sizes N,N...] [--presses N] [--switcher-only] [--cold-start-only N] [--json FILE]
//
// Each run measures, side by side:
//   - the shortcut to the switcher shown (the daemon holds a bar whose scrubber has every entry)
//     at 10, 100, 1,000 and 10,000 running applications, with 0 and 10 pinned (7 of them not
//     running) and 100 pinned (70 not running) at 100; each press after a pause so that the
//     previous hide's work is not counted, and once back to back;
//   - the floor: the same reads and writes of the same sizes, in the same order, between two
//     processes that do nothing else (replayed from a trace of one opening), and the ratio;
//   - a touch on an entry to its activation, and to the switcher's hide;
//   - bytes and messages per opening, Vantory's side of the socket;
//   - setting up the applications by path;
//   - cold start to the switcher shown, with and without Lampwick;
//   - resident memory of Vantory and the daemon after 1, 10,000 and 20,000 presses and after
//     1,000 launch-and-quit cycles of another application;
//   - wake-ups (context switches) of every process over 60 idle seconds;
//   - the JSON layer: our writer and reader beside nlohmann's own on the texts of one opening.
#include "desktop/System.h"
#include "desktop/TouchBarServer.h"
#include "desktop/Workspace.h"
#include "desktop/daemon/Daemon.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/shortcut/Shortcut.h"
#include "protocol/Envelope.h"
#include "protocol/JsonParser.h"
#include "protocol/TouchBarMessages.h"
#include "protocol/WorkspaceMessages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t shiftCommand = 0x20000 | 0x100000;
constexpr std::uint32_t spaceKey = 49;

struct Settings {
    bool quick { false };
    int runs { 1 };
    std::string jsonPath;
    std::vector<int> sizes { 10, 100, 1000, 10000 };
    int presses { 200 };
    double pauseSeconds { 0.01 };
    std::vector<int> memoryPresses { 1, 10000, 20000 };
    int launchQuitCycles { 1000 };
    double idleSeconds { 60 };
    int coldStarts { 10 };
    bool switcherOnly { false };
    bool coldStartOnly { false };
};

double millis(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct Summary {
    double median { NAN };
    double p99 { NAN };
};

Summary summarize(std::vector<double> samples)
{
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return { samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] };
}

// ---------------------------------------------------------------------------------------------
// Figures: a flat map from a dotted name to a number, per run; the table and the JSON are made
// from it.

using Figures = std::map<std::string, double>;

void put(Figures& figures, const std::string& name, double value)
{
    figures[name] = value;
}

// ---------------------------------------------------------------------------------------------
// Process figures read from /proc.

long statusField(pid_t pid, const char* field, const char* task = nullptr)
{
    std::string path = "/proc/" + std::to_string(pid) + (task ? std::string("/task/") + task : std::string()) + "/status";
    std::ifstream status(path);
    std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0)
            return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

long residentKilobytes(pid_t pid)
{
    return statusField(pid, "VmRSS");
}

// Voluntary and involuntary context switches of every thread of `pid`: each is a wake-up.
long contextSwitches(pid_t pid)
{
    long total = 0;
    auto folder = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        auto task = entry.path().filename().string();
        auto voluntary = statusField(pid, "voluntary_ctxt_switches", task.c_str());
        auto involuntary = statusField(pid, "nonvoluntary_ctxt_switches", task.c_str());
        if (voluntary >= 0)
            total += voluntary;
        if (involuntary >= 0)
            total += involuntary;
    }
    return total;
}

bool isOurChild(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent == ::getpid();
}

// ---------------------------------------------------------------------------------------------
// A simulated root with `count` applications, Vantory and its preferences.

void writeBundle(const fs::path& root, int index)
{
    auto name = "App" + std::to_string(index);
    auto contents = root / "Applications" / (name + ".app") / "Contents";
    fs::create_directories(contents / "MacOS");
    std::ofstream(contents / "Info.plist") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                                           << "<key>CFBundleIdentifier</key><string>com.example.bench." << index << "</string>"
                                           << "<key>CFBundleName</key><string>" << name << "</string>"
                                           << "<key>CFBundleExecutable</key><string>" << name << "</string></dict></plist>\n";
    std::ofstream(contents / "MacOS" / name) << "no program\n";
}

std::string bundleIdentifier(int index)
{
    return "com.example.bench." + std::to_string(index);
}

struct Scenario {
    int running { 0 };
    // Pinned entries that run (the first of the running ones) and that do not (installed only).
    int pinnedRunning { 0 };
    int pinnedNotRunning { 0 };
    std::string name() const
    {
        return std::to_string(running) + "_apps_" + std::to_string(pinnedRunning + pinnedNotRunning) + "_pinned";
    }
};

class Desktop {
public:
    Desktop(const Scenario& scenario, const std::string& tag)
        : m_scenario(scenario)
    {
        m_root = fs::temp_directory_path() / ("vantory-switcher-bench-" + std::to_string(::getpid()) + "-" + tag);
        fs::remove_all(m_root);
        int installed = scenario.running + scenario.pinnedNotRunning + 1;
        for (int index = 0; index < installed; ++index)
            writeBundle(m_root, index);
        fs::copy(fs::path(VANTORY_BINARY_DIR) / "Vantory.app", m_root / "Applications/Vantory.app", fs::copy_options::recursive);
        ::setenv("VANTORY_ROOT", m_root.c_str(), 1);
        platform::UserDefaults defaults("com.example.vantory");
        auto archive = platform::KeyedArchiver::archivedDataWithRootObject(platform::Shortcut(spaceKey, shiftCommand), true);
        defaults.setObjectForKey(platform::PlistValue(archive.value()), "Shortcut");
        platform::PlistArray pins;
        for (int index = 0; index < scenario.pinnedRunning; ++index)
            pins.push_back(platform::PlistValue(bundleIdentifier(index)));
        for (int index = 0; index < scenario.pinnedNotRunning; ++index)
            pins.push_back(platform::PlistValue(bundleIdentifier(scenario.running + index)));
        defaults.setObjectForKey(platform::PlistValue(std::move(pins)), "PinnedApps");

        desktop::Daemon::Options options;
        options.root = m_root.string();
        options.display = false;
        options.withoutSimulatedProcesses = true;
        m_daemon = std::make_unique<desktop::Daemon>(m_context, options);
        m_started = bool(m_daemon->start());
    }

    ~Desktop()
    {
        if (m_daemon && m_started) {
            m_daemon->stop();
            m_context.run_for(std::chrono::seconds(3));
        }
        m_daemon.reset();
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    bool started() const { return m_started; }
    const fs::path& root() const { return m_root; }
    desktop::Daemon& daemon() { return *m_daemon; }
    boost::asio::io_context& context() { return m_context; }

    nlohmann::json run(nlohmann::json command)
    {
        nlohmann::json answer;
        bool answered = false;
        m_daemon->command(command, [&](nlohmann::json reply) {
            answer = std::move(reply);
            answered = true;
        });
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!answered && Clock::now() < deadline)
            m_context.run_one_for(std::chrono::milliseconds(50));
        return answer;
    }

    // Launches the running applications by path; returns the seconds it took.
    double setUp()
    {
        auto started = Clock::now();
        for (int index = 0; index < m_scenario.running; ++index)
            run({ { "verb", "launch" }, { "app", (m_root / "Applications" / ("App" + std::to_string(index) + ".app")).string() } });
        return std::chrono::duration<double>(Clock::now() - started).count();
    }

    // The entries the switcher shows: every running regular application, the pinned ones that
    // do not run, and the title and settings items.
    std::int64_t expectedItems() const { return m_scenario.running + m_scenario.pinnedNotRunning + 2; }

    const desktop::TouchBarServer::Bar* shownBar()
    {
        const auto& bars = desktop::TouchBarServer::install(m_daemon->system()).bars();
        auto top = std::find_if(bars.rbegin(), bars.rend(), [](const desktop::TouchBarServer::Bar& bar) { return !bar.minimized; });
        return top == bars.rend() ? nullptr : &*top;
    }

    static const protocol::ViewNode* findScrubber(const protocol::ViewNode& node)
    {
        if (node.kind == "scrubber")
            return &node;
        for (const auto& child : node.children) {
            if (const auto* found = findScrubber(child))
                return found;
        }
        return nullptr;
    }

    bool switcherShown()
    {
        const auto* top = shownBar();
        if (!top || top->process != m_vantory)
            return false;
        const auto* scrubber = findScrubber(top->tree);
        return scrubber && scrubber->properties.value("numberOfItems", std::int64_t { -1 }) == expectedItems();
    }

    // Runs the loop until `done` holds; looked at only when something changed, so that the
    // looking costs little of the time measured. False when it did not within the time limit.
    bool until(const std::function<bool()>& done, double seconds = 60)
    {
        auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::uint64_t seen = 0;
        while (true) {
            if (m_daemon->sequence() != seen) {
                seen = m_daemon->sequence();
                if (done())
                    return true;
            }
            if (Clock::now() > deadline)
                return false;
            m_context.run_one_for(std::chrono::milliseconds(20));
        }
    }

    // An opening or a hide takes milliseconds even at 10,000 applications: one that has not
    // happened within seconds will not, and the figure that waited for it is left out.
    bool untilShown(double seconds = 10)
    {
        return until([&] { return switcherShown(); }, seconds);
    }
    bool untilHidden()
    {
        return until([&] { return shownBar() == nullptr; }, 10);
    }

    void pause(double seconds)
    {
        // Waits on a timer rather than with run_for(), which wakes the process every second to
        // look at the clock and would be counted as the daemon's own wake-ups while idle.
        boost::asio::steady_timer timer(m_context, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
        bool over = false;
        timer.async_wait([&over](const boost::system::error_code&) { over = true; });
        while (!over && m_context.run_one() > 0) { }
    }

    void press() { run({ { "verb", "key" }, { "combo", "cmd+shift+space" } }); }

    // Launches Vantory and waits for its switcher; returns the milliseconds, or NaN.
    double launchVantory()
    {
        auto started = Clock::now();
        m_vantory = run({ { "verb", "launch" }, { "app", "com.example.vantory" } }).value("pid", 0);
        if (!m_vantory || !untilShown(60))
            return NAN;
        return millis(Clock::now() - started);
    }

    void quitVantory()
    {
        run({ { "verb", "quit" }, { "app", "com.example.vantory" } });
        auto vantory = m_vantory;
        until([&] { return m_daemon->system().workspace().runningProcess(vantory) == nullptr; }, 10);
        m_vantory = 0;
    }

    protocol::ProcessId vantory() const { return m_vantory; }
    std::optional<protocol::ProcessId> controlStrip() { return m_daemon->system().workspace().controlStrip(); }

private:
    Scenario m_scenario;
    fs::path m_root;
    boost::asio::io_context m_context;
    std::unique_ptr<desktop::Daemon> m_daemon;
    bool m_started { false };
    protocol::ProcessId m_vantory { 0 };
};

// ---------------------------------------------------------------------------------------------
// One opening as Vantory's side of the socket sees it, traced with strace: its reads and writes
// in order, with their sizes.

struct Transfer {
    // True: Vantory wrote it; false: Vantory read it.
    bool written;
    std::size_t bytes;
};

struct Trace {
    std::vector<Transfer> transfers;
    std::size_t bytesWritten { 0 };
    std::size_t bytesRead { 0 };
    std::size_t messagesWritten { 0 };
    bool ok { false };
};

double realtimeSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// strace prints "1700000000.123456 sendto(5<socket:[123]>, ..., 345, MSG_NOSIGNAL, NULL, 0) = 345".
Trace parseTrace(const std::string& path, double from, double to)
{
    Trace trace;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        double at = std::atof(line.substr(0, space).c_str());
        if (at < from || at > to)
            continue;
        auto call = line.substr(space + 1);
        bool written = call.rfind("sendto(", 0) == 0 || call.rfind("write(", 0) == 0;
        bool read = call.rfind("read(", 0) == 0 || call.rfind("recvfrom(", 0) == 0;
        if ((!written && !read) || call.find("<socket:") == std::string::npos)
            continue;
        auto equals = call.rfind(") = ");
        if (equals == std::string::npos)
            continue;
        long bytes = std::atol(call.c_str() + equals + 4);
        if (bytes <= 0)
            continue;
        trace.transfers.push_back({ written, static_cast<std::size_t>(bytes) });
        if (written) {
            trace.bytesWritten += static_cast<std::size_t>(bytes);
            ++trace.messagesWritten;
        } else {
            trace.bytesRead += static_cast<std::size_t>(bytes);
        }
    }
    trace.ok = !trace.transfers.empty();
    return trace;
}

// Traces one opening: the press that shows the switcher until it is shown.
Trace traceOpening(Desktop& desktop)
{
    auto log = (fs::temp_directory_path() / ("vantory-switcher-bench-trace-" + std::to_string(::getpid()))).string();
    fs::remove(log);
    auto pid = std::to_string(desktop.vantory());
    pid_t tracer = ::fork();
    if (tracer == 0) {
        ::execlp("strace", "strace", "-q", "-ttt", "-y", "-s", "0", "-e", "trace=read,write,sendto,recvfrom", "-o", log.c_str(), "-p", pid.c_str(),
            static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Attached once Vantory's next call shows in the log; a pause lets it reach that point.
    desktop.pause(0.5);
    desktop.press();
    desktop.untilHidden();
    desktop.pause(0.2);
    double from = realtimeSeconds();
    desktop.press();
    desktop.untilShown();
    double to = realtimeSeconds();
    desktop.pause(0.2);
    ::kill(tracer, SIGINT);
    int status = 0;
    ::waitpid(tracer, &status, 0);
    auto trace = parseTrace(log, from, to);
    fs::remove(log);
    return trace;
}

bool readExactly(int descriptor, std::vector<char>& buffer, std::size_t bytes)
{
    if (buffer.size() < bytes)
        buffer.resize(bytes);
    std::size_t done = 0;
    while (done < bytes) {
        auto count = ::read(descriptor, buffer.data() + done, bytes - done);
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool writeAll(int descriptor, const std::vector<char>& buffer, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        auto count = ::write(descriptor, buffer.data() + done, bytes - done);
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// The floor: the traced transfers replayed `times` times between this process (the daemon's
// side) and a child (Vantory's side) over a Unix stream socket; milliseconds per replay.
std::vector<double> replay(const Trace& trace, int times)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return {};
    std::size_t largest = 1;
    for (const auto& transfer : trace.transfers)
        largest = std::max(largest, transfer.bytes);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        std::vector<char> buffer(largest, 'x');
        for (int round = 0; round < times; ++round) {
            for (const auto& transfer : trace.transfers) {
                bool ok = transfer.written ? writeAll(pair[1], buffer, transfer.bytes) : readExactly(pair[1], buffer, transfer.bytes);
                if (!ok)
                    ::_exit(1);
            }
        }
        ::_exit(0);
    }
    ::close(pair[1]);
    std::vector<char> buffer(largest, 'y');
    std::vector<double> samples;
    for (int round = 0; round < times; ++round) {
        auto started = Clock::now();
        for (const auto& transfer : trace.transfers) {
            bool ok = transfer.written ? readExactly(pair[0], buffer, transfer.bytes) : writeAll(pair[0], buffer, transfer.bytes);
            if (!ok)
                break;
        }
        samples.push_back(millis(Clock::now() - started));
        // The same pause as between two presses, so that neither side is still warm from the last.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(pair[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return samples;
}

// ---------------------------------------------------------------------------------------------
// The JSON layer beside the plain library, on the texts of one opening.

template<typename Work>
double microsecondsPer(Work&& work, int minimumRounds = 5)
{
    auto started = Clock::now();
    int rounds = 0;
    while (rounds < minimumRounds || Clock::now() - started < std::chrono::milliseconds(200)) {
        work();
        ++rounds;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - started).count() / rounds;
}

void measureJsonLayer(Desktop& desktop, const std::string& prefix, Figures& figures)
{
    const auto* bar = desktop.shownBar();
    if (!bar)
        return;
    // The bar's tree as Vantory sends it, and the workspace as the daemon answers it.
    protocol::PresentSystemModalRequest present { protocol::toCompactJson(bar->tree), 0, "bench" };
    auto presentText = protocol::toText(protocol::Envelope::request(present, 7));
    auto presentJson = protocol::toJson(protocol::Envelope::request(present, 7));
    protocol::WorkspaceSnapshotReply snapshot;
    for (const auto* process : desktop.daemon().system().workspace().running())
        snapshot.applications.push_back(desktop.daemon().system().workspace().info(*process));
    auto request = protocol::Envelope::request(protocol::WorkspaceSnapshotRequest::name, 9, nlohmann::json::object());
    auto replyText = protocol::toText(protocol::Envelope::reply(request, protocol::encode(snapshot)));

    // Each piece beside the plain library doing the same work on the same value.
    volatile std::size_t sink = 0;
    put(figures, prefix + "json.bar_bytes", static_cast<double>(presentText.size()));
    put(figures, prefix + "json.write_ours_us", microsecondsPer([&] { sink = sink + protocol::detail::jsonText(presentJson).size(); }));
    put(figures, prefix + "json.write_plain_us", microsecondsPer([&] { sink = sink + presentJson.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size(); }));
    put(figures, prefix + "json.write_straight_from_struct_us", microsecondsPer([&] { sink = sink + protocol::encodeText(present).size(); }));
    put(figures, prefix + "json.write_struct_via_value_us", microsecondsPer([&] { sink = sink + protocol::encode(present).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size(); }));
    put(figures, prefix + "json.read_ours_us", microsecondsPer([&] { sink = sink + protocol::parseJson(presentText)->size(); }));
    put(figures, prefix + "json.read_plain_us", microsecondsPer([&] { sink = sink + nlohmann::json::parse(presentText).size(); }));
    put(figures, prefix + "json.reply_bytes", static_cast<double>(replyText.size()));
    put(figures, prefix + "json.reply_read_ours_us", microsecondsPer([&] { sink = sink + protocol::parseJson(replyText)->size(); }));
    put(figures, prefix + "json.reply_read_plain_us", microsecondsPer([&] { sink = sink + nlohmann::json::parse(replyText).size(); }));
    // What the link's reading of a reply's id from the end of its line saves: one more whole
    // read of the reply, which the link would otherwise make before the caller reads it.
    put(figures, prefix + "json.reply_id_by_parse_us", microsecondsPer([&] { sink = sink + protocol::envelopeFromText(replyText)->id; }));
}

// ---------------------------------------------------------------------------------------------
// The measurements.

struct PressFigures {
    Summary paused;
    Summary backToBack;
};

PressFigures measurePresses(Desktop& desktop, int presses, double pauseSeconds)
{
    PressFigures figures;
    std::vector<double> paused;
    for (int round = 0; round < presses; ++round) {
        desktop.press();
        desktop.untilHidden();
        desktop.pause(pauseSeconds);
        auto pressed = Clock::now();
        desktop.press();
        if (!desktop.untilShown())
            break;
        paused.push_back(millis(Clock::now() - pressed));
    }
    figures.paused = summarize(paused);
    std::vector<double> backToBack;
    for (int round = 0; round < presses; ++round) {
        desktop.press();
        desktop.untilHidden();
        auto pressed = Clock::now();
        desktop.press();
        if (!desktop.untilShown())
            break;
        backToBack.push_back(millis(Clock::now() - pressed));
    }
    figures.backToBack = summarize(backToBack);
    return figures;
}

// With the switcher shown: a touch on an entry that is not frontmost, to its activation and to
// the switcher's hide.
void measureTouches(Desktop& desktop, int rounds, double pauseSeconds, const std::string& prefix, Figures& figures)
{
    std::vector<double> activation;
    std::vector<double> hide;
    auto& workspace = desktop.daemon().system().workspace();
    // A touch that finds no entry (the bar on top a moment after a hide is not the switcher)
    // is tried again in a fresh round, this many times at most.
    int misses = 0;
    for (int round = 0; round < rounds && misses < 20; ++round) {
        if (!desktop.switcherShown()) {
            desktop.press();
            if (!desktop.untilShown())
                break;
        }
        desktop.pause(pauseSeconds);
        // The first entry after the title and the settings item: the running application used
        // longest ago (no pins here).
        auto front = workspace.frontmost();
        auto touched = Clock::now();
        if (desktop.run({ { "verb", "touch" }, { "view", "2" } }).contains("error")) {
            ++misses;
            --round;
            desktop.pause(0.05);
            continue;
        }
        if (!desktop.until([&] { return workspace.frontmost() != front; }, 10))
            break;
        activation.push_back(millis(Clock::now() - touched));
        if (!desktop.untilHidden())
            break;
        hide.push_back(millis(Clock::now() - touched));
    }
    auto activated = summarize(activation);
    auto hidden = summarize(hide);
    put(figures, prefix + "touch_to_activation.median_ms", activated.median);
    put(figures, prefix + "touch_to_activation.p99_ms", activated.p99);
    put(figures, prefix + "touch_to_hide.median_ms", hidden.median);
    put(figures, prefix + "touch_to_hide.p99_ms", hidden.p99);
}

void measureSwitcher(const Settings& settings, const Scenario& scenario, Figures& figures)
{
    auto prefix = "switcher." + scenario.name() + ".";
    Desktop desktop(scenario, scenario.name());
    if (!desktop.started()) {
        std::cerr << "the daemon did not start for " << scenario.name() << "\n";
        return;
    }
    put(figures, prefix + "setup_by_path_s", desktop.setUp());
    auto cold = desktop.launchVantory();
    if (std::isnan(cold)) {
        std::cerr << "the switcher was not shown for " << scenario.name() << "\n";
        return;
    }
    auto presses = measurePresses(desktop, settings.presses, settings.pauseSeconds);
    put(figures, prefix + "shown.median_ms", presses.paused.median);
    put(figures, prefix + "shown.p99_ms", presses.paused.p99);
    put(figures, prefix + "shown_back_to_back.median_ms", presses.backToBack.median);
    put(figures, prefix + "shown_back_to_back.p99_ms", presses.backToBack.p99);

    auto trace = traceOpening(desktop);
    if (trace.ok) {
        put(figures, prefix + "opening.bytes_written", static_cast<double>(trace.bytesWritten));
        put(figures, prefix + "opening.bytes_read", static_cast<double>(trace.bytesRead));
        put(figures, prefix + "opening.bytes_per_app", static_cast<double>(trace.bytesWritten + trace.bytesRead) / std::max(1, scenario.running));
        put(figures, prefix + "opening.messages_written", static_cast<double>(trace.messagesWritten));
        put(figures, prefix + "opening.transfers", static_cast<double>(trace.transfers.size()));
        auto floor = summarize(replay(trace, settings.presses));
        put(figures, prefix + "floor.median_ms", floor.median);
        put(figures, prefix + "floor.p99_ms", floor.p99);
        put(figures, prefix + "ratio_to_floor", presses.paused.median / floor.median);
    }
    if (scenario.pinnedRunning + scenario.pinnedNotRunning == 0) {
        measureTouches(desktop, settings.presses, settings.pauseSeconds, prefix, figures);
        desktop.press();
        desktop.untilShown();
        measureJsonLayer(desktop, prefix, figures);
    }
}

// Cold start of Vantory to its switcher with 12 applications, with Lampwick (a Control Strip
// it has not primed) and without (one it has).
void measureColdStart(const Settings& settings, Figures& figures)
{
    Scenario scenario { 12, 0, 0 };
    Desktop desktop(scenario, "cold");
    if (!desktop.started())
        return;
    desktop.setUp();
    std::vector<double> with;
    std::vector<double> without;
    for (int round = 0; round < settings.coldStarts; ++round) {
        for (bool lampwick : { true, false }) {
            {
                platform::UserDefaults defaults("com.example.vantory");
                auto strip = desktop.controlStrip().value_or(0);
                // The Control Strip Lampwick last ran for: another one, or this one.
                defaults.setObjectForKey(platform::PlistValue(static_cast<std::int64_t>(lampwick ? strip + 100000 : strip)), "WarmControlStrip");
            }
            desktop.pause(0.05);
            auto shown = desktop.launchVantory();
            (lampwick ? with : without).push_back(shown);
            desktop.quitVantory();
            desktop.pause(0.1);
        }
    }
    auto withLampwick = summarize(with);
    auto withoutLampwick = summarize(without);
    put(figures, "cold_start.12_apps.with_lampwick.median_ms", withLampwick.median);
    put(figures, "cold_start.12_apps.with_lampwick.p99_ms", withLampwick.p99);
    put(figures, "cold_start.12_apps.without_lampwick.median_ms", withoutLampwick.median);
    put(figures, "cold_start.12_apps.without_lampwick.p99_ms", withoutLampwick.p99);
    // The floor of a cold start: a program that does nothing, started and waited for.
    std::vector<double> trueRuns;
    for (int round = 0; round < settings.coldStarts; ++round) {
        auto started = Clock::now();
        pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/true", "true", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        trueRuns.push_back(millis(Clock::now() - started));
    }
    put(figures, "cold_start.bin_true.median_ms", summarize(trueRuns).median);
}

// Resident memory over many presses and launch-and-quit cycles, then wake-ups while idle.
void measureMemoryAndIdle(const Settings& settings, Figures& figures)
{
    Scenario scenario { 100, 0, 0 };
    Desktop desktop(scenario, "memory");
    if (!desktop.started())
        return;
    desktop.setUp();
    if (std::isnan(desktop.launchVantory()))
        return;
    int done = 0;
    for (int target : settings.memoryPresses) {
        for (; done < target; ++done) {
            desktop.press();
            desktop.untilHidden();
            desktop.press();
            desktop.untilShown();
        }
        desktop.pause(1.5);
        put(figures, "memory.after_" + std::to_string(target) + "_presses.vantory_kB", static_cast<double>(residentKilobytes(desktop.vantory())));
        put(figures, "memory.after_" + std::to_string(target) + "_presses.daemon_kB", static_cast<double>(residentKilobytes(::getpid())));
    }
    auto other = (desktop.root() / "Applications" / ("App" + std::to_string(scenario.running) + ".app")).string();
    for (int cycle = 0; cycle < settings.launchQuitCycles; ++cycle) {
        auto pid = desktop.run({ { "verb", "launch" }, { "app", other } }).value("pid", 0);
        desktop.run({ { "verb", "quit" }, { "app", std::to_string(pid) } });
        auto& workspace = desktop.daemon().system().workspace();
        // A stand-in has no program whose end the host could report: the quit above reaches
        // it and nothing follows, so it is ended here as the host would on that report.
        if (workspace.runningProcess(pid))
            workspace.end(pid);
        desktop.until([&] { return workspace.runningProcess(pid) == nullptr; }, 10);
    }
    desktop.pause(1.5);
    auto cycles = std::to_string(settings.launchQuitCycles);
    put(figures, "memory.after_" + cycles + "_launch_quit.vantory_kB", static_cast<double>(residentKilobytes(desktop.vantory())));
    put(figures, "memory.after_" + cycles + "_launch_quit.daemon_kB", static_cast<double>(residentKilobytes(::getpid())));

    // Idle: the switcher hidden, nothing sent. Every process of the desktop that runs: the
    // daemon (this process) and its children.
    desktop.press();
    desktop.untilHidden();
    desktop.pause(2);
    std::map<std::string, pid_t> processes { { "daemon", ::getpid() } };
    for (const auto* process : desktop.daemon().system().workspace().running()) {
        if (process->pid != ::getpid() && isOurChild(process->pid))
            processes[process->name.empty() ? std::to_string(process->pid) : process->name] = process->pid;
    }
    std::map<std::string, long> before;
    for (const auto& [name, pid] : processes)
        before[name] = contextSwitches(pid);
    desktop.pause(settings.idleSeconds);
    for (const auto& [name, pid] : processes)
        put(figures, "idle_wakeups." + name, static_cast<double>(contextSwitches(pid) - before[name]));
    put(figures, "idle_wakeups.seconds", settings.idleSeconds);
}

Figures measureOnce(const Settings& settings)
{
    Figures figures;
    if (settings.coldStartOnly) {
        measureColdStart(settings, figures);
        return figures;
    }
    std::vector<Scenario> scenarios;
    for (int size : settings.sizes) {
        scenarios.push_back({ size, 0, 0 });
        scenarios.push_back({ size, 3, 7 });
        if (size == 100)
            scenarios.push_back({ size, 30, 70 });
    }
    for (const auto& scenario : scenarios) {
        std::cerr << "  " << scenario.name() << "\n";
        measureSwitcher(settings, scenario, figures);
    }
    if (settings.switcherOnly)
        return figures;
    std::cerr << "  cold start\n";
    measureColdStart(settings, figures);
    std::cerr << "  memory and idle\n";
    measureMemoryAndIdle(settings, figures);
    return figures;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string text;
    std::getline(in, text);
    return text;
}

std::string formatNumber(double value)
{
    if (std::isnan(value))
        return "-";
    char text[32];
    if (std::fabs(value) >= 1000)
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (std::fabs(value) >= 10)
        std::snprintf(text, sizeof text, "%.1f", value);
    else
        std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Settings settings;
    bool pressesGiven = false;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        if (argument == "--quick") {
            settings.quick = true;
        } else if (argument == "--runs" && index + 1 < argc) {
            settings.runs = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--sizes" && index + 1 < argc) {
            // Only these numbers of running applications, e.g. "10,100"; the rest still runs.
            settings.sizes.clear();
            std::stringstream list(argv[++index]);
            for (std::string size; std::getline(list, size, ',');)
                settings.sizes.push_back(std::atoi(size.c_str()));
        } else if (argument == "--presses" && index + 1 < argc) {
            settings.presses = std::max(1, std::atoi(argv[++index]));
            pressesGiven = true;
        } else if (argument == "--switcher-only") {
            settings.switcherOnly = true;
        } else if (argument == "--cold-start-only" && index + 1 < argc) {
            // Only the cold starts, this many of each kind.
            settings.coldStartOnly = true;
            settings.coldStarts = std::max(1, std::atoi(argv[++index]));
        } else if (argument == "--json" && index + 1 < argc) {
            settings.jsonPath = argv[++index];
        } else {
            std::cerr << "usage: switcher_bench [--quick] [--runs N] [--sizes N,N...] [--presses N] [--switcher-only] [--cold-start-only N] [--json FILE]\n";
            return 2;
        }
    }
    if (settings.quick && !pressesGiven) {
        settings.presses = 20;
    }
    if (settings.quick) {
        settings.memoryPresses = { 1, 500, 1000 };
        settings.launchQuitCycles = 100;
        settings.idleSeconds = 5;
        settings.coldStarts = 3;
    }
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> loads { loadAverage() };
    std::vector<Figures> runs;
    for (int run = 0; run < settings.runs; ++run) {
        std::cerr << "run " << run + 1 << " of " << settings.runs << "\n";
        runs.push_back(measureOnce(settings));
        loads.push_back(loadAverage());
    }

    std::map<std::string, std::vector<double>> byName;
    for (const auto& figures : runs) {
        for (const auto& [name, value] : figures)
            byName[name].push_back(value);
    }
    nlohmann::json json = nlohmann::json::object();
    json["quick"] = settings.quick;
    json["runs"] = settings.runs;
    json["presses"] = settings.presses;
    json["load_average"] = loads;
    json["figures"] = nlohmann::json::object();
    std::printf("%-64s %12s %12s %12s\n", "figure", "min", "median", "max");
    for (auto& [name, values] : byName) {
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        double low = sorted.front();
        double middle = sorted[sorted.size() / 2];
        double high = sorted.back();
        std::printf("%-64s %12s %12s %12s\n", name.c_str(), formatNumber(low).c_str(), formatNumber(middle).c_str(), formatNumber(high).c_str());
        auto clean = [](double value) { return std::isnan(value) ? nlohmann::json(nullptr) : nlohmann::json(value); };
        json["figures"][name] = { { "min", clean(low) }, { "median", clean(middle) }, { "max", clean(high) }, { "runs", nlohmann::json::array() } };
        for (double value : values)
            json["figures"][name]["runs"].push_back(clean(value));
    }
    std::printf("load average (1, 5, 15 min) before and after each run: ");
    for (const auto& load : loads)
        std::printf("[%s] ", load.c_str());
    std::printf("\n");
    if (!settings.jsonPath.empty()) {
        std::ofstream out(settings.jsonPath);
        out << json.dump(2) << "\n";
        if (!out)
            std::cerr << "could not write " << settings.jsonPath << "\n";
    }
    return 0;
}
