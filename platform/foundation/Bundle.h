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
    static void setMainBundlePath(const std::string& path);

    // initWithURL: nullptr when the folder does not exist or is not a bundle.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    const std::string& bundlePath() const;
    std::optional<std::string> bundleIdentifier() const;
    const PlistDictionary& infoDictionary() const;
    const PlistValue* objectForInfoDictionaryKey(const std::string& key) const;

    // Resources/NAME.EXT, then Resources/<language>.lproj/NAME.EXT.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension) const;
    // Looks `key` up in <language>.lproj/TABLE.strings (table defaults to "Localizable");
    // a missing key gives `value` when it is given and not empty, else the key.
    std::string localizedStringForKey(const std::string& key, const std::optional<std::string>& value = std::nullopt,
        const std::optional<std::string>& table = std::nullopt) const;
    // Contents/MacOS/NAME when it exists.
    std::optional<std::string> pathForAuxiliaryExecutable(const std::string& name) const;
    std::optional<std::string> executablePath() const;

protected:
    explicit Bundle(std::string path, PlistDictionary info);

private:
    struct Tables;
    std::string m_path;
    PlistDictionary m_info;
    std::shared_ptr<Tables> m_tables;
};

} // namespace platform
