#pragma once

#include "platform/foundation/PropertyList.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class Bundle;

// The least update framework: an updater for one bundle that checks at most once a day against
// a feed address and remembers when it last checked. Its state lives in the application's own
// preferences under its own keys. A check needs no network: it records the date and, when the
// feed is a local property-list file, reads the newest version from it.
//
// The feed address is the preference feedURLKey when that holds a string, else the bundle's
// Info.plist key of the same name. Without a feed the updater never checks.
class SoftwareUpdater : public std::enable_shared_from_this<SoftwareUpdater> {
public:
    static constexpr const char* lastCheckTimeKey = "UpdaterLastCheckTime";
    static constexpr const char* automaticChecksKey = "UpdaterAutomaticallyChecks";
    static constexpr const char* feedURLKey = "UpdaterFeedURL";
    static constexpr const char* availableVersionKey = "UpdaterAvailableVersion";
    // A day: automatic checks are never closer together.
    static constexpr double updateCheckInterval = 86'400.0;
    // A local feed larger than this is not a feed.
    static constexpr std::uintmax_t maximumFeedSize = 1 << 20;

    // The updater of the main bundle, made on first use and kept; made again when the main
    // bundle has changed. Making it starts its schedule of automatic checks.
    static std::shared_ptr<SoftwareUpdater> sharedUpdater();

    explicit SoftwareUpdater(std::shared_ptr<Bundle> bundle);
    SoftwareUpdater(const SoftwareUpdater&) = delete;
    SoftwareUpdater& operator=(const SoftwareUpdater&) = delete;

    const std::shared_ptr<Bundle>& bundle() const { return m_bundle; }

    // When the last check was made; none before the first. A stored value that is not a date
    // counts as none.
    std::optional<Date> lastUpdateCheckDate() const;

    // On unless the preference says otherwise (a Boolean; anything else counts as on).
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyChecksForUpdates(bool checks);

    std::optional<std::string> feedURL() const;
    // Stores the address as a preference; none goes back to the bundle's own.
    void setFeedURL(std::optional<std::string> address);

    // Whether an automatic check is due now: automatic checks on, a feed, and no check in the
    // last day. A last check dated in the future counts as none, so a clock set back does
    // not stop the checks for good.
    bool isCheckDue() const;
    // How long until an automatic check is due (0 when it is due now); none while automatic
    // checks are off or there is no feed.
    std::optional<double> secondsUntilNextCheck() const;
    // Checks when due; returns whether it checked.
    bool checkForUpdatesInBackground();
    // The user asked: checks now, with a feed, whatever the schedule says.
    bool checkForUpdates();

    // A version newer than the bundle's, found by the last check that could read its feed.
    std::optional<std::string> availableVersion() const;

    // Sets a timer on the main run loop for the next due check (on the next turn when one is
    // due now). Repeats after every automatic check. sharedUpdater() calls it.
    void startSchedule();

private:
    void check();
    void startSchedule(double minimumWait);

    std::shared_ptr<Bundle> m_bundle;
    // Only the latest timer acts; an earlier one finds its number outdated.
    std::uint64_t m_scheduleGeneration { 0 };
};

// Compares dotted version strings numerically component by component ("1.10" > "1.9"); a
// component that is not a number compares as text. Negative, zero or positive.
int compareVersions(const std::string& left, const std::string& right);

} // namespace platform
