/*
 * Each test builds its own small tree or process, drives one class through its public calls, and
 * compares the result with a short expected list. The index and icon tests write real files under
 * a temporary folder, which is declared first so that it is removed after the index or theme
 * reading it is gone. The index tests share one pattern: indexAll() fills the catalogue once, and
 * reindex() or the inotify watch then brings it up to date. The launcher test starts a real
 * program and reads its state back from /proc.
 */
#include "desktop/x11/DesktopEntryIndex.h"
#include "desktop/x11/IconTheme.h"
#include "desktop/x11/KeyMapping.h"
#include "desktop/x11/Launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace desktop::x11 {
namespace {

namespace fs = std::filesystem;

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array. The
        // result points into that array and is copied into m_path, which outlives it.
        char pattern[] = "/tmp/vantory-x11-XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TemporaryFolder()
    {
        // With an error code, remove_all reports file system failures here instead of throwing,
        // which would end the whole test run from inside a destructor.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    std::string path(const std::string& relative) const { return m_path + "/" + relative; }
    void write(const std::string& relative, const std::string& text) const
    {
        // Parent folders are made on demand, so a test can name a nested path directly. The
        // temporary stream closes at the end of its statement: the text is in the file before the
        // caller goes on, and an earlier file of that name is replaced whole.
        fs::create_directories(fs::path(path(relative)).parent_path());
        std::ofstream(path(relative), std::ios::binary) << text;
    }

private:
    std::string m_path;
};

// The name also serves as the command, so it has to be a word the Exec rules accept. The extra
// text lands in the same group after Exec, and each key in it brings its own newline.
std::string entry(const std::string& name, const std::string& extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

TEST(DesktopEntryIndex, KeepsWhatAPersonIsMeantToSeeAndTheFirstFolderWins)
{
    TemporaryFolder folder;
    folder.write("home/applications/shared.desktop", entry("HomeCopy"));
    // This hidden entry comes from the first folder, so it also keeps out the ordinary
    // quiet.desktop of the system folder: the id "quiet" is missing from the expected list.
    folder.write("home/applications/quiet.desktop", entry("QuietHome", "Hidden=true\n"));
    folder.write("system/applications/quiet.desktop", entry("QuietSystem"));
    folder.write("system/applications/shared.desktop", entry("SystemCopy"));
    folder.write("system/applications/org/example/Nested.desktop", entry("Nested"));
    folder.write("system/applications/quiet2.desktop", entry("Quiet", "NoDisplay=true\n"));
    folder.write("system/applications/removed.desktop", entry("Removed", "Hidden=true\n"));
    folder.write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
    folder.write("system/applications/missing.desktop", entry("Missing", "TryExec=/nonexistent/program\n"));
    folder.write("system/applications/present.desktop", entry("Present", "TryExec=/bin/sh\n"));
    folder.write("system/applications/shell.desktop", "[Desktop Entry]\nType=Application\nName=Shell\nExec=a && b\n");
    // The 70000 padding characters alone pass the limit of 65536 bytes, so the valid entry in
    // front of them doesn't matter.
    folder.write("system/applications/huge.desktop", entry("Huge") + std::string(70000, '#'));
    // The byte 0xe9 opens a three-byte sequence in UTF-8, but a newline follows it, so the file is
    // refused as not UTF-8.
    folder.write("system/applications/latin1.desktop", entry("Caf\xe9"));
    folder.write("system/applications/notes.txt", "not an entry");
    ::mkfifo(folder.path("system/applications/fifo.desktop").c_str(), 0600);

    // The order of the folders is their precedence: for an id found in both, the home folder wins.
    DesktopEntryIndex index({ folder.path("home/applications"), folder.path("system/applications") });
    index.indexAll();
    std::vector<std::string> ids;
    for (const auto& [id, found] : index.entries())
        ids.push_back(id);
    // Ids are compared in ascending order, so this also checks the order in which entries() is
    // walked. Nested.desktop gets its id from its path below the folder, with dashes for slashes.
    EXPECT_EQ(ids, (std::vector<std::string> { "org-example-Nested", "present", "shared" }));
    EXPECT_EQ(index.entry("shared")->name, "HomeCopy");
    EXPECT_EQ(index.entryAtPath(folder.path("system/applications/org/example/Nested.desktop"))->id, "org-example-Nested");
    // The system copy of "shared" lost to the home copy, so its path leads to no entry, although
    // the file exists and is valid.
    EXPECT_EQ(index.entryAtPath(folder.path("system/applications/shared.desktop")), nullptr);

    std::string problems;
    for (const auto& problem : index.problems())
        problems += problem + "\n";
    // These reasons belong to shell.desktop, huge.desktop, latin1.desktop and the fifo, in that
    // order. Problems are joined into one text first, so neither their order nor their full
    // wording matters.
    for (const char* reason : { "shell syntax", "larger than 65536 bytes", "not UTF-8", "not a regular file" })
        EXPECT_NE(problems.find(reason), std::string::npos) << reason << " in " << problems;
}

TEST(DesktopEntryIndex, ReindexFollowsOneChangedFile)
{
    TemporaryFolder folder;
    folder.write("home/applications/app.desktop", entry("First"));
    folder.write("system/applications/app.desktop", entry("System"));
    DesktopEntryIndex index({ folder.path("home/applications"), folder.path("system/applications") });
    index.indexAll();
    ASSERT_EQ(index.entry("app")->name, "First");

    folder.write("home/applications/app.desktop", entry("Changed"));
    // The id alone is passed, so reindex has to look through the folders again in order, and it
    // may find a changed, a hidden, a removed or a new file.
    index.reindex("app");
    EXPECT_EQ(index.entry("app")->name, "Changed");

    folder.write("home/applications/app.desktop", entry("Quiet", "NoDisplay=true\n"));
    index.reindex("app");
    EXPECT_EQ(index.entry("app"), nullptr) << "a NoDisplay entry hides the same id of a later folder";

    // With the home file gone nothing covers the system folder's copy any more, so the id comes
    // back with the other name.
    fs::remove(folder.path("home/applications/app.desktop"));
    index.reindex("app");
    ASSERT_NE(index.entry("app"), nullptr);
    EXPECT_EQ(index.entry("app")->name, "System");

    // The folder org did not exist when indexAll() ran, and the id "org-new" has to lead back to
    // org/new.desktop.
    folder.write("home/applications/org/new.desktop", entry("New"));
    index.reindex("org-new");
    ASSERT_NE(index.entry("org-new"), nullptr);
    EXPECT_EQ(index.entry("org-new")->name, "New");
}

TEST(DesktopEntryIndex, InotifyKeepsTheCatalogueCurrent)
{
    TemporaryFolder folder;
    folder.write("data/applications/old.desktop", entry("Old"));
    // The loop outlives the index, whose watch it serves, as the daemon's does.
    boost::asio::io_context context;
    DesktopEntryIndex index({ folder.path("data/applications") });
    index.indexAll();
    int changes = 0;
    // Stopping the loop from the callback is what lets run() return as soon as a change has been
    // reported.
    index.watch(context, [&] {
        ++changes;
        context.stop();
    });
    auto runUntilChanged = [&] {
        // A stopped io_context returns from run() at once until it is restarted, so the second
        // wait would otherwise end before handling anything.
        context.restart();
        // A bound on the wait, not a measured time: the test fails rather than hangs.
        boost::asio::steady_timer limit(context, std::chrono::seconds(20));
        limit.async_wait([&](const boost::system::error_code& error) {
            // When the limit goes out of scope its wait is cancelled, and the handler may still
            // run with an error during the next call. Stopping then would cut that next wait
            // short.
            if (!error)
                context.stop();
        });
        context.run();
    };

    // The watch is already in place, so the kernel queues this event until the loop runs.
    folder.write("data/applications/added.desktop", entry("Added"));
    runUntilChanged();
    ASSERT_NE(index.entry("added"), nullptr);
    EXPECT_EQ(index.entry("added")->name, "Added");

    fs::remove(folder.path("data/applications/old.desktop"));
    runUntilChanged();
    EXPECT_EQ(index.entry("old"), nullptr);
    // One write can raise several inotify events, so the count has only a lower bound.
    EXPECT_GE(changes, 2);
}

TEST(IconTheme, SizeMatchThenClosestThenInheritedThenHicolorThenPixmaps)
{
    TemporaryFolder folder;
    // Mine offers fixed sizes 48 and 16 and a scalable range from 32 to 256. Size 48 fits both the
    // first and the last directory, and the first listed is expected; 128 fits only the scalable
    // one. For "small" no directory with the file fits 64, so the 16 pixel file is the closest.
    folder.write("icons/Mine/index.theme",
        "[Icon Theme]\nName=Mine\nInherits=Parent\nDirectories=48x48/apps,16x16/apps,scalable/apps\n\n"
        "[48x48/apps]\nSize=48\nType=Fixed\n\n[16x16/apps]\nSize=16\nType=Fixed\n\n"
        "[scalable/apps]\nSize=64\nMinSize=32\nMaxSize=256\nType=Scalable\n");
    folder.write("icons/Mine/48x48/apps/both.png", "png");
    folder.write("icons/Mine/scalable/apps/both.svg", "svg");
    folder.write("icons/Mine/16x16/apps/small.png", "png");
    folder.write("icons/Parent/index.theme", "[Icon Theme]\nName=Parent\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\nType=Threshold\n");
    folder.write("icons/Parent/32x32/apps/inherited.png", "png");
    // Mine does not name hicolor in Inherits, yet "fallback" is expected from here, even though 64
    // is far from the 16 asked for.
    folder.write("icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n\n[64x64/apps]\nSize=64\nType=Fixed\n");
    folder.write("icons/hicolor/64x64/apps/fallback.png", "png");
    folder.write("pixmaps/unthemed.png", "png");
    folder.write("pixmaps/old.xpm", "xpm");

    IconTheme theme({ folder.path("icons") }, { folder.path("pixmaps") }, "Mine");
    const struct {
        const char* name;
        int size;
        std::optional<std::string> file;
    } cases[] = {
        { "both", 48, folder.path("icons/Mine/48x48/apps/both.png") },
        { "both", 128, folder.path("icons/Mine/scalable/apps/both.svg") },
        { "small", 64, folder.path("icons/Mine/16x16/apps/small.png") },
        { "inherited", 64, folder.path("icons/Parent/32x32/apps/inherited.png") },
        { "fallback", 16, folder.path("icons/hicolor/64x64/apps/fallback.png") },
        { "unthemed", 64, folder.path("pixmaps/unthemed.png") },
        { "old", 64, std::nullopt },
        { "nothing", 64, std::nullopt },
        { "../Mine/48x48/apps/both", 48, std::nullopt },
        { "", 48, std::nullopt },
    };
    for (const auto& item : cases)
        EXPECT_EQ(theme.lookup(item.name, item.size), item.file) << item.name << " at " << item.size;
    // An absolute path comes back as it is, without a theme search. The XPM file exists too, so
    // the empty answer below is about its format, as for the name "old" in the table.
    EXPECT_EQ(theme.lookup(folder.path("pixmaps/unthemed.png"), 64), folder.path("pixmaps/unthemed.png"));
    EXPECT_EQ(theme.lookup(folder.path("pixmaps/old.xpm"), 64), std::nullopt);
}

TEST(KeyMapping, PlatformKeysAndModifiersMeetXKeySymbolsAndMasks)
{
    // Each pair is checked in both directions. Key code 0 is a real key here, so a missing mapping
    // has to be nullopt and cannot be 0.
    const struct {
        std::uint32_t keyCode;
        std::uint32_t keySymbol;
    } keys[] = { { 49, 0x20 }, { 0, 0x61 }, { 12, 0x71 }, { 18, 0x31 }, { 36, 0xff0d }, { 48, 0xff09 }, { 53, 0xff1b }, { 122, 0xffbe }, { 111, 0xffc9 }, { 123, 0xff51 }, { 126, 0xff52 } };
    for (const auto& key : keys) {
        EXPECT_EQ(KeyMapping::keySymbol(key.keyCode), key.keySymbol) << key.keyCode;
        EXPECT_EQ(KeyMapping::keyCode(key.keySymbol), key.keyCode) << key.keySymbol;
    }
    // Two symbols lead to key code 12, 0x51 and 0x71, but the way back gives only the lower case
    // one.
    EXPECT_EQ(KeyMapping::keyCode(0x51), 12u) << "Q is the key of q";
    EXPECT_EQ(KeyMapping::keySymbol(10), std::nullopt);

    // Shift 0x20000, Control 0x40000, Option 0x80000, Command 0x100000; X: Shift 1, Lock 2,
    // Control 4, Mod1 8, Mod4 64.
    EXPECT_EQ(KeyMapping::modifierMask(0x20000 | 0x100000), 1 | 64);
    EXPECT_EQ(KeyMapping::modifierMask(0x40000 | 0x80000), 4 | 8);
    EXPECT_EQ(KeyMapping::modifierFlags(1 | 2 | 4 | 8 | 64), 0x20000u | 0x10000u | 0x40000u | 0x80000u | 0x100000u);
    EXPECT_EQ(KeyMapping::modifierFlags(16), 0u) << "Num Lock is no modifier of a shortcut";
}

TEST(Launcher, RunsTheProgramInItsOwnGroupOutsideTheDaemon)
{
    TemporaryFolder folder;
    // The sleep outlasts the checks below and ends by itself after 30 seconds should the kill
    // never be reached.
    auto started = runProgram({ "sleep", "30" }, folder.path(""), { { "VANTORY_LAUNCH_TEST", "yes" } });
    ASSERT_TRUE(started) << started.error().message;
    pid_t pid = *started;
    // A group id equal to the process id makes the program the leader of its own group, so signals
    // sent to the test's group don't reach it.
    EXPECT_EQ(::getpgid(pid), pid);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line, parent;
    while (std::getline(status, line)) {
        // The rest of the line starts with a tab, which atoi skips.
        if (line.starts_with("PPid:"))
            parent = line.substr(5);
    }
    EXPECT_NE(std::atoi(parent.c_str()), ::getpid()) << "the program is not the daemon's child";
    // The launcher returns once the exec has closed its pipe, which the kernel does before it
    // lays out the new program's environment: for a moment the file reads empty.
    std::string text;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10); text.empty() && std::chrono::steady_clock::now() < until;) {
        std::ifstream environment("/proc/" + std::to_string(pid) + "/environ");
        std::stringstream read;
        read << environment.rdbuf();
        text = read.str();
        if (text.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The length 24 counts the 23 visible characters and the zero byte that ends each variable in
    // environ, so a longer value such as "yes2" would not match.
    EXPECT_NE(text.find(std::string("VANTORY_LAUNCH_TEST=yes\0", 24)), std::string::npos);
    ::kill(pid, SIGKILL);

    auto missing = runProgram({ "/nonexistent/program" }, std::nullopt, {});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("No such file or directory"), std::string::npos) << missing.error().message;
    // Here the program exists, so the failure can only come from the working folder.
    auto badFolder = runProgram({ "sleep", "1" }, std::string("/nonexistent/folder"), {});
    ASSERT_FALSE(badFolder);
}

} // namespace
} // namespace desktop::x11
