#include "platform/foundation/PreferencesFile.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

#include "base/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view fileExtension = ".plist";
constexpr std::string_view lockExtension = ".lock";
// A temporary is "DOMAIN.plist.tmp-" and six letters or digits from mkostemp: a name that no
// domain file (they end in ".plist") and no file a person would name can have.
constexpr std::string_view temporaryInfix = ".tmp-";
constexpr std::string_view temporaryPattern = "XXXXXX";
// A pending file is "DOMAIN.plist.pending-" and digits and dashes only (its time, process and
// number); its temporary while it is written ends in ".tmp-XXXXXX".
constexpr std::string_view pendingInfix = ".pending-";
// Reading a folder stops after this many names of pending files (it is no list to walk for good).
constexpr std::size_t pendingNamesScanned = 16 * 1024;
// The keys of a pending file's dictionary.
constexpr const char* pendingChangedKey = "Changed";
constexpr const char* pendingRemovedKey = "Removed";

std::string errnoText()
{
    return std::strerror(errno);
}

// mkdir -p; an existing folder is fine.
bool makeFolders(const std::string& path)
{
    // For "/a/b" this makes "/a" and then "/a/b". The search starts at index 1 so that the leading
    // slash yields no empty prefix, and the final npos makes substr return the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        auto prefix = path.substr(0, slash);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

std::string folderOf(const std::string& path)
{
    // "x.plist" gives "." and "/x.plist" gives "/"; cutting the latter at its slash would leave an
    // empty name.
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The set-aside name says when, by the run loop's clock, so that tests on a virtual clock see
// the names they expect.
std::string utcTimestamp()
{
    auto now = static_cast<std::time_t>(std::floor(RunLoop::main().now()));
    std::tm parts {};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

bool isLetterOrDigit(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9');
}

bool isPendingSuffix(std::string_view suffix)
{
    return !suffix.empty() && std::all_of(suffix.begin(), suffix.end(), [](char character) { return (character >= '0' && character <= '9') || character == '-'; });
}

// Reads a regular file of at most `limit` bytes without blocking on it; nothing when it does not exist.
Result<std::optional<std::string>> readBounded(const std::string& path, std::size_t limit, struct stat& info, int flags = 0)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::optional<std::string>();
        return Error::make("cannot open " + path + ": " + errnoText());
    }
    auto fail = [&](std::string message) {
        ::close(descriptor);
        return Error::make(std::move(message));
    };
    if (::fstat(descriptor, &info) != 0)
        return fail("cannot look at " + path + ": " + errnoText());
    if (!S_ISREG(info.st_mode))
        return fail(path + " is not a regular file");
    auto tooLarge = path + " is larger than " + (limit >= 1024 * 1024 ? std::to_string(limit / (1024 * 1024)) + " MB" : std::to_string(limit) + " bytes");
    if (static_cast<unsigned long long>(info.st_size) > limit)
        return fail(tooLarge);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("cannot read " + path + ": " + errnoText());
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // The file grew while being read.
        if (bytes.size() > limit)
            return fail(tooLarge);
    }
    ::close(descriptor);
    return std::optional<std::string>(std::move(bytes));
}

// The name of a new pending file: names sort in the order they were made, across processes by
// the calendar time (to the nanosecond) and within one process by a count, so that a clock set
// back cannot put a later change of this process before an earlier one.
std::string newPendingSuffix()
{
    static std::atomic<long long> last { 0 };
    static std::atomic<unsigned> count { 0 };
    long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    long long previous = last.load();
    long long chosen;
    do {
        chosen = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, chosen));
    char text[64];
    std::snprintf(text, sizeof text, "%020lld-%d-%u", chosen, static_cast<int>(::getpid()), count++);
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int descriptor)
        : m_descriptor(descriptor) { }
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }
    int release() { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

} // namespace

PreferencesFile::PreferencesFile(std::string domain)
    : m_domain(std::move(domain))
    , m_path(preferencesPath() + "/" + m_domain + std::string(fileExtension))
{
}

PreferencesFile::PreferencesFile(std::string domain, std::string path)
    : m_domain(std::move(domain))
    , m_path(std::move(path))
{
}

PreferencesFile PreferencesFile::atPath(std::string path)
{
    // Copied before path is moved from, since the path serves as the domain too.
    auto domain = path;
    PreferencesFile file(std::move(domain), std::move(path));
    // With this off, lock skips makeFolders, and a missing folder shows up as a failure to open
    // the lock file.
    file.m_createsFolder = false;
    return file;
}

PreferencesFile::PreferencesFile(PreferencesFile&& other) noexcept
    : m_domain(std::move(other.m_domain))
    , m_path(std::move(other.m_path))
    , m_lastStamp(std::move(other.m_lastStamp))
    , m_appliedPending(std::move(other.m_appliedPending))
    , m_readUnderLock(other.m_readUnderLock)
    , m_damagedStamp(other.m_damagedStamp)
    , m_setAsidePath(std::move(other.m_setAsidePath))
    , m_createsFolder(other.m_createsFolder)
    , m_lockDescriptor(std::exchange(other.m_lockDescriptor, -1))
    , m_lockDepth(std::exchange(other.m_lockDepth, 0))
{
}

PreferencesFile::~PreferencesFile()
{
    if (m_lockDescriptor >= 0)
        ::close(m_lockDescriptor);
}

std::optional<std::string> PreferencesFile::domainError(std::string_view domain)
{
    if (domain.empty())
        return "The domain name is empty";
    // The length and NUL checks come before those that quote the name, so a quoted name is at most
    // 200 bytes long and holds no NUL.
    if (domain.size() > maximumDomainLength)
        return "Domain name too long: " + std::to_string(domain.size()) + " bytes, at most " + std::to_string(maximumDomainLength);
    if (domain.find('\0') != std::string_view::npos)
        return std::string("Invalid domain name: it holds a NUL character");
    if (domain.find('/') != std::string_view::npos)
        return "Invalid domain name: \"" + std::string(domain) + "\" holds a '/'";
    if (domain.starts_with('.') && domain != globalDomain)
        return "Invalid domain name: \"" + std::string(domain) + "\" starts with '.'";
    return std::nullopt;
}

std::vector<std::string> PreferencesFile::domains()
{
    std::vector<std::string> result;
    DIR* folder = ::opendir(preferencesPath().c_str());
    if (!folder)
        return result;
    while (auto entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        // Lock files, temporaries and set-aside files share this folder, but their suffixes come
        // after ".plist", so they drop out here. A file named just ".plist" leaves an empty
        // domain, which isValidDomain rejects.
        if (!name.ends_with(fileExtension))
            continue;
        auto domain = name.substr(0, name.size() - fileExtension.size());
        if (isValidDomain(domain) && domain != globalDomain)
            result.emplace_back(domain);
    }
    ::closedir(folder);
    std::sort(result.begin(), result.end());
    return result;
}

bool PreferencesFile::exists() const
{
    struct stat info { };
    return ::stat(m_path.c_str(), &info) == 0 || !pendingNames().empty();
}

PreferencesFile::FileStamp PreferencesFile::stampOf(const struct stat& info)
{
    auto nanoseconds = [](const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    return FileStamp { true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

PreferencesFile::FileStamp PreferencesFile::currentFileStamp() const
{
    struct stat info { };
    if (::stat(m_path.c_str(), &info) != 0)
        return {};
    return stampOf(info);
}

PreferencesFile::Stamp PreferencesFile::currentStamp() const
{
    return Stamp { currentFileStamp(), pendingNames() };
}

bool PreferencesFile::changedSinceLastAccess() const
{
    // Before the first read or save the last stamp is the default one, so an existing file counts
    // as changed.
    return currentStamp() != m_lastStamp;
}

std::vector<std::string> PreferencesFile::pendingNames() const
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(folderOf(m_path).c_str());
    if (!folder)
        return names;
    auto prefix = nameOf(m_path) + std::string(pendingInfix);
    while (auto entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name.starts_with(prefix) && isPendingSuffix(name.substr(prefix.size())))
            names.emplace_back(name);
        if (names.size() >= pendingNamesScanned)
            break;
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());
    if (names.size() > maximumPendingFiles)
        names.resize(maximumPendingFiles);
    return names;
}

std::string PreferencesFile::pendingPath(const std::string& name) const
{
    return folderOf(m_path) + "/" + name;
}

std::vector<std::string> PreferencesFile::applyPending(const std::vector<std::string>& names, PlistDictionary& values) const
{
    std::vector<std::string> applied;
    for (const auto& name : names) {
        struct stat info { };
        // A pending file that cannot be read, or is no such file (a person made it), is
        // passed over and left where it is.
        auto bytes = readBounded(pendingPath(name), maximumPendingFileSize, info, O_NOFOLLOW);
        if (!bytes || !*bytes)
            continue;
        auto value = readPropertyList(**bytes);
        if (!value || !value->isDictionary())
            continue;
        const auto& change = *value->dictionary();
        auto changed = change.find(pendingChangedKey);
        auto removed = change.find(pendingRemovedKey);
        if ((changed != change.end() && !changed->second.isDictionary()) || (removed != change.end() && !removed->second.isArray()))
            continue;
        if (changed != change.end()) {
            for (const auto& [key, changedValue] : *changed->second.dictionary())
                values.insert_or_assign(key, changedValue);
        }
        if (removed != change.end()) {
            for (const auto& key : *removed->second.array()) {
                if (auto text = key.string())
                    values.erase(*text);
            }
        }
        applied.push_back(name);
    }
    return applied;
}

void PreferencesFile::removePending(const std::vector<std::string>& names) const
{
    for (const auto& name : names)
        ::unlink(pendingPath(name).c_str());
}

PreferencesFile::Lock::~Lock()
{
    // A moved-from Lock has no file and does nothing. With two nested locks, the first to go
    // lowers the depth from 2 to 1 and keeps the descriptor; the second reaches 0 and closes it,
    // which releases the flock.
    if (!m_file || --m_file->m_lockDepth > 0)
        return;
    ::close(std::exchange(m_file->m_lockDescriptor, -1));
}

Result<bool> PreferencesFile::acquire(double patience)
{
    auto folder = folderOf(m_path);
    if (m_createsFolder && !makeFolders(folder))
        return Error::make("cannot create " + folder + ": " + errnoText());
    auto lockPath = m_path + std::string(lockExtension);
    Descriptor descriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0600));
    if (descriptor.get() < 0)
        return Error::make("cannot open the lock " + lockPath + ": " + errnoText());
    struct stat info { };
    if (::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Error::make("the lock " + lockPath + " is not a regular file");

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(std::max(patience, 0.0)));
    auto pause = std::chrono::microseconds(200);
    while (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Error::make("cannot lock " + lockPath + ": " + errnoText());
        if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline)
            return false;
        if (errno == EWOULDBLOCK)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, std::max<std::chrono::steady_clock::duration>(deadline - std::chrono::steady_clock::now(), std::chrono::microseconds(1))));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    m_lockDescriptor = descriptor.release();
    m_lockDepth = 1;
    mergePending();
    return true;
}

Result<PreferencesFile::Lock> PreferencesFile::lock(double patience)
{
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return Lock(this);
    }
    if (!TRY(acquire(patience)))
        return Error::make("another writer has held " + m_path + std::string(lockExtension) + " for too long");
    return Lock(this);
}

Result<std::optional<PreferencesFile::Lock>> PreferencesFile::tryLock()
{
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return std::optional<Lock>(Lock(this));
    }
    if (!TRY(acquire(0)))
        return std::optional<Lock>();
    return std::optional<Lock>(Lock(this));
}

// With the lock just taken: the pending files go into the domain's file, and only then are
// they deleted, so that a reader sees each change at all times (once in the file and in a
// pending file, which lays the same values again) and a holder killed half way leaves it to
// the next. The holder's own change comes after, in a write of its own: a reader that still
// finds a pending file beside the holder's new file would lay an older value over it.
void PreferencesFile::mergePending()
{
    auto names = pendingNames();
    if (names.empty())
        return;
    // A file that cannot be read, or is damaged, waits for its writer, who reads it anew.
    auto file = readFile();
    if (!file || file->contents.damage)
        return;
    auto values = std::move(file->contents.values);
    auto applied = applyPending(names, values);
    if (applied.empty())
        return;
    removeLeftoverTemporaries();
    if (values.empty()) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            return;
    } else {
        auto bytes = encode(values);
        if (!bytes || !replace(*bytes))
            return;
    }
    removePending(applied);
}

Result<PreferencesFile::FileContents> PreferencesFile::readFile() const
{
    struct stat info { };
    auto bytes = TRY(readBounded(m_path, maximumFileSize, info));
    if (!bytes)
        return FileContents {};
    // The stamp of the file that was read, not of whatever the path names by now.
    FileContents result { {}, stampOf(info) };
    auto value = readPropertyList(*bytes);
    if (!value)
        result.contents.damage = m_path + ": " + value.error().message;
    else if (!value->isDictionary())
        result.contents.damage = m_path + ": its root is not a dictionary";
    else
        result.contents.values = std::move(*value->dictionary());
    return result;
}

Result<PreferencesFile::Contents> PreferencesFile::read()
{
    m_damagedStamp.reset();
    // The file first, then the pending files: one that is merged and deleted meanwhile is in
    // the file read, or the reader hears of the new file.
    auto file = TRY(readFile());
    auto names = pendingNames();
    m_appliedPending = applyPending(names, file.contents.values);
    m_readUnderLock = m_lockDepth > 0;
    m_lastStamp = Stamp { file.stamp, std::move(names) };
    if (file.contents.damage)
        m_damagedStamp = file.stamp;
    return std::move(file.contents);
}

Result<PlistDictionary> PreferencesFile::load(DamagedFile damaged)
{
    m_setAsidePath.reset();
    auto contents = TRY(read());
    if (!contents.damage)
        return std::move(contents.values);
    if (damaged == DamagedFile::Keep)
        return Error::make(*contents.damage);
    // Read again under the lock: a writer may have replaced the file since, and moving its
    // fresh file aside would hide it. One that holds the lock now is about to.
    auto held = TRY(tryLock());
    if (!held)
        return Error::make(*contents.damage + ", and another writer is replacing it");
    contents = TRY(read());
    if (contents.damage)
        m_setAsidePath = TRY(setAside());
    return std::move(contents.values);
}

Result<std::string> PreferencesFile::setAside()
{
    if (!m_damagedStamp)
        return Error::make("no damaged file of " + m_path + " was read");
    auto held = TRY(lock());
    if (currentFileStamp() != *m_damagedStamp)
        return Error::make(m_path + " was replaced while being set aside");
    auto base = m_path + ".damaged-" + utcTimestamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replaces an earlier set-aside file, even one made a moment ago by another process.
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            m_damagedStamp.reset();
            m_lastStamp.file = currentFileStamp();
            return candidate;
        }
        if (errno != EEXIST)
            return Error::make("cannot set aside the unreadable " + m_path + ": " + errnoText());
    }
    return Error::make("cannot find a free name to set aside " + m_path);
}

// Also the temporaries of pending files, which are written without the lock: one that a living
// writer is still writing goes too, and that writer's rename fails and is tried again.
void PreferencesFile::removeLeftoverTemporaries() const
{
    auto prefix = nameOf(m_path) + std::string(temporaryInfix);
    auto pendingPrefix = nameOf(m_path) + std::string(pendingInfix);
    DIR* folder = ::opendir(folderOf(m_path).c_str());
    if (!folder)
        return;
    while (auto entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        if (name.starts_with(pendingPrefix)) {
            auto infix = name.rfind(temporaryInfix);
            if (infix == std::string_view::npos || infix < pendingPrefix.size() || !isPendingSuffix(name.substr(pendingPrefix.size(), infix - pendingPrefix.size())))
                continue;
            name = name.substr(infix + temporaryInfix.size());
        } else if (name.starts_with(prefix)) {
            name = name.substr(prefix.size());
        } else {
            continue;
        }
        if (name.size() != temporaryPattern.size() || !std::all_of(name.begin(), name.end(), isLetterOrDigit))
            continue;
        struct stat info { };
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

Result<void> PreferencesFile::replace(const Data& bytes)
{
    return base::replaceFileAtomically(m_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), temporaryInfix);
}

Result<Data> PreferencesFile::encode(const PlistDictionary& values)
{
    // No file is touched here, so the result can be prepared before any lock is taken.
    return writePropertyList(PlistValue(values), PlistFormat::Binary);
}

Result<void> PreferencesFile::save(const PlistDictionary& values)
{
    // Encoded first: a value that no file can hold fails before anything on disk changes.
    return saveEncoded(TRY(encode(values)));
}

Result<void> PreferencesFile::saveEncoded(const Data& bytes)
{
    auto held = TRY(lock());
    removeLeftoverTemporaries();
    TRY(replace(bytes));
    finishWrite();
    return {};
}

Result<void> PreferencesFile::remove()
{
    if (!exists()) {
        m_lastStamp = {};
        return {};
    }
    auto held = TRY(lock());
    removeLeftoverTemporaries();
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        return Error::make("cannot delete " + m_path + ": " + errnoText());
    // The lock merged the pending files into the file just deleted; those it could not merge
    // (the file was damaged) go with the domain too.
    removePending(pendingNames());
    m_appliedPending.clear();
    m_lastStamp = currentStamp();
    return {};
}

// After a write under the lock: the pending files that the values came with are in the new file
// now. What this object saw of the others stays unread, so that a pending file made meanwhile
// still counts as a change.
void PreferencesFile::finishWrite()
{
    if (m_readUnderLock && m_lockDepth > 0) {
        removePending(m_appliedPending);
        std::erase_if(m_lastStamp.pending, [&](const std::string& name) { return std::find(m_appliedPending.begin(), m_appliedPending.end(), name) != m_appliedPending.end(); });
        m_appliedPending.clear();
    }
    m_lastStamp.file = currentFileStamp();
}

Result<void> PreferencesFile::savePending(const PlistDictionary& changed, const std::vector<std::string>& removed)
{
    PlistArray removedKeys;
    for (const auto& key : removed)
        removedKeys.emplace_back(key);
    auto bytes = TRY(encode(PlistDictionary { { pendingChangedKey, changed }, { pendingRemovedKey, std::move(removedKeys) } }));
    if (pendingNames().size() >= maximumPendingFiles)
        return Error::make(std::to_string(maximumPendingFiles) + " changes of " + m_path + " wait for its lock already");
    auto folder = folderOf(m_path);
    if (m_createsFolder && !makeFolders(folder))
        return Error::make("cannot create " + folder + ": " + errnoText());
    auto name = nameOf(m_path) + std::string(pendingInfix) + newPendingSuffix();
    return base::replaceFileAtomically(pendingPath(name), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), temporaryInfix);
}

} // namespace platform
