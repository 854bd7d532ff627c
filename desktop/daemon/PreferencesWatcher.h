#pragma once

#include "desktop/daemon/Asio.h"

#include <functional>
#include <string>

namespace desktop {

// Watches the user's Preferences folder with inotify and names each domain whose file was
// replaced, written or removed, whoever did it. The defaults tool and every process write a
// domain by renaming a finished file over it, so one change is one report.
class PreferencesWatcher {
public:
    PreferencesWatcher(boost::asio::io_context& context, std::string folder, std::function<void(const std::string& domain)> changed);
    ~PreferencesWatcher();

    bool isWatching() const { return m_descriptor.is_open(); }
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
