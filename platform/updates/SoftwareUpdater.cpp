/*
 * Decides when an update check is due, runs it, and stores the outcome in the user defaults. The
 * public calls and the run loop timer both end in check(), which stores the date, reads a local
 * feed and sets or clears the available version. secondsUntilNextCheck() derives the wait from the
 * stored date, the automatic switch and the feed address, so these are read afresh each time. A
 * timer handles one wait and then arms the next; a generation number retires timers that a newer
 * schedule has replaced.
 */
#include "platform/updates/SoftwareUpdater.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/updates/TestingHooks.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace platform {

namespace fs = std::filesystem;

namespace {

// A function-local static is built on first use, and returning a reference lets sharedUpdater()
// and resetSharedUpdater() change the same pointer.
std::shared_ptr<SoftwareUpdater>& sharedSlot()
{
    static std::shared_ptr<SoftwareUpdater> updater;
    return updater;
}

// Seconds. Applied only when a timer rearms itself; startSchedule() without arguments passes 0, so
// a check already due is not held back.
constexpr double minimumRescheduleWait = 60;

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

// "file:///path" and "/path" name a local file; anything else is a remote address.
std::optional<std::string> localFeedPath(const std::string& address)
{
    constexpr std::string_view scheme = "file://";
    if (address.starts_with(scheme))
        return address.substr(scheme.size());
    if (address.starts_with("/"))
        return address;
    return std::nullopt;
}

// The newest version a local feed lists: a property-list dictionary with "CFBundleVersion",
// or an array of them. Only a regular file of bounded size is read.
std::optional<std::string> newestVersionInFeed(const std::string& path)
{
    // The error_code overloads report a missing or unreadable path as a failure instead of
    // throwing.
    std::error_code error;
    auto status = fs::status(path, error);
    if (error || !fs::is_regular_file(status))
        return std::nullopt;
    auto size = fs::file_size(path, error);
    if (error || size > SoftwareUpdater::maximumFeedSize)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    std::string bytes;
    bytes.resize(static_cast<std::size_t>(size));
    // Reading fewer bytes than the measured size sets the stream's fail state, so a file that
    // shrank meanwhile is dropped, not parsed in part.
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    auto feed = readPropertyList(std::string_view(bytes));
    if (!feed)
        return std::nullopt;

    // Stays empty when no entry has a usable version. Entries lacking one are skipped without
    // rejecting the rest of the feed.
    std::optional<std::string> newest;
    auto consider = [&newest](const PlistValue& entry) {
        const auto* version = entry.find("CFBundleVersion");
        if (!version || !version->isString() || version->string()->empty())
            return;
        if (!newest || compareVersions(*version->string(), *newest) > 0)
            newest = *version->string();
    };
    if (feed->isArray()) {
        for (const auto& entry : *feed->array())
            consider(entry);
    } else {
        consider(*feed);
    }
    return newest;
}

} // namespace

int compareVersions(const std::string& left, const std::string& right)
{
    // Always yields at least one part, and empty parts become "0": "1..2" splits into 1, 0, 2 and
    // an empty text into a single 0.
    auto split = [](const std::string& text) {
        std::vector<std::string> parts;
        std::string part;
        for (char c : text) {
            if (c == '.') {
                parts.push_back(part);
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        parts.push_back(part);
        for (auto& each : parts) {
            if (each.empty())
                each.push_back('0');
        }
        return parts;
    };
    auto isNumber = [](const std::string& text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    auto a = split(left);
    auto b = split(right);
    // The shorter version is padded with "0", so "1.2" equals "1.2.0".
    auto count = std::max(a.size(), b.size());
    for (std::size_t index = 0; index < count; ++index) {
        std::string x = index < a.size() ? a[index] : "0";
        std::string y = index < b.size() ? b[index] : "0";
        // With leading zeros gone, the longer digit string is the larger number, and equal lengths
        // order correctly as text. "10" beats "9" by length. For "000" the search finds nothing,
        // so the erase count is capped at 2 and one "0" remains. If either part is not a number,
        // both go unstripped to the text comparison.
        if (isNumber(x) && isNumber(y)) {
            // Compared as digit strings, so no number is too long.
            x.erase(0, std::min(x.find_first_not_of('0'), x.size() - 1));
            y.erase(0, std::min(y.find_first_not_of('0'), y.size() - 1));
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
        }
        if (int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

std::shared_ptr<SoftwareUpdater> SoftwareUpdater::sharedUpdater()
{
    auto& slot = sharedSlot();
    auto bundle = Bundle::mainBundle();
    if (!slot || slot->m_bundle->bundlePath() != bundle->bundlePath()) {
        slot = std::make_shared<SoftwareUpdater>(std::move(bundle));
        // Must follow make_shared: weak_from_this() yields an empty pointer until a shared_ptr
        // owns the object, and the timer would then do nothing.
        slot->startSchedule();
    }
    return slot;
}

void resetSharedUpdater()
{
    sharedSlot().reset();
}

SoftwareUpdater::SoftwareUpdater(std::shared_ptr<Bundle> bundle)
    : m_bundle(std::move(bundle)) { }

std::optional<Date> SoftwareUpdater::lastUpdateCheckDate() const
{
    auto stored = defaults().objectForKey(lastCheckTimeKey);
    if (!stored)
        return std::nullopt;
    return stored->date();
}

bool SoftwareUpdater::automaticallyChecksForUpdates() const
{
    auto stored = defaults().objectForKey(automaticChecksKey);
    if (!stored || !stored->isBoolean())
        return true;
    return *stored->boolean();
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool checks)
{
    defaults().setObjectForKey(PlistValue(checks), automaticChecksKey);
    // Switching off also needs this call: it outdates the pending timer and then sets none.
    startSchedule();
}

std::optional<std::string> SoftwareUpdater::feedURL() const
{
    // Only a string is an address; the store would read a number as its digits.
    if (auto stored = defaults().objectForKey(feedURLKey); stored && stored->isString() && !stored->string()->empty())
        return *stored->string();
    if (const auto* info = m_bundle->objectForInfoDictionaryKey(feedURLKey); info && info->isString() && !info->string()->empty())
        return *info->string();
    return std::nullopt;
}

void SoftwareUpdater::setFeedURL(std::optional<std::string> address)
{
    // An empty address is stored too, but feedURL() skips it and falls back to the bundle's.
    if (address)
        defaults().setObjectForKey(PlistValue(std::move(*address)), feedURLKey);
    else
        defaults().removeObjectForKey(feedURLKey);
    startSchedule();
}

std::optional<double> SoftwareUpdater::secondsUntilNextCheck() const
{
    if (!automaticallyChecksForUpdates() || !feedURL())
        return std::nullopt;
    auto last = lastUpdateCheckDate();
    double now = RunLoop::main().now();
    if (!last || last->unixTime() > now)
        return 0.0;
    // With a last check at 10,000 and now at 50,000, the wait is 10,000 + 86,400 - 50,000 = 46,400
    // seconds. Once the day has passed the difference is negative and becomes 0.
    return std::max(0.0, last->unixTime() + updateCheckInterval - now);
}

bool SoftwareUpdater::isCheckDue() const
{
    auto wait = secondsUntilNextCheck();
    return wait && *wait <= 0;
}

bool SoftwareUpdater::checkForUpdatesInBackground()
{
    if (!isCheckDue())
        return false;
    check();
    return true;
}

// Leaves the pending timer alone. When that fires, the date stored here makes the check not due,
// and the timer rearms for the time remaining.
bool SoftwareUpdater::checkForUpdates()
{
    if (!feedURL())
        return false;
    check();
    return true;
}

std::optional<std::string> SoftwareUpdater::availableVersion() const
{
    auto stored = defaults().objectForKey(availableVersionKey);
    if (!stored || !stored->isString() || stored->string()->empty())
        return std::nullopt;
    return *stored->string();
}

void SoftwareUpdater::check()
{
    auto address = feedURL();
    if (!address)
        return;
    // Stored before the feed is read, so a remote address or an unreadable feed also counts as a
    // check and is not retried until the interval has passed. Those early returns keep the
    // previously found version.
    defaults().setObjectForKey(PlistValue(Date::fromUnixTime(RunLoop::main().now())), lastCheckTimeKey);
    auto path = localFeedPath(*address);
    if (!path)
        return;
    auto newest = newestVersionInFeed(*path);
    if (!newest)
        return;
    // Without a string version in the bundle this stays empty, which compares as "0", so a feed
    // version of "1.0" counts as newer.
    std::string current;
    if (const auto* version = m_bundle->objectForInfoDictionaryKey("CFBundleVersion"); version && version->isString())
        current = *version->string();
    if (compareVersions(*newest, current) > 0)
        defaults().setObjectForKey(PlistValue(*newest), availableVersionKey);
    else
        defaults().removeObjectForKey(availableVersionKey);
}

void SoftwareUpdater::startSchedule()
{
    startSchedule(0);
}

void SoftwareUpdater::startSchedule(double minimumWait)
{
    // Raised before the early return, so older timers lapse even when no new one is set.
    auto generation = ++m_scheduleGeneration;
    auto wait = secondsUntilNextCheck();
    if (!wait)
        return;
    // A weak pointer keeps a waiting timer from prolonging the updater's life; the lock inside
    // holds it only while the callback runs.
    std::weak_ptr<SoftwareUpdater> weak = weak_from_this();
    RunLoop::main().after(std::max(*wait, minimumWait), [weak, generation] {
        auto updater = weak.lock();
        if (!updater || updater->m_scheduleGeneration != generation)
            return;
        // The next wait comes from the date the check stored. Should the store not keep it
        // (a file that another process keeps rewriting), the floor stops the schedule spinning.
        updater->checkForUpdatesInBackground();
        updater->startSchedule(minimumRescheduleWait);
    });
}

} // namespace platform
