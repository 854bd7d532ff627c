#pragma once

#include "desktop/Service.h"
#include "base/Result.h"
#include "protocol/LoginItemMessages.h"

#include <map>
#include <string>
#include <vector>

namespace desktop {
class System;
}

namespace desktop::x11 {

// The user's login items as XDG autostart entries ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart), answering the login-item requests in place of the simulated list. An
// application bundle added as a login item becomes an entry that starts this desktop at the next
// session (`launcher`, the desktop's command line, with the root and the x11 backend) and names
// the bundle in X-Vantory-Bundle; the desktop launches such bundles as login items when it
// starts. Every other entry of the folder is listed by its own location and left alone.
class AutostartItems final : public Service {
public:
    static constexpr std::size_t maximumItems = 1000;

    static std::string folderFromEnvironment();

    AutostartItems(System& system, std::string folder, std::string launcher);

    std::vector<protocol::LoginItemRecord> items();
    base::Result<protocol::LoginItemRecord> insert(const std::string& path);
    base::Result<void> remove(std::uint64_t identifier);
    base::Result<std::string> resolve(std::uint64_t identifier);
    // Launches the bundles of the entries written here, as a login does.
    void logIn();

    // One argument of an Exec value as it is written in a file: quoted when it must be, with
    // the string escapes on top.
    static std::string execArgument(const std::string& argument);

private:
    struct Item {
        std::string file;
        std::string path;
        bool isBundle { false };
    };
    std::vector<Item> read();
    std::uint64_t identifierFor(const std::string& file);

    System& m_system;
    std::string m_folder;
    std::string m_launcher;
    std::map<std::string, std::uint64_t> m_identifiers;
    std::uint64_t m_nextIdentifier { 1 };
};

} // namespace desktop::x11
