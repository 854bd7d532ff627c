#pragma once

#include <string>

namespace platform {

// The few file-system questions the app asks. Paths are plain local paths; none of these
// calls follow anything but the path they are given.
class FileManager {
public:
    static FileManager& defaultManager();

    bool fileExistsAtPath(const std::string& path) const;
    bool directoryExistsAtPath(const std::string& path) const;
    bool isExecutableFileAtPath(const std::string& path) const;
    // The name to show for a path: its last component, without a ".app" extension.
    std::string displayNameAtPath(const std::string& path) const;
};

} // namespace platform
