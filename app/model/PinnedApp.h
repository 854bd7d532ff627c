#pragma once

#include "app/model/AppItem.h"

#include <cstdint>

namespace vantory {

// A pinned application that was not running when the list was built. Only the pinned-apps
// store makes these.
class PinnedApp final : public AppItem {
public:
    explicit PinnedApp(std::optional<std::string> bundleIdentifier)
        : m_bundleIdentifier(std::move(bundleIdentifier))
    {
    }

    std::optional<std::string> bundleIdentifier() const override { return m_bundleIdentifier; }
    // The workspace icon of the installed application; none when it is not installed.
    std::shared_ptr<platform::Image> icon() const override;
    // Always true, even right after activate started the application: the entry becomes a
    // running one only when the list is composed again.
    bool isTerminated() const override { return m_isTerminated; }
    // The installed application's display name; when it is not installed, the part of the
    // identifier after its last dot, capitalized ("com.example.TextPad" gives "Textpad").
    std::optional<std::string> localizedName() const override;
    // Launches the installed application, which comes forward by itself; nothing when it is
    // not installed. No switch is counted.
    void activate() override;

    // Where the workspace finds the application with this identifier, if anywhere.
    std::optional<std::string> applicationURL() const;

private:
    // What the workspace said of the installed application (its location, then its icon) while
    // its count of installed applications was `installed` on the connection `connection`: kept
    // while both stay, so that an opening of the switcher asks nothing about pins that did not
    // change. (Another system, reached on a new connection, counts from its own start.)
    struct Resolved {
        std::uint64_t connection { 0 };
        std::optional<std::uint64_t> installed;
        std::optional<std::optional<std::string>> url;
        std::shared_ptr<platform::Image> icon;
    };
    // The entry's answers after the count was taken again; none is kept without a count.
    Resolved& resolved() const;

    std::optional<std::string> m_bundleIdentifier;
    bool m_isTerminated { true };
    mutable Resolved m_resolved;
};

} // namespace vantory
