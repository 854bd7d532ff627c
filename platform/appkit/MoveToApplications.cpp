#include "platform/appkit/MoveToApplications.h"

#include "platform/appkit/Alert.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Makes a path absolute and drops a trailing slash: "/Tools/A.app/" has an empty file name, so its
// parent "/Tools/A.app" is taken. Otherwise filename() and extension() would be empty for such a
// path, and the ".app" test would fail.
fs::path normal(const std::string& path)
{
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error)
        absolute = path;
    auto result = absolute.lexically_normal();
    if (!result.has_filename())
        result = result.parent_path();
    return result;
}

// Nothing there, not even a dangling link; a place that cannot be looked at is not free.
bool isFree(const fs::path& path)
{
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    return status.type() == fs::file_type::not_found;
}

// Expects paths that went through normal. Seen from /Applications, /Applications/Tools/A.app gives
// "Tools/A.app" and is inside, /Applications2/A.app gives "../Applications2/A.app" and is not, and
// the folder itself gives "." and is not.
bool isInside(const fs::path& path, const fs::path& folder)
{
    auto relative = path.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// The English sentence is itself the key, with the application's name already filled in, so
// rewording a message also changes its key.
std::string localized(const std::string& english)
{
    return Bundle::mainBundle()->localizedStringForKey(english, english, std::string("MoveApplication"));
}

std::string applicationName(const Bundle& bundle, const fs::path& path)
{
    if (const auto* name = bundle.objectForInfoDictionaryKey("CFBundleName"); name && name->isString() && !name->string()->empty())
        return *name->string();
    return path.stem().string();
}

void tellMoveFailed(const std::string& name, const std::string& reason)
{
    Alert alert;
    alert.setAlertStyle(AlertStyle::Critical);
    alert.setMessageText(localized("Could not move " + name + " to the Applications folder."));
    alert.setInformativeText(reason);
    alert.addButtonWithTitle(localized("OK"));
    (void)alert.runModal();
}

} // namespace

bool isInApplicationsFolder(const std::string& path)
{
    auto location = normal(path);
    return isInside(location, normal(rootPath() + "/Applications")) || isInside(location, normal(homePath() + "/Applications"));
}

Result<std::string> moveBundleIntoFolder(const std::string& bundlePath, const std::string& folder)
{
    auto source = normal(bundlePath);
    auto target = normal(folder);
    std::error_code error;
    // The source is checked without following a link, so a link to a bundle is refused, while the
    // target folder below may be reached through one.
    if (!fs::is_directory(fs::symlink_status(source, error)))
        return Error::make("the application is not a folder: " + source.string());
    if (!fs::is_directory(fs::status(target, error)))
        return Error::make("there is no folder " + target.string());
    auto destination = target / source.filename();
    if (destination == source)
        return destination.string();
    // A POSIX rename can replace an empty folder, so an existing destination has to be refused
    // beforehand.
    if (!isFree(destination))
        return Error::make(destination.string() + " already exists");

    fs::rename(source, destination, error);
    if (!error)
        return destination.string();
    // Only a move across volumes goes on to copying; any other error, such as a denied permission,
    // ends here with the source untouched.
    if (error != std::errc::cross_device_link)
        return Error::make("cannot move to " + destination.string() + ": " + error.message());

    // Another volume: the original goes only once a complete copy stands in its place.
    auto temporary = target / ("." + source.filename().string() + ".moving");
    // A.app is copied as ".A.app.moving" beside its destination, which keeps the last rename on
    // one volume. What an interrupted attempt left under that name goes first, so that old files
    // do not mix with the new copy.
    fs::remove_all(temporary, error);
    error.clear();
    // Links inside the bundle are copied as links, not as the files they point to.
    fs::copy(source, temporary, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    // Copying can take long, so the destination is looked at again before the rename.
    if (!error && !isFree(destination))
        error = std::make_error_code(std::errc::file_exists);
    if (!error)
        fs::rename(temporary, destination, error);
    if (error) {
        // The message is taken before the cleanup, which overwrites `error`.
        auto reason = error.message();
        fs::remove_all(temporary, error);
        return Error::make("cannot copy to " + destination.string() + ": " + reason);
    }
    // The copy is in place, so whatever of the original cannot be removed is only left over.
    fs::remove_all(source, error);
    return destination.string();
}

MoveToApplicationsResult moveToApplicationsFolderIfNecessary()
{
    auto bundle = Bundle::mainBundle();
    auto path = normal(bundle->bundlePath());
    MoveToApplicationsResult result { MoveToApplicationsOutcome::AlreadyInApplications, path.string(), std::nullopt };
    if (path.extension() != ".app") {
        result.outcome = MoveToApplicationsOutcome::NotAnApplicationBundle;
        return result;
    }
    if (isInApplicationsFolder(path.string()))
        return result;
    auto& defaults = UserDefaults::standardUserDefaults();
    if (defaults.boolForKey(moveToApplicationsFolderAlertSuppressKey)) {
        result.outcome = MoveToApplicationsOutcome::Suppressed;
        return result;
    }

    auto name = applicationName(*bundle, path);
    Alert alert;
    alert.setAlertStyle(AlertStyle::Informational);
    alert.setMessageText(localized("Move " + name + " to the Applications folder?"));
    alert.setInformativeText(localized(name + " is running from outside the Applications folder. Moved there, it stays where the system looks for it."));
    alert.addButtonWithTitle(localized("Move to Applications Folder"));
    alert.addButtonWithTitle(localized("Do Not Move"));
    alert.setShowsSuppressionButton(true);
    alert.setSuppressionButtonTitle(localized("Do not ask again"));
    // Any answer but the first button counts as a refusal. The check box is read only here, so
    // ticking it and then choosing to move stores nothing.
    if (alert.runModal() != AlertFirstButtonReturn) {
        if (alert.suppressionState())
            defaults.setObjectForKey(PlistValue(true), moveToApplicationsFolderAlertSuppressKey);
        result.outcome = MoveToApplicationsOutcome::Declined;
        return result;
    }

    // The target is the Applications folder under the root, even though one in the home folder
    // also counts as already in place above.
    auto moved = moveBundleIntoFolder(path.string(), rootPath() + "/Applications");
    if (!moved) {
        result.outcome = MoveToApplicationsOutcome::Failed;
        result.failure = moved.error().message;
        tellMoveFailed(name, moved.error().message);
        return result;
    }
    // The old path may be gone by now, so the main bundle has to point to the new one before
    // anything else is looked up in it.
    Bundle::setMainBundlePath(moved.value());
    result.outcome = MoveToApplicationsOutcome::Moved;
    result.bundlePath = moved.value();
    return result;
}

} // namespace platform
