#pragma once

#include "desktop/daemon/Asio.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// Watches the user's Preferences folder with inotify and names each domain whose file was
// replaced, written or removed, or that has a pending change laid over it, whoever did it. The
// defaults tool and every process write a domain by renaming a finished file over it, so one
// change is one report. The global domain is named by its file, ".GlobalPreferences".
class PreferencesWatcher {
public:
    PreferencesWatcher(boost::asio::io_context& context, std::string folder, std::function<void(const std::string& domain)> changed);
    ~PreferencesWatcher();

    static constexpr std::string_view globalDomain = ".GlobalPreferences";

    bool isWatching() const { return m_descriptor.is_open(); }
    // The domain that a change to the file `name` in the folder is a change of, if any.
    static std::optional<std::string> domainOfFile(std::string_view name);
    // Reports the changes the kernel holds already, now: a change finished before a caller
    // asked is reported before it is answered.
    void drain();

private:
    void read();
    void report(std::size_t count);

    boost::asio::posix::stream_descriptor m_descriptor;
    std::function<void(const std::string&)> m_changed;
    std::array<char, 16 * 1024> m_buffer {};
};

} // namespace desktop
