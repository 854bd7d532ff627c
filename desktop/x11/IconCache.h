#pragma once

#include "desktop/x11/Asio.h"
#include "desktop/x11/IconTheme.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace desktop::x11 {

// PNG files of the icons that desktop entries name, in a cache folder inside the root (the
// only place processes read images from). A PNG from the theme is copied; an SVG is drawn by
// rsvg-convert at 256 pixels, as the demo's icons are, a few at a time and never waited for
// on the loop. A file is named after its source and that file's size and time, so a changed
// icon is drawn again and an unchanged one only once.
class IconCache {
public:
    static constexpr int renderedSize = 256;
    static constexpr std::size_t maximumSourceSize = 4 * 1024 * 1024;
    static constexpr std::size_t concurrentRenderings = 4;

    IconCache(boost::asio::io_context& context, std::string folder, IconTheme theme);
    ~IconCache();

    // The PNG of the icon, when it is ready. Otherwise none, and its drawing is started;
    // `ready` (setReadyHandler) is called once it is there.
    std::optional<std::string> icon(const std::string& name);
    void setReadyHandler(std::function<void()> ready) { m_ready = std::move(ready); }

private:
    struct Rendering {
        std::string source;
        std::string target;
    };
    std::optional<std::string> targetFor(const std::string& source) const;
    void startNext();
    void finished(const Rendering& rendering, bool succeeded);

    boost::asio::io_context& m_context;
    std::string m_folder;
    IconTheme m_theme;
    std::map<std::string, std::optional<std::string>> m_sources;
    std::deque<Rendering> m_queue;
    std::set<std::string> m_pending;
    std::set<std::string> m_failed;
    std::size_t m_running { 0 };
    std::function<void()> m_ready;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace desktop::x11
