/*
 * Judges requests by comparing their headers and query token with the address and token it was
 * built with, and maps request paths to files on disk. A raw target is first cut at its separators
 * and then percent-decoded once; the file lookups take that decoded text and must not decode it
 * again. Both lookups first test the path as text, then resolve symbolic links and test where the
 * file really lies. Failures come back as false or nullopt, and the caller chooses the HTTP
 * answer.
 */
#include "desktop/display/RequestPolicy.h"

#include "base/Text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace desktop {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The casts matter: std::tolower is undefined for a negative char, which a byte above 127 can
    // be.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

// Looks at every byte even after a mismatch, so the time taken does not show how much of a guess
// was right. For "ab" and "ac" the last bytes differ by one bit, the result is 1 and the answer is
// false. A different length returns early and can reveal only the length.
bool constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t index = 0; index < a.size(); ++index)
        difference |= static_cast<unsigned char>(a[index] ^ b[index]);
    return difference == 0;
}

// The leading dot rule shuts out "." and ".." as well as hidden files, and the character list
// shuts out separators.
bool plainName(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Compares whole path components, so "/srv/assets2/a.js" is not inside "/srv/assets" as a string
// prefix test would say. The folder itself does not count as inside. Both paths must already be
// canonical.
bool isInside(const std::filesystem::path& folder, const std::filesystem::path& file)
{
    auto [folderEnd, fileAt] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return folderEnd == folder.end() && fileAt != file.end();
}

// The canonical form of `file` when it is a regular file inside `folder` of at most `limit` bytes.
std::optional<std::filesystem::path> regularFileInside(const std::filesystem::path& folder, const std::filesystem::path& file, std::uintmax_t limit)
{
    std::error_code error;
    auto canonicalFolder = std::filesystem::canonical(folder, error);
    if (error)
        return std::nullopt;
    // Resolving links before the containment test is what catches a link inside the folder that
    // points out of it. A file that does not exist fails here too.
    auto canonicalFile = std::filesystem::canonical(file, error);
    if (error || !isInside(canonicalFolder, canonicalFile))
        return std::nullopt;
    if (!std::filesystem::is_regular_file(canonicalFile, error) || error)
        return std::nullopt;
    auto size = std::filesystem::file_size(canonicalFile, error);
    if (error || size > limit)
        return std::nullopt;
    return canonicalFile;
}

} // namespace

RequestPolicy::RequestPolicy(std::string host, unsigned short port, std::string token)
    : m_host(std::move(host))
    , m_port(port)
    , m_token(std::move(token))
{
}

// The port is part of the match: with port 8123, "LOCALHOST:8123" passes and a bare "localhost"
// does not.
bool RequestPolicy::hostAllowed(std::string_view host) const
{
    auto port = ":" + std::to_string(m_port);
    for (std::string_view name : { std::string_view(m_host), std::string_view("localhost") }) {
        if (equalsIgnoringCase(host, std::string(name) + port))
            return true;
    }
    return false;
}

// The whole origin has to match, scheme and port included, so "null", an https origin or another
// local port is refused.
bool RequestPolicy::originAllowed(std::optional<std::string_view> origin) const
{
    if (!origin)
        return true;
    auto port = ":" + std::to_string(m_port);
    for (std::string_view name : { std::string_view(m_host), std::string_view("localhost") }) {
        if (equalsIgnoringCase(*origin, "http://" + std::string(name) + port))
            return true;
    }
    return false;
}

bool RequestPolicy::tokenPresented(std::string_view target) const
{
    // Without this, an empty token would be matched by a query of "?token=".
    if (m_token.empty())
        return false;
    auto fromQuery = queryParameter(target, "token");
    return fromQuery && constantTimeEquals(*fromQuery, m_token);
}

std::optional<std::string> RequestPolicy::percentDecode(std::string_view text, bool plusIsSpace)
{
    // A NUL, escaped or not, never names anything a request may reach.
    auto decoded = base::percentDecode(text, plusIsSpace ? base::PlusIsSpace::Yes : base::PlusIsSpace::No);
    if (!decoded || decoded->find('\0') != std::string::npos)
        return std::nullopt;
    return decoded;
}

std::optional<std::string> RequestPolicy::path(std::string_view target)
{
    if (target.empty() || target.size() > maxTargetLength || target.front() != '/')
        return std::nullopt;
    // The cut comes before the decoding, so an escaped separator stays part of the name:
    // "/a%3Fb?x=1" gives "/a?b". When there is no separator the whole target is taken.
    return percentDecode(target.substr(0, target.find_first_of("?#")), false);
}

// The first parameter of that name decides, and later ones are ignored: "?token=a&token=b" gives
// "a". Names are compared without decoding. A name with no '=' counts as present with an empty
// value.
std::optional<std::string> RequestPolicy::queryParameter(std::string_view target, std::string_view name)
{
    if (target.size() > maxTargetLength)
        return std::nullopt;
    auto question = target.find('?');
    if (question == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        auto pair = query.substr(0, query.find('&'));
        // Drops the pair and its '&'. The last pair has no '&', so for "a=1" the step would be 4
        // of 3 characters, and the minimum keeps it in range.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        auto equals = pair.find('=');
        if (pair.substr(0, equals) != name)
            continue;
        return percentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1), true);
    }
    return std::nullopt;
}

// Adds one checked name at a time, so nothing unchecked ever joins the path. A doubled slash
// yields an empty name and is refused.
std::optional<std::filesystem::path> RequestPolicy::resolveAsset(const std::filesystem::path& assetsDir, std::string_view path)
{
    if (assetsDir.empty() || path.empty() || path.front() != '/')
        return std::nullopt;
    std::filesystem::path file = assetsDir;
    auto rest = path.substr(1);
    if (rest.empty())
        return std::nullopt;
    while (!rest.empty()) {
        auto name = rest.substr(0, rest.find('/'));
        rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        if (!plainName(name))
            return std::nullopt;
        file /= std::string(name);
    }
    // In "/js/" the loop sees only the name "js", so the trailing slash has to be caught
    // separately.
    if (path.back() == '/')
        return std::nullopt;
    return regularFileInside(assetsDir, file, maxAssetSize);
}

// The path must match a string from the state exactly before the disk is touched. It is a full
// path that already includes the root and is not joined to it. "/a/../b.png" is refused because
// its normal form is "/b.png".
std::optional<std::filesystem::path> RequestPolicy::resolveIcon(const std::filesystem::path& root, const std::set<std::string>& referenced, std::string_view path)
{
    if (root.empty() || path.empty() || path.size() > maxTargetLength || !referenced.contains(std::string(path)))
        return std::nullopt;
    std::filesystem::path file { std::string(path) };
    if (!file.is_absolute() || file.lexically_normal() != file)
        return std::nullopt;
    for (const auto& part : file) {
        if (part == "." || part == "..")
            return std::nullopt;
    }
    return regularFileInside(root, file, maxIconSize);
}

// Goes by the last extension only, in any case: "app.min.js" is ".js". A name without an extension
// has no type, which keeps serveFile() from serving it.
std::optional<std::string> RequestPolicy::contentType(const std::filesystem::path& file)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types { {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".png", "image/png" },
        { ".svg", "image/svg+xml" },
        { ".ico", "image/x-icon" },
        { ".woff2", "font/woff2" },
        { ".txt", "text/plain; charset=utf-8" },
    } };
    auto extension = file.extension().string();
    for (const auto& [suffix, type] : types) {
        if (equalsIgnoringCase(extension, suffix))
            return std::string(type);
    }
    return std::nullopt;
}

} // namespace desktop
