#include "desktop/daemon/PreferencesWatcher.h"

#include "desktop/InotifyEvents.h"

#include <filesystem>
#include <unistd.h>
#include <sys/inotify.h>

namespace desktop {

PreferencesWatcher::PreferencesWatcher(boost::asio::io_context& context, std::string folder, std::function<void(const std::string&)> changed)
    : m_descriptor(context)
    , m_changed(std::move(changed))
{
    std::error_code ignored;
    // A watch needs an existing folder; if creation fails, adding the watch fails too and
    // isWatching() stays false.
    std::filesystem::create_directories(folder, ignored);
    int descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return;
    if (::inotify_add_watch(descriptor, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE) < 0) {
        ::close(descriptor);
        // Nothing owns the descriptor before assign(), so this path closes it by hand.
        return;
    }
    m_descriptor.assign(descriptor);
    read();
}

PreferencesWatcher::~PreferencesWatcher() = default;

void PreferencesWatcher::read()
{
    m_descriptor.async_read_some(boost::asio::buffer(m_buffer), [this](const boost::system::error_code& error, std::size_t count) {
        if (error == boost::asio::error::would_block || error == boost::asio::error::try_again) {
            read();
            return;
        }
        if (error)
            return;
        report(count);
        read();
    });
}

void PreferencesWatcher::drain()
{
    if (!m_descriptor.is_open())
        return;
    // The descriptor is non-blocking, so an empty queue makes read() return -1 and ends the loop
    // instead of stalling the caller.
    while (true) {
        auto count = ::read(m_descriptor.native_handle(), m_buffer.data(), m_buffer.size());
        if (count <= 0)
            return;
        report(static_cast<std::size_t>(count));
    }
}

std::optional<std::string> PreferencesWatcher::domainOfFile(std::string_view name)
{
    // DOMAIN.plist, or one of the pending changes laid over it (DOMAIN.plist.pending-<digits
    // and dashes>), which readers see as much as the file itself. Lock files, set-aside files
    // and the temporaries of atomic writes are not domains.
    constexpr std::string_view suffix = ".plist";
    constexpr std::string_view pending = ".plist.pending-";
    if (auto at = name.find(pending); at != std::string_view::npos) {
        auto rest = name.substr(at + pending.size());
        if (rest.empty() || rest.find_first_not_of("0123456789-") != std::string_view::npos)
            return std::nullopt;
        name = name.substr(0, at + suffix.size());
    }
    if (name.size() <= suffix.size() || !name.ends_with(suffix))
        return std::nullopt;
    auto domain = name.substr(0, name.size() - suffix.size());
    // Hidden files are no domain, but for the one that every process reads beside its own.
    if (domain.front() == '.' && domain != globalDomain)
        return std::nullopt;
    return std::string(domain);
}

void PreferencesWatcher::report(std::size_t count)
{
    for (const auto& event : inotifyEvents({ m_buffer.data(), count })) {
        if (auto domain = domainOfFile(event.name))
            m_changed(*domain);
    }
}

} // namespace desktop
