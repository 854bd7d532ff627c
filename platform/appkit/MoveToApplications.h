#pragma once

#include "platform/foundation/Forward.h"

#include <optional>
#include <string>

namespace platform {

// The user's "do not ask again", in the application's own preferences.
constexpr const char* moveToApplicationsFolderAlertSuppressKey = "moveToApplicationsFolderAlertSuppress";

enum class MoveToApplicationsOutcome {
    // Nothing was asked: the bundle already is in an Applications folder, or it is not an
    // application bundle, or the user asked never to be asked again.
    AlreadyInApplications,
    NotAnApplicationBundle,
    Suppressed,
    // Asked; the user said no (and perhaps "do not ask again").
    Declined,
    // Asked and moved; the process should go on from `bundlePath`, the new place.
    Moved,
    // Asked, but the move failed; the bundle is where it was and the user was told.
    Failed,
};

struct MoveToApplicationsResult {
    MoveToApplicationsOutcome outcome { MoveToApplicationsOutcome::AlreadyInApplications };
    // Where the main bundle is now.
    std::string bundlePath;
    // Why a move failed.
    std::optional<std::string> failure;
};

// Run once in applicationWillFinishLaunching. When the main bundle runs from outside the
// Applications folder (ROOT/Applications, or the user's ~/Applications, or any folder below
// either), offers to move it there: "Move to Applications Folder" (the default), "Do Not Move",
// and a "Do not ask again" check box, which a "Do Not Move" answer stores under
// moveToApplicationsFolderAlertSuppress. A moved bundle becomes the main bundle at its new
// place; relaunching from there is the caller's business.
MoveToApplicationsResult moveToApplicationsFolderIfNecessary();

// Moves the bundle folder into `folder` under its own name, without ever losing it: a rename
// when both are on one volume, else a copy under a temporary name, a rename of the copy, and
// only then the removal of the original. Any failure before the last step leaves the original
// as it was and removes what was copied. An existing destination is never replaced. Returns the
// new path.
Result<std::string> moveBundleIntoFolder(const std::string& bundlePath, const std::string& folder);

// Whether the path lies in ROOT/Applications or ~/Applications (or below).
bool isInApplicationsFolder(const std::string& path);

} // namespace platform
