#include "desktop/x11/AutostartItems.h"

#include "base/AtomicFile.h"
#include "desktop/ApplicationCatalog.h"
#include "desktop/System.h"
#include "desktop/Workspace.h"
#include "desktop/x11/DesktopEntry.h"
#include "desktop/x11/Log.h"
#include "desktop/x11/XdgFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace desktop::x11 {

using namespace protocol;
namespace fs = std::filesystem;

namespace {

constexpr const char* bundleKey = "X-Vantory-Bundle";

// A key's value as written in a file: the string escapes of backslash, newline, tab and a
// leading blank.
std::string escapedValue(const std::string& value)
{
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        char c = value[index];
        if (c == '\\')
            result += "\\\\";
        else if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\r')
            result += "\\r";
        else if (c == ' ' && index == 0)
            result += "\\s";
        else
            result.push_back(c);
    }
    return result;
}

} // namespace

std::string AutostartItems::folderFromEnvironment()
{
    auto config = XdgFolders::configHome();
    return (config.empty() ? std::string("/.config") : config) + "/autostart";
}

AutostartItems::AutostartItems(System& system, std::string folder, std::string launcher)
    : m_system(system)
    , m_folder(std::move(folder))
    , m_launcher(std::move(launcher))
{
    using base::Result;
    system.handle<LoginItemsSnapshotRequest>([this](ProcessId, const LoginItemsSnapshotRequest&) -> Result<LoginItemsReply> {
        return LoginItemsReply { items() };
    });
    system.handle<LoginItemsInsertRequest>([this](ProcessId, const LoginItemsInsertRequest& request) -> Result<LoginItemReply> {
        if (request.path.empty())
            return base::Error::make("empty login item location");
        return LoginItemReply { TRY(insert(request.path)) };
    });
    system.handle<LoginItemsRemoveRequest>([this](ProcessId, const LoginItemsRemoveRequest& request) -> Result<Ack> {
        TRY(remove(request.identifier));
        return Ack {};
    });
    system.handle<LoginItemResolveRequest>([this](ProcessId, const LoginItemResolveRequest& request) -> Result<ResolvedPathReply> {
        return ResolvedPathReply { TRY(resolve(request.identifier)) };
    });
}

std::string AutostartItems::execArgument(const std::string& argument)
{
    constexpr std::string_view plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+=:,@";
    bool quoted = argument.empty() || argument.find_first_not_of(plain) != std::string::npos;
    std::string word;
    for (char c : argument) {
        if (c == '%')
            word += "%%";
        else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
            word += std::string("\\") + c;
        else
            word.push_back(c);
    }
    return escapedValue(quoted ? "\"" + word + "\"" : word);
}

std::uint64_t AutostartItems::identifierFor(const std::string& file)
{
    auto [found, added] = m_identifiers.emplace(file, m_nextIdentifier);
    if (added)
        ++m_nextIdentifier;
    return found->second;
}

std::vector<AutostartItems::Item> AutostartItems::read()
{
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(m_folder, error)) {
        if (files.size() >= maximumItems)
            break;
        auto name = item.path().filename().string();
        if (name.ends_with(".desktop") && name.front() != '.')
            files.push_back(item.path().string());
    }
    std::sort(files.begin(), files.end());
    std::vector<Item> items;
    for (const auto& file : files) {
        auto entry = DesktopEntry::read(file, fs::path(file).stem().string());
        // A Hidden entry is one the person turned off; a damaged one does not start either.
        if (!entry || entry->hidden)
            continue;
        Item item { file, file, false };
        if (auto bundle = entry->keys.find(bundleKey); bundle != entry->keys.end() && !bundle->second.empty()) {
            item.path = bundle->second;
            item.isBundle = true;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<LoginItemRecord> AutostartItems::items()
{
    std::vector<LoginItemRecord> records;
    for (const auto& item : read())
        records.push_back({ identifierFor(item.file), item.path });
    return records;
}

base::Result<LoginItemRecord> AutostartItems::insert(const std::string& path)
{
    auto bundle = m_system.catalog().resolve(path);
    auto record = m_system.catalog().readBundle(bundle);
    if (!record)
        return record.error();
    std::string stem;
    for (char c : ApplicationCatalog::displayName(record->path)) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        stem.push_back(safe ? c : '-');
    }
    std::error_code error;
    fs::create_directories(m_folder, error);
    std::string file = m_folder + "/vantory-" + stem + ".desktop";
    for (int suffix = 2; fs::exists(file, error); ++suffix)
        file = m_folder + "/vantory-" + stem + "-" + std::to_string(suffix) + ".desktop";

    std::string exec;
    for (const auto& argument : { m_launcher, std::string("--root"), m_system.root(), std::string("start"), std::string("--backend"), std::string("x11") })
        exec += (exec.empty() ? "" : " ") + execArgument(argument);
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escapedValue(record->localizedName) + "\nExec=" + exec + "\n" + bundleKey + "=" + escapedValue(record->path) + "\n";
    if (auto written = base::replaceFileAtomically(file, text); !written)
        return base::Error::make("cannot write " + file + ": " + written.error().message);
    return LoginItemRecord { identifierFor(file), record->path };
}

base::Result<void> AutostartItems::remove(std::uint64_t identifier)
{
    for (const auto& item : read()) {
        if (identifierFor(item.file) != identifier)
            continue;
        std::error_code error;
        if (!fs::remove(item.file, error))
            return base::Error::make("cannot remove " + item.file);
        m_identifiers.erase(item.file);
        return {};
    }
    return base::Error::make("no such login item");
}

base::Result<std::string> AutostartItems::resolve(std::uint64_t identifier)
{
    for (const auto& item : read()) {
        if (identifierFor(item.file) != identifier)
            continue;
        std::error_code error;
        if (!fs::exists(item.path, error))
            return base::Error::make("login item location does not exist: " + item.path);
        return item.path;
    }
    return base::Error::make("no such login item");
}

void AutostartItems::logIn()
{
    for (const auto& item : read()) {
        if (!item.isBundle)
            continue;
        auto launched = m_system.workspace().launch(item.path, 0, {}, LaunchOrigin::LoginItem);
        if (!launched)
            log("the login item " + item.path + " does not launch: " + launched.error().message);
    }
}

} // namespace desktop::x11
