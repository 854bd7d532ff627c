/*
 * Loads and stores a dictionary in a property list file, using flock on a neighbouring file to
 * keep writers apart and rename to swap contents in one step. Loading reads and parses the whole
 * file, and can move a damaged one aside under the lock. Saving encodes first, then locks, clears
 * leftover temporaries, writes a new temporary and renames it over the target. Stamps taken from
 * stat link these steps by telling whether the path still names the file last seen. A caller that
 * edits existing values must hold the lock from before the load until after the save.
 */
#include "platform/foundation/PreferencesFile.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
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
// Writers hold the lock for the milliseconds of one read and one write; a holder that keeps it
// longer is stuck, and waiting for it must not stall the caller's run loop for good.
constexpr auto lockPatience = std::chrono::seconds(10);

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

// Closes its descriptor at the end of the scope unless release has handed it over. A negative
// value means nothing is owned, so the result of a failed open can be wrapped first and tested
// afterwards.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) { }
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

// The source is left with descriptor -1 and depth 0, so its destructor does not close the lock
// this object now owns. A living Lock would still point at the source, not here.
PreferencesFile::PreferencesFile(PreferencesFile&& other) noexcept
    : m_domain(std::move(other.m_domain))
    , m_path(std::move(other.m_path))
    , m_lastStamp(other.m_lastStamp)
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
    struct stat info {};
    return ::stat(m_path.c_str(), &info) == 0;
}

// A replacement by rename normally shows as another inode, and an edit in place shows in the times
// or the size. The change time is included because a program can set the modification time back.
// Times become one number: 2 s and 5 ns give 2000000005.
PreferencesFile::Stamp PreferencesFile::stampOf(const struct stat& info)
{
    auto nanoseconds = [](const timespec& time) { return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec; };
    return Stamp { true, info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim) };
}

PreferencesFile::Stamp PreferencesFile::currentStamp() const
{
    struct stat info {};
    // Any stat failure gives the default stamp, so a file that was missing before and is missing
    // now compares as unchanged.
    if (::stat(m_path.c_str(), &info) != 0)
        return {};
    return stampOf(info);
}

bool PreferencesFile::changedSinceLastAccess() const
{
    // Before the first read or save the last stamp is the default one, so an existing file counts
    // as changed.
    return currentStamp() != m_lastStamp;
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

Result<PreferencesFile::Lock> PreferencesFile::lock()
{
    // Opening the lock file again would give a separate flock owner that conflicts with the one
    // already held, and this object would wait on itself until the deadline. Counting avoids that.
    if (m_lockDepth > 0) {
        ++m_lockDepth;
        return Lock(this);
    }
    auto folder = folderOf(m_path);
    if (m_createsFolder && !makeFolders(folder))
        return Error::make("cannot create " + folder + ": " + errnoText());
    auto lockPath = m_path + std::string(lockExtension);
    // O_NOFOLLOW refuses a symbolic link at this name, and O_NONBLOCK keeps a special file from
    // stalling the open before fstat can reject it. O_CLOEXEC stops a program started by exec from
    // inheriting the descriptor and keeping the lock alive.
    Descriptor descriptor(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0600));
    if (descriptor.get() < 0)
        return Error::make("cannot open the lock " + lockPath + ": " + errnoText());
    struct stat info {};
    if (::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Error::make("the lock " + lockPath + " is not a regular file");

    auto deadline = std::chrono::steady_clock::now() + lockPatience;
    // Pauses double from 200 microseconds through 400, 800 and so on up to 10 milliseconds: a
    // short hold is noticed quickly and a long one costs little processor time. The steady clock
    // keeps changes to the system time from moving the deadline.
    auto pause = std::chrono::microseconds(200);
    while (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Error::make("cannot lock " + lockPath + ": " + errnoText());
        if (std::chrono::steady_clock::now() >= deadline)
            return Error::make("another writer has held " + lockPath + " for too long");
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
    // Ownership passes to the member only once the lock is held; on the earlier returns,
    // Descriptor closes the file.
    m_lockDescriptor = descriptor.release();
    m_lockDepth = 1;
    return Lock(this);
}

Result<PreferencesFile::Contents> PreferencesFile::read()
{
    // Cleared first, so that after a read that fails, setAside has no older finding to act on.
    m_damagedStamp.reset();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that never comes.
    Descriptor descriptor(::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (descriptor.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // Absence is recorded as a state of its own, so a file that appears later counts as
            // changed.
            m_lastStamp = {};
            return Contents {};
        }
        return Error::make("cannot open " + m_path + ": " + errnoText());
    }
    struct stat info {};
    if (::fstat(descriptor.get(), &info) != 0)
        return Error::make("cannot look at " + m_path + ": " + errnoText());
    if (!S_ISREG(info.st_mode))
        return Error::make(m_path + " is not a regular file");
    // Checked before the reserve below, so an oversized file costs no allocation. A file of
    // exactly the maximum size is accepted.
    if (static_cast<unsigned long long>(info.st_size) > maximumFileSize)
        return Error::make(m_path + " is larger than " + std::to_string(maximumFileSize / (1024 * 1024)) + " MB");

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t count = ::read(descriptor.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Error::make("cannot read " + m_path + ": " + errnoText());
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
        // The file grew while being read.
        if (bytes.size() > maximumFileSize)
            return Error::make(m_path + " is larger than " + std::to_string(maximumFileSize / (1024 * 1024)) + " MB");
    }
    // The stamp of the file that was read, not of whatever the path names by now.
    m_lastStamp = stampOf(info);

    auto value = readPropertyList(bytes);
    std::optional<std::string> damage;
    if (!value)
        damage = m_path + ": " + value.error().message;
    else if (!value->isDictionary())
        damage = m_path + ": its root is not a dictionary";
    if (damage) {
        // setAside compares this stamp with the file at the path before it moves anything.
        m_damagedStamp = m_lastStamp;
        return Contents { {}, std::move(damage) };
    }
    return Contents { std::move(*value->dictionary()), std::nullopt };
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
    // fresh file aside would hide it.
    auto held = TRY(lock());
    // This read also renews the damaged stamp. If another writer has put a good file in place
    // meanwhile, there is no damage, nothing is moved and the new values are returned.
    contents = TRY(read());
    if (contents.damage)
        m_setAsidePath = TRY(setAside());
    return std::move(contents.values);
}

Result<std::string> PreferencesFile::setAside()
{
    if (!m_damagedStamp)
        return Error::make("no damaged file of " + m_path + " was read");
    // When load calls this, its own lock is already held and this one only raises the depth.
    auto held = TRY(lock());
    // The lock is advisory and binds only programs that take it, so the file can still have
    // changed and is compared again.
    if (currentStamp() != *m_damagedStamp)
        return Error::make(m_path + " was replaced while being set aside");
    auto base = m_path + ".damaged-" + utcTimestamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Names are tried as the base, then base-1 up to base-999. A second damaged file within
        // the same second therefore gets "-1".
        auto candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // Never replaces an earlier set-aside file, even one made a moment ago by another process.
        if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            m_damagedStamp.reset();
            // The path normally names nothing after the rename, so this records the file as absent
            // and the move does not look like someone else's change.
            m_lastStamp = currentStamp();
            return candidate;
        }
        if (errno != EEXIST)
            return Error::make("cannot set aside the unreadable " + m_path + ": " + errnoText());
    }
    return Error::make("cannot find a free name to set aside " + m_path);
}

// Call this with the lock held: a matching temporary could otherwise belong to a writer that is
// still filling it. Cleanup is best effort, and failures here do not stop the save or removal.
void PreferencesFile::removeLeftoverTemporaries() const
{
    auto prefix = nameOf(m_path) + std::string(temporaryInfix);
    DIR* folder = ::opendir(folderOf(m_path).c_str());
    if (!folder)
        return;
    while (auto entry = ::readdir(folder)) {
        std::string_view name = entry->d_name;
        // For "a.plist", the name "a.plist.tmp-Ab3dE9" has the right length and prefix, while
        // "a.plist.tmp-old" is too short and stays.
        if (name.size() != prefix.size() + temporaryPattern.size() || !name.starts_with(prefix))
            continue;
        auto suffix = name.substr(prefix.size());
        if (!std::all_of(suffix.begin(), suffix.end(), isLetterOrDigit))
            continue;
        struct stat info {};
        // The link itself is examined, not its target, so a symbolic link with a matching name is
        // not a regular file and is left alone.
        if (::fstatat(::dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

Result<void> PreferencesFile::replace(const Data& bytes)
{
    // The temporary sits beside the target so that the rename stays on one file system and
    // replaces the target in one step: a reader sees the old file or the new one, whole.
    std::string temporary = m_path + std::string(temporaryInfix) + std::string(temporaryPattern);
    // mkostemp overwrites the six X characters in place, so from here on the string names the file
    // that was really created.
    Descriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (descriptor.get() < 0)
        return Error::make("cannot create a file beside " + m_path + ": " + errnoText());
    auto fail = [&](const std::string& what) {
        // The message is built before close and unlink, since either may overwrite errno. Using
        // release keeps the Descriptor destructor from closing the same number again.
        auto error = Error::make(what + " " + temporary + ": " + errnoText());
        ::close(descriptor.release());
        ::unlink(temporary.c_str());
        return error;
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may accept fewer bytes than asked: if 4 of 10 are taken, the next round sends the
        // remaining 6 from offset 4.
        ssize_t count = ::write(descriptor.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail("cannot write");
        written += static_cast<std::size_t>(count);
    }
    // A new file is private to its user (mkostemp's 0600); a rewrite keeps what was chosen.
    struct stat previous {};
    // The mode is set on the temporary before the rename, so the new contents do not appear under
    // the final name with other permissions.
    if (::stat(m_path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode) && ::fchmod(descriptor.get(), previous.st_mode & 07777) != 0)
        return fail("cannot set the permissions of");
    // No fsync: the rename alone makes the new contents survive the end of the process, which
    // is what callers rely on, and flushing to the device would make every write cost
    // milliseconds on the main thread.
    if (::close(descriptor.release()) != 0) {
        // The descriptor is already given up at this point, so fail, which would close it, is not
        // used.
        auto error = Error::make("cannot close " + temporary + ": " + errnoText());
        ::unlink(temporary.c_str());
        return error;
    }
    if (::rename(temporary.c_str(), m_path.c_str()) != 0) {
        auto error = Error::make("cannot replace " + m_path + ": " + errnoText());
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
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
    // Taking the lock comes first also because it creates the folder when that is allowed; replace
    // expects the folder to exist.
    auto held = TRY(lock());
    removeLeftoverTemporaries();
    TRY(replace(bytes));
    // Taken after the rename and still under the lock, so that changedSinceLastAccess does not
    // report this object's own write.
    m_lastStamp = currentStamp();
    return {};
}

Result<void> PreferencesFile::remove()
{
    // Returning early keeps the removal of a missing file from creating a folder and a lock file.
    if (!exists()) {
        m_lastStamp = {};
        return {};
    }
    auto held = TRY(lock());
    removeLeftoverTemporaries();
    // A program that ignores the lock may delete the file after the check above; ENOENT then means
    // the goal is already reached.
    if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
        return Error::make("cannot delete " + m_path + ": " + errnoText());
    m_lastStamp = currentStamp();
    return {};
}

} // namespace platform
