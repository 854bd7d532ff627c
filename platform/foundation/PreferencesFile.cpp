#include "platform/foundation/PreferencesFile.h"

#include "platform/foundation/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view fileExtension = ".plist";

std::string errnoText()
{
    return std::strerror(errno);
}

// mkdir -p; an existing folder is fine.
bool makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        auto prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string utcTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

} // namespace

PreferencesFile::PreferencesFile(std::string domain)
    : m_domain(std::move(domain))
    , m_path(preferencesPath() + "/" + m_domain + std::string(fileExtension))
{
}

bool PreferencesFile::isValidDomain(std::string_view domain)
{
    return !domain.empty() && !domain.starts_with('.') && domain.find('/') == std::string_view::npos
        && domain.find('\0') == std::string_view::npos;
}

std::vector<std::string> PreferencesFile::domains()
{
    std::vector<std::string> result;
    DIR* folder = ::opendir(preferencesPath().c_str());
    if (!folder)
        return result;
    while (auto entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (!name.ends_with(fileExtension))
            continue;
        auto domain = name.substr(0, name.size() - fileExtension.size());
        if (isValidDomain(domain))
            result.emplace_back(domain);
    }
    ::closedir(folder);
    std::sort(result.begin(), result.end());
    return result;
}

bool PreferencesFile::exists() const
{
    struct stat info {};
    return ::stat(m_path.c_str(), &info) == 0;
}

PreferencesFile::Stamp PreferencesFile::currentStamp() const
{
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0)
        return {};
    auto nanoseconds = [](const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    return Stamp { true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

bool PreferencesFile::changedSinceLastAccess() const
{
    return currentStamp() != m_lastStamp;
}

Result<PlistDictionary> PreferencesFile::load(DamagedFile damaged)
{
    m_setAsidePath.reset();
    m_lastStamp = currentStamp();
    if (!m_lastStamp.exists) {
        if (errno == ENOENT || errno == ENOTDIR)
            return PlistDictionary {};
        return Error::make("cannot look at " + m_path + ": " + errnoText());
    }

    auto value = readPropertyListFile(m_path);
    if (value && value->isDictionary())
        return std::move(*value->dictionary());

    // A read error already names the file.
    auto reason = value ? m_path + ": its root is not a dictionary" : value.error().message;
    if (damaged == DamagedFile::Keep)
        return Error::make(reason);
    auto aside = setAside();
    if (!aside)
        return aside.error();
    m_setAsidePath = *aside;
    m_lastStamp = currentStamp();
    return PlistDictionary {};
}

Result<std::string> PreferencesFile::setAside()
{
    auto base = m_path + ".damaged-" + utcTimestamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replaces an earlier set-aside file, even one made a moment ago by another process.
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0)
            return candidate;
        if (errno != EEXIST)
            return Error::make("cannot set aside the unreadable " + m_path + ": " + errnoText());
    }
    return Error::make("cannot find a free name to set aside " + m_path);
}

Result<void> PreferencesFile::save(const PlistDictionary& values)
{
    auto folder = m_path.substr(0, m_path.rfind('/'));
    if (!makeFolders(folder))
        return Error::make("cannot create " + folder + ": " + errnoText());
    auto written = writePropertyListFile(m_path, PlistValue(values), PlistFormat::Binary);
    if (!written)
        return written;
    m_lastStamp = currentStamp();
    return {};
}

Result<void> PreferencesFile::remove()
{
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        return Error::make("cannot delete " + m_path + ": " + errnoText());
    m_lastStamp = currentStamp();
    return {};
}

} // namespace platform
