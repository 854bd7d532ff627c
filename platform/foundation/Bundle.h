#pragma once

#include "platform/foundation/PropertyList.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

// A bundle folder: NAME.app/Contents/{Info.plist, MacOS/, Resources/}, or a flat folder with
// Info.plist / Resources/ at its top.
class Bundle {
public:
    virtual ~Bundle() = default;

    // The bundle that holds the running executable (EXE inside X.app/Contents/MacOS/), or the
    // one set with setMainBundlePath. Never null: without a bundle it is the executable's folder.
    static std::shared_ptr<Bundle> mainBundle();
    // An empty path goes back to finding the bundle from the executable.
    static void setMainBundlePath(const std::string& path);
    // The folder mainBundle() uses for an executable at `executable`: X.app for
    // X.app/Contents/MacOS/EXE, else the executable's own folder.
    static std::string bundlePathForExecutable(const std::string& executable);

    // initWithURL: nullptr when the folder does not exist or is not a bundle. Any existing
    // folder is a bundle; one without a readable Info.plist has an empty info dictionary.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    const std::string& bundlePath() const;
    std::optional<std::string> bundleIdentifier() const;
    const PlistDictionary& infoDictionary() const;
    const PlistValue* objectForInfoDictionaryKey(const std::string& key) const;

    // Resources/NAME.EXT, then Resources/<language>.lproj/NAME.EXT, en.lproj, Base.lproj. The
    // extension may be given with or without its dot, or be empty when NAME holds it. A name
    // that climbs out of Resources ("..", an absolute path) finds nothing.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const;
    // Looks `key` up in <language>.lproj/TABLE.strings (table defaults to "Localizable"), then
    // in en.lproj, Base.lproj and Resources/TABLE.strings; a missing key, table or a damaged
    // table gives `value` when it is given and not empty, else the key. Tables are parsed once.
    std::string localizedStringForKey(const std::string& key, const std::optional<std::string>& value = std::nullopt,
        const std::optional<std::string>& table = std::nullopt) const;
    // Contents/MacOS/NAME (in a flat bundle: NAME at the top) when it is an executable file.
    std::optional<std::string> pathForAuxiliaryExecutable(const std::string& name) const;
    // The auxiliary executable named by CFBundleExecutable; for the main bundle, failing that,
    // the running executable.
    std::optional<std::string> executablePath() const;

    // The language whose .lproj folder is looked in first: $VANTORY_LANGUAGE when it is a plain
    // language name ("fr", "pt-BR", "zh_Hans"), else "en".
    static std::string preferredLocalization();

protected:
    explicit Bundle(std::string path, PlistDictionary info);

private:
    static std::shared_ptr<Bundle> makeBundle(const std::string& path);
    std::string resourcesPath() const;

    struct Tables;
    std::string m_path;
    PlistDictionary m_info;
    std::shared_ptr<Tables> m_tables;
    // Contents/ for an application bundle, the bundle folder itself for a flat one.
    std::string m_contentsPath;
    std::optional<std::string> m_runningExecutable;
};

} // namespace platform
