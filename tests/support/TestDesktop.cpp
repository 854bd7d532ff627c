/*
 * Sets up a simulated desktop for a test: it writes a small file tree with fixture applications
 * below m_root, starts a system on that tree and can launch the app under test, with its own
 * delegate or as a bare connection. The test's actions are passed on to the system's services,
 * many of them after a step of the main loop's clock, and their effects may need runUntilIdle() to
 * arrive. Preferences, the shared connection, the updater and the link factory belong to the whole
 * process, so they are cleared here to keep one desktop's state from reaching the next. Small
 * encoders at the top make the images the fixtures need.
 */
#include "tests/support/TestDesktop.h"

#include "desktop/ApplicationCatalog.h"
#include "desktop/Keyboard.h"
#include "desktop/LoginItems.h"
#include "desktop/Workspace.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/Connection.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/updates/SoftwareUpdater.h"
#include "platform/updates/TestingHooks.h"
#include "protocol/Envelope.h"
#include "tests/common/RecordingLink.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Writes the highest byte first, the order that both PNG and ICNS use: 18 becomes 00 00 00 12 in
// hexadecimal.
void put32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::uint32_t crc32(const std::string& bytes)
{
    // Built once, on the first call. An entry is the checksum step for one byte value worked out
    // ahead: eight shifts to the right, with the polynomial mixed in whenever a 1 bit drops out.
    static const auto table = [] {
        std::array<std::uint32_t, 256> entries {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // Starting from all ones and inverting the end result are both part of the checksum PNG
    // readers expect; leaving out either gives a different value.
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : bytes)
        crc = table[(crc ^ byte) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum below covers the type and the data but
    // not the length.
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    png += typed;
    put32(png, crc32(typed));
}

// Values are inserted as finished XML, so a caller can pass "<true/>" or wrap text with str().
// Nothing is escaped: keys and values must not contain characters such as "&" or "<" as plain
// text.
std::string plistXml(const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : keys)
        xml += "  <key>" + key + "</key>\n  " + value + "\n";
    return xml + "</dict>\n</plist>\n";
}

std::string str(const std::string& value)
{
    return "<string>" + value + "</string>";
}

bool isImageFile(const fs::path& path)
{
    auto extension = path.extension().string();
    // Lowercased so that "Star.PNG" counts as an image too. The unsigned parameter matters, since
    // tolower is undefined for negative character values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* image : { ".png", ".icns", ".pdf", ".jpg", ".jpeg", ".tiff", ".gif" }) {
        if (extension == image)
            return true;
    }
    return false;
}

} // namespace

std::string tinyPng(std::uint32_t width, std::uint32_t height, std::uint32_t rgba)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    put32(header, width);
    put32(header, height);
    // The explicit length is needed: built from the literal alone, the string would end at the
    // first zero byte and the header would be too short.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    chunk(png, "IHDR", header);

    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // A row starts with a filter byte, zero for "unfiltered", followed by four bytes a pixel.
        // A 4 by 4 image therefore has 4 * (1 + 16) = 68 raw bytes.
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < width; ++x)
            put32(raw, rgba);
    }
    // zlib with stored (uncompressed) blocks: small images need no compressor.
    std::string zlib("\x78\x01", 2);
    std::size_t offset = 0;
    // The length field of a stored block has 16 bits, hence the limit of 65535 bytes. The loop
    // tests at its end so that an image without rows still gets one block, marked as the last.
    do {
        std::size_t length = std::min<std::size_t>(raw.size() - offset, 65535);
        bool last = offset + length == raw.size();
        zlib.push_back(last ? '\x01' : '\x00');
        // Block lengths go low byte first, the reverse of put32(), and are followed by their
        // bitwise complement, which a decoder checks.
        zlib.push_back(static_cast<char>(length & 0xff));
        zlib.push_back(static_cast<char>(length >> 8));
        zlib.push_back(static_cast<char>(~length & 0xff));
        zlib.push_back(static_cast<char>((~length >> 8) & 0xff));
        zlib += raw.substr(offset, length);
        offset += length;
    } while (offset < raw.size());
    // The Adler-32 checksum that closes a zlib stream. It runs over the raw rows, not over the
    // block headers, and is written high byte first.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(zlib, (b << 16) | a);
    chunk(png, "IDAT", zlib);
    chunk(png, "IEND", "");
    return png;
}

std::string icnsWithPng(const std::string& png)
{
    std::string icns = "icns";
    // Both lengths include their own 8-byte headers. For a PNG of 100 bytes the file length is 116
    // and the entry length 108.
    put32(icns, static_cast<std::uint32_t>(8 + 8 + png.size()));
    icns += "ic07";
    put32(icns, static_cast<std::uint32_t>(8 + png.size()));
    return icns + png;
}

TestDesktop::TestDesktop()
    : TestDesktop(Options {}) { }

TestDesktop::TestDesktop(Options options)
    : m_options(options)
{
    // Clears what an earlier desktop may have left before the new system exists.
    platform::UserDefaults::resetStandardUserDefaults();
    platform::Connection::setShared(nullptr);
    // The system is given m_root when it is created, so the files are written first.
    writeFixtures();
    m_system = std::make_unique<desktop::System>(desktop::System::Options { m_root, true });
    runUntilIdle();
    if (m_options.startApp)
        startApp();
}

TestDesktop::~TestDesktop()
{
    // The factory set in startApp() captures this object, so it must not outlive it. The updater,
    // the preferences and the connection are let go while the system still exists, and the system
    // itself goes after them.
    platform::setLinkFactory(nullptr);
    platform::resetSharedUpdater();
    platform::UserDefaults::resetStandardUserDefaults();
    platform::Connection::setShared(nullptr);
    m_system.reset();
    // m_mainLoop goes next, and the fresh loop it leaves drops whatever work still refers to
    // this system.
}

desktop::Workspace& TestDesktop::workspace()
{
    return m_system->workspace();
}

std::string TestDesktop::appPath(const std::string& name) const
{
    return m_root + "/Applications/" + name + ".app";
}

std::string TestDesktop::writeFile(const std::string& relativePath, const std::string& contents) const
{
    // The path must be relative: joining an absolute one would replace m_root and write outside
    // the fixture tree. Missing folders are created and an existing file is overwritten.
    auto path = fs::path(m_root) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    return path.string();
}

std::string TestDesktop::writeApp(const std::string& name, const std::vector<std::pair<std::string, std::string>>& infoKeys) const
{
    auto base = "Applications/" + name + ".app/Contents/";
    writeFile(base + "Info.plist", plistXml(infoKeys));
    // The executable is named after the application unless the keys say otherwise, so that the
    // file written below is the one Info.plist points to.
    std::string executable = name;
    for (const auto& [key, value] : infoKeys) {
        // Strips the tags: 8 characters for the opening one and 9 for the closing one, 17
        // together. "<string>Editor</string>" has 23 characters, which leaves the 6 of "Editor".
        if (key == "CFBundleExecutable" && value.starts_with("<string>"))
            executable = value.substr(8, value.size() - 17);
    }
    auto path = writeFile(base + "MacOS/" + executable, "#!/bin/sh\nexit 0\n");
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    fs::create_directories(fs::path(m_root) / (base + "Resources"));
    return appPath(name);
}

// The fixture applications differ on purpose in what their Info.plist says, so changing one can
// alter what a test relies on. Editor names its icon without an extension and Browser with one,
// and Browser's display name is not its bundle name. Notes has no icon, Menulet is a UI element,
// Daemon is background only, and Nameless has no bundle identifier.
void TestDesktop::writeFixtures()
{
    fs::create_directories(fs::path(m_root) / "Users/user/Library/Preferences");
    fs::create_directories(fs::path(m_root) / "System/Applications");
    auto icns = icnsWithPng(tinyPng(4, 4));

    auto regular = [](const std::string& name, const std::string& identifier) {
        return std::vector<std::pair<std::string, std::string>> {
            { "CFBundleIdentifier", str(identifier) },
            { "CFBundleName", str(name) },
            { "CFBundleExecutable", str(name) },
            { "CFBundleVersion", str("1") },
            { "CFBundleShortVersionString", str("1.0") },
        };
    };
    auto editor = regular("Editor", "com.example.Editor");
    editor.push_back({ "CFBundleIconFile", str("Editor") });
    writeApp("Editor", editor);
    writeFile("Applications/Editor.app/Contents/Resources/Editor.icns", icns);

    auto browser = regular("Browser", "com.example.Browser");
    browser.push_back({ "CFBundleIconFile", str("Browser.png") });
    browser.push_back({ "CFBundleDisplayName", str("Web Browser") });
    writeApp("Browser", browser);
    writeFile("Applications/Browser.app/Contents/Resources/Browser.png", tinyPng(8, 8, 0xcc3333ff));

    writeApp("Notes", regular("Notes", "com.example.Notes"));
    auto menulet = regular("Menulet", "com.example.Menulet");
    menulet.push_back({ "LSUIElement", "<true/>" });
    writeApp("Menulet", menulet);
    auto daemon = regular("Daemon", "com.example.Daemon");
    daemon.push_back({ "LSBackgroundOnly", "<true/>" });
    writeApp("Daemon", daemon);
    writeApp("Nameless", { { "CFBundleName", str("Nameless") }, { "CFBundleExecutable", str("Nameless") } });

    auto vantory = regular("Vantory", appBundleIdentifier);
    vantory.push_back({ "LSUIElement", "<true/>" });
    vantory.push_back({ "BuildTimestamp", str("1800000000") });
    writeApp("Vantory", vantory);
    writeFile("Applications/Vantory.app/Contents/Resources/StarTemplate.png", tinyPng(18, 18, 0x000000ff));
    writeFile("Applications/Vantory.app/Contents/Resources/UnstarTemplate.png", tinyPng(18, 18, 0x00000080));
    auto lampwick = writeFile("Applications/Vantory.app/Contents/MacOS/Lampwick", "#!/bin/sh\nexit 0\n");
    fs::permissions(lampwick, fs::perms::owner_all, fs::perm_options::add);

    // Comes after the fixture's own images, because files from the source tree replace those of
    // the same name.
    copySourceResources(appPath("Vantory") + "/Contents/Resources");

    // A bundle folder without an Info.plist or an executable.
    fs::create_directories(fs::path(m_root) / "Applications/Broken.app/Contents/MacOS");

    auto core = std::string("System/Library/CoreServices/");
    // Written file by file because writeApp() puts its bundles below Applications.
    writeFile(core + "ControlStrip.app/Contents/Info.plist",
        plistXml({ { "CFBundleIdentifier", str("com.apple.controlstrip") }, { "CFBundleName", str("ControlStrip") },
            { "CFBundleExecutable", str("ControlStrip") }, { "LSBackgroundOnly", "<true/>" } }));
    writeFile(core + "ControlStrip.app/Contents/MacOS/ControlStrip", "");
    auto resources = core + "CoreTypes.bundle/Contents/Resources/";
    for (const char* icon : { "GenericApplicationIcon.icns", "GenericDocumentIcon.icns", "GenericFolderIcon.icns", "SidebarApplicationsFolder.icns" })
        writeFile(resources + icon, icns);
}

ProcessId TestDesktop::startApp(bool asLoginItem)
{
    return startApp(asLoginItem ? desktop::LaunchOrigin::LoginItem : desktop::LaunchOrigin::User);
}

// The source tree's resources/ over the fixture's: what is in a language folder keeps its place
// there, images go to the top of Resources (where named images are looked up), anything else
// keeps its place below resources/. Whatever the source tree lacks stays as the fixture made it.
void TestDesktop::copySourceResources(const std::string& resourcesPath) const
{
    // With the variable unset or empty, or without a resources folder in that tree, the fixture's
    // own files are used as they are.
    const char* sourceDirectory = std::getenv("VANTORY_SOURCE_DIR");
    if (!sourceDirectory || !*sourceDirectory)
        return;
    auto from = fs::path(sourceDirectory) / "resources";
    std::error_code error;
    if (!fs::is_directory(from, error))
        return;
    // An error while walking the tree ends the walk quietly. The calls that create folders and
    // copy files take no error code, so a failure there throws.
    for (auto entry = fs::recursive_directory_iterator(from, error); !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (!entry->is_regular_file(error))
            continue;
        auto relative = entry->path().lexically_relative(from);
        // The first part of the relative path decides: "en.lproj/Help.png" keeps its place, while
        // "images/Star.png" becomes "Star.png". Images of the same name from different folders
        // thus share one target, and the one copied later stays.
        bool inLanguageFolder = relative.begin()->extension() == ".lproj";
        auto target = fs::path(resourcesPath) / (inLanguageFolder || !isImageFile(relative) ? relative : relative.filename());
        fs::create_directories(target.parent_path());
        fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing);
    }
}

std::string TestDesktop::copyApp(const std::string& folder) const
{
    auto destination = fs::path(m_root) / folder / "Vantory.app";
    // A copy made earlier is kept, so later changes to the original bundle do not reach it. The
    // path is returned in both cases.
    if (!fs::exists(destination)) {
        fs::create_directories(destination.parent_path());
        fs::copy(appPath("Vantory"), destination, fs::copy_options::recursive);
    }
    return destination.string();
}

bool TestDesktop::isAppRunning() const
{
    // m_appProcess keeps its value after the app has ended, so having a number is not enough; the
    // workspace must still list it as running.
    return m_appProcess && m_system->workspace().runningProcess(*m_appProcess);
}

ProcessId TestDesktop::startApp(desktop::LaunchOrigin origin)
{
    // An app that is already running is not launched again, but the code below still connects it.
    // logIn() relies on this for a process the system started itself.
    if (!isAppRunning()) {
        stepTime();
        auto pid = workspace().launch(m_appBundlePath, 0, {}, origin);
        if (!pid)
            throw std::runtime_error("cannot launch the app under test: " + pid.error().message);
        m_appProcess = pid.value();
    }
    auto pid = *m_appProcess;
    // Set before the delegate is launched, so that the app's startup code finds its own bundle as
    // the main one.
    platform::Bundle::setMainBundlePath(m_appBundlePath);
    if (m_delegateFactory) {
        // A process that is not connected yet is a new one: it starts from its main.
        if (!m_system->isConnected(pid)) {
            // The simulated process is new but the test's process is not, so the updater left from
            // an earlier run is dropped first. The hook runs after that and before the app's own
            // code, and what it sets up is not reset again here.
            platform::resetSharedUpdater();
            if (m_beforeAppLaunch)
                m_beforeAppLaunch();
            // The factory keeps this process's number, so a link made through it later still
            // belongs to the same simulated process.
            platform::setLinkFactory([this, pid] { return appLink(pid); });
            platform::launchApplication(m_delegateFactory);
        }
    } else {
        // Without a delegate factory no app code is launched; the test itself speaks for the
        // process through the shared connection.
        platform::Connection::setShared(platform::Connection::make(appLink(pid)));
        // The application object listens for reopen and terminate requests from its first use on.
        (void)platform::Application::shared();
    }
    runUntilIdle();
    return pid;
}

std::shared_ptr<protocol::Link> TestDesktop::appLink(ProcessId pid)
{
    // Notes the name of each request the link reports. The lambda holds m_appRequests itself and
    // not the desktop object.
    return std::make_shared<testsupport::RecordingLink>(m_system->connect(pid), [names = m_appRequests](protocol::Envelope request) {
        names->push_back(std::move(request.name));
    });
}

bool TestDesktop::quitApp()
{
    // False has two meanings: the app was not running, or it is still running after being asked to
    // quit. True means that it ran and has now ended.
    if (!isAppRunning())
        return false;
    stepTime();
    workspace().requestTerminate(*m_appProcess);
    runUntilIdle();
    return !isAppRunning();
}

desktop::AlertServer& TestDesktop::alerts()
{
    // The other alert helpers come through here on each call, so they depend on install() giving
    // back the server already installed; otherwise prepared answers and the list of shown alerts
    // would be lost.
    return desktop::AlertServer::install(*m_system);
}

const std::vector<desktop::AlertServer::Shown>& TestDesktop::shownAlerts()
{
    return alerts().shown();
}

void TestDesktop::answerNextAlert(std::int64_t buttonIndex, bool suppressed)
{
    alerts().answerNext({ buttonIndex, suppressed });
}

void TestDesktop::answerAlerts(std::int64_t buttonIndex, bool suppressed)
{
    // Both values are captured by copy, since the responder is called after this function has
    // returned. Unlike answerNext(), it is not tied to a single alert.
    alerts().setResponder([buttonIndex, suppressed](ProcessId, const protocol::AlertRecord&) {
        return protocol::AlertReply { buttonIndex, suppressed };
    });
}

ProcessId TestDesktop::launch(const std::string& bundleIdentifier)
{
    auto record = m_system->catalog().applicationWithBundleIdentifier(bundleIdentifier);
    // A missing fixture throws, so a mistyped identifier stops the test here and not at a later
    // expectation.
    if (!record)
        throw std::runtime_error("no fixture application " + bundleIdentifier);
    return launchAt(record->path);
}

ProcessId TestDesktop::launchAt(const std::string& bundlePath, std::uint32_t options)
{
    stepTime();
    auto pid = workspace().launch(bundlePath, options);
    if (!pid)
        throw std::runtime_error("launch failed: " + pid.error().message);
    return pid.value();
}

ProcessId TestDesktop::startExecutable(const std::string& path)
{
    stepTime();
    return workspace().startExecutable(path);
}

void TestDesktop::activate(ProcessId pid)
{
    stepTime();
    workspace().activate(pid, 0);
}
// This call and the four after it go straight to the workspace, without the clock step that
// activate() takes first.
void TestDesktop::hide(ProcessId pid) { workspace().hide(pid); }
void TestDesktop::unhide(ProcessId pid) { workspace().unhide(pid); }
void TestDesktop::quit(ProcessId pid) { workspace().requestTerminate(pid); }
void TestDesktop::kill(ProcessId pid) { workspace().end(pid); }
void TestDesktop::setRefusesTerminate(ProcessId pid, bool refuses) { workspace().setRefusesTerminate(pid, refuses); }
void TestDesktop::powerOff() { workspace().powerOff(); }

void TestDesktop::logIn()
{
    stepTime();
    m_system->loginItems().logIn();
    if (!isAppRunning()) {
        // If the app was among the login items, the system has already started it. Its process is
        // taken over before startApp() is called, which then finds it running and connects it
        // without launching a second one.
        if (auto pid = pidOf(appBundleIdentifier)) {
            m_appProcess = *pid;
            startApp(true);
        }
    }
}

std::optional<ProcessId> TestDesktop::pidOf(const std::string& bundleIdentifier) const
{
    if (const auto* process = m_system->workspace().runningProcess(bundleIdentifier))
        return process->pid;
    return std::nullopt;
}

std::optional<protocol::ApplicationInfo> TestDesktop::info(ProcessId pid) const
{
    if (const auto* process = m_system->workspace().process(pid))
        return m_system->workspace().info(*process);
    return std::nullopt;
}

std::optional<ProcessId> TestDesktop::frontmost() const { return m_system->workspace().frontmost(); }
std::optional<ProcessId> TestDesktop::menuBarOwner() const { return m_system->workspace().menuBarOwner(); }
std::optional<ProcessId> TestDesktop::controlStrip() const { return m_system->workspace().controlStrip(); }

void TestDesktop::holdModifiers(std::uint64_t flags) { m_system->keyboard().setModifierFlags(flags); }
// Uses the modifiers set with holdModifiers(); the other form takes them from the caller.
bool TestDesktop::pressKey(std::uint32_t keyCode) { return pressKey(keyCode, m_system->keyboard().modifierFlags()); }
bool TestDesktop::pressKey(std::uint32_t keyCode, std::uint64_t modifiers)
{
    stepTime();
    // The result says whether a hot key matched. The press reaches the app through the run loop,
    // so the caller has to drain it before looking for effects.
    return m_system->keyboard().press(keyCode, modifiers);
}

std::vector<std::string> TestDesktop::loginItemPaths() const
{
    std::vector<std::string> paths;
    for (const auto& item : m_system->loginItems().snapshot())
        paths.push_back(item.path);
    return paths;
}

void TestDesktop::addLoginItem(const std::string& path) { m_system->loginItems().insertAtTop(path); }

std::vector<std::string> TestDesktop::openedURLs() const
{
    std::vector<std::string> urls;
    for (const auto& opened : m_system->workspace().openedURLs())
        urls.push_back(opened.url);
    return urls;
}

void TestDesktop::runUntilIdle() { m_mainLoop.loop->runUntilIdle(); }
// Moves the clock on by a fixed interval before an action, so that two actions in a row do not
// happen at the same time.
void TestDesktop::stepTime() { m_mainLoop.loop->advance(userActionInterval); }
void TestDesktop::advance(double seconds) { m_mainLoop.loop->advance(seconds); }
double TestDesktop::now() const { return m_mainLoop.loop->now(); }

} // namespace testsupport
