#pragma once

#include "platform/foundation/ImageFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace desktop {

// Decides which requests the display answers. The display is a local page that can press keys
// and quit applications, so every request must prove it comes from the page we printed: the
// Host header names our loopback address (no DNS rebinding), an Origin header when present is
// our own (no other site driving us from the user's browser), and whatever shows or changes the
// desktop carries the per-start token in its query. The token is never a cookie: a browser sends
// a host's cookies to all of its ports, so every other local service would receive it.
class RequestPolicy {
public:
    static constexpr std::size_t maxTargetLength = 4096;
    static constexpr std::uintmax_t maxAssetSize = 4 * 1024 * 1024;
    // Icons are read as the applications read them, photographs included.
    static constexpr std::uintmax_t maxIconSize = platform::ImageFile::maximumFileBytes;

    RequestPolicy(std::string host, unsigned short port, std::string token);

    const std::string& token() const { return m_token; }

    bool hostAllowed(std::string_view host) const;
    // An absent Origin is allowed for plain requests (a browser sends none on a top-level GET);
    // a WebSocket handshake must carry one.
    bool originAllowed(std::optional<std::string_view> origin) const;
    // Whether the query's token equals ours, compared in constant time.
    bool tokenPresented(std::string_view target) const;

    // ---- targets ----
    // The path of a target, percent-decoded; nullopt when it is malformed (bad escapes, a NUL,
    // too long, not starting with '/').
    static std::optional<std::string> path(std::string_view target);
    // A query parameter, percent-decoded ('+' is a space); nullopt when absent or malformed.
    static std::optional<std::string> queryParameter(std::string_view target, std::string_view name);
    static std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

    // The file under `assetsDir` that a decoded path names, or nullopt: only plain names made of
    // letters, digits, '-', '_' and '.', in folders of the same, none starting with '.', and the
    // file found must be a regular file inside the folder (symbolic links resolved) no larger
    // than maxAssetSize.
    static std::optional<std::filesystem::path> resolveAsset(const std::filesystem::path& assetsDir, std::string_view path);
    // An icon file: an absolute, lexically normal path that the current state refers to, lying
    // (symbolic links resolved) under `root`, a regular file no larger than maxIconSize.
    static std::optional<std::filesystem::path> resolveIcon(const std::filesystem::path& root, const std::set<std::string>& referenced, std::string_view path);

    // The content type for a file name, or nullopt when the display does not serve that kind.
    static std::optional<std::string> contentType(const std::filesystem::path& file);

private:
    std::string m_host;
    unsigned short m_port;
    std::string m_token;
};

} // namespace desktop
