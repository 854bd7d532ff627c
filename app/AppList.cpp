/*
 * Builds the switcher's list from its arguments alone, keeping no state between calls. Running
 * applications are paired with their last activation time and sorted, then joined with the pinned
 * entries that are not running. The scroll offset is worked out alongside, because it depends on
 * which part ends the list.
 */
#include "app/AppList.h"

#include "app/model/RunningApplicationItem.h"
#include "platform/appkit/RunningApplication.h"

#include <algorithm>
#include <unordered_set>

namespace vantory {

namespace {

// A missing identifier and a missing table entry both give distantPast, so applications never seen
// launching or activating sort first.
double activationTime(const platform::RunningApplication& application, const ActivationTimes& times)
{
    const auto& identifier = application.bundleIdentifier();
    if (!identifier)
        return distantPast;
    auto found = times.find(*identifier);
    return found == times.end() ? distantPast : found->second;
}

} // namespace

bool activatedBefore(const platform::RunningApplication& a, const platform::RunningApplication& b, const ActivationTimes& times)
{
    double timeA = activationTime(a, times);
    double timeB = activationTime(b, times);
    // Ties are common, since all applications without a recorded time share distantPast. The
    // process identifier then gives them a definite order.
    if (timeA == timeB)
        return a.processIdentifier() < b.processIdentifier();
    return timeA < timeB;
}

AppListComposition composeAppList(const std::vector<std::shared_ptr<platform::RunningApplication>>& running,
    const ActivationTimes& times, const PinnedAppList& pinned, bool hidePinned,
    const std::shared_ptr<platform::RunningApplication>& frontmost)
{
    // Regular applications with a bundle identifier, each with its ordering key looked up once:
    // the same order as sorting with activatedBefore, without two table look-ups per comparison.
    struct Keyed {
        double time;
        std::int32_t pid;
        // Points into `running`, which must stay unchanged while `kept` is in use.
        const std::shared_ptr<platform::RunningApplication>* application;
    };
    std::vector<Keyed> kept;
    kept.reserve(running.size());
    for (const auto& application : running) {
        if (application->activationPolicy() != platform::ApplicationActivationPolicy::Regular || !application->bundleIdentifier())
            continue;
        kept.push_back({ activationTime(*application, times), static_cast<std::int32_t>(application->processIdentifier()), &application });
    }
    // Must keep the same rule as activatedBefore, including the tie-break.
    std::sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.time == b.time)
            return a.pid < b.pid;
        return a.time < b.time;
    });

    std::vector<std::shared_ptr<AppItem>> runningEntries;
    runningEntries.reserve(kept.size());
    for (const auto& entry : kept)
        runningEntries.push_back(std::make_shared<RunningApplicationItem>(*entry.application));

    // Compared by pointer, so `frontmost` must be the very object in `running`. With A, B and C
    // sorted and C in front, 2 aligns B, the application used before it; otherwise 1 aligns the
    // last entry.
    std::int64_t frontOffset = frontmost && !kept.empty() && *kept.back().application == frontmost ? 2 : 1;

    // A set of the running identifiers keeps this part linear however long both lists grow;
    // the comparison stays exact, so letter case matters.
    std::unordered_set<std::string_view> runningIdentifiers;
    if (!pinned.empty()) {
        runningIdentifiers.reserve(kept.size());
        for (const auto& entry : kept)
            runningIdentifiers.insert(*(*entry.application)->bundleIdentifier());
    }
    std::vector<std::shared_ptr<AppItem>> pinnedPart;
    for (const auto& entry : pinned) {
        const auto identifier = entry->bundleIdentifier();
        // A pinned entry without an identifier cannot be matched to a running one, so it is kept.
        if (!identifier || !runningIdentifiers.contains(*identifier))
            pinnedPart.push_back(entry);
    }

    AppListComposition composition;
    if (hidePinned) {
        // The pinned part lies beyond the right edge: 3 pinned entries and an offset of 1 give 4,
        // which is the last running entry.
        composition.scrollBack = static_cast<std::int64_t>(pinnedPart.size()) + frontOffset;
        composition.entries = std::move(runningEntries);
        composition.entries.insert(composition.entries.end(), pinnedPart.begin(), pinnedPart.end());
    } else {
        composition.scrollBack = frontOffset;
        composition.entries = std::move(pinnedPart);
        composition.entries.insert(composition.entries.end(), runningEntries.begin(), runningEntries.end());
    }
    return composition;
}

} // namespace vantory
