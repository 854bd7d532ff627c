/*
 * Works on text and paths purely as bytes, with no locale and no file system access. The path
 * functions view the argument through string_views while they work and copy the pieces they keep
 * into the returned string, so a result stays valid after the argument is gone.
 */
#include "platform/foundation/StringUtilities.h"

#include "base/Text.h"

#include <vector>

namespace platform {

namespace {

bool isWordSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The components of a path; empty ones (from "//" and the leading or trailing '/') are dropped.
std::vector<std::string_view> components(std::string_view path)
{
    return base::nonEmptyParts(path, '/');
}

} // namespace

std::string capitalized(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    bool atWordStart = true;
    for (char c : text) {
        // White space alone starts a word, so an apostrophe or hyphen does not: "o'NEIL x" becomes
        // "O'neil X".
        if (isWordSeparator(c)) {
            atWordStart = true;
            result.push_back(c);
        } else if (atWordStart) {
            atWordStart = false;
            result.push_back(upper(c));
        } else {
            // The continuation bytes of a first character that is not ASCII are unchanged too.
            result.push_back(isContinuationByte(c) ? c : lower(c));
        }
    }
    return result;
}

std::string lastPathComponent(std::string_view path)
{
    // For "/a/b/" the end is index 3, the trimmed text "/a/b" and the last slash index 2, which
    // leaves "b". A path made of slashes alone has no such end.
    auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return path.empty() ? std::string() : std::string("/");
    auto trimmed = path.substr(0, end + 1);
    auto slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string pathExtension(std::string_view path)
{
    auto last = lastPathComponent(path);
    // A leading dot counts as well: ".profile" gives "profile", and "a." gives an empty extension.
    auto dot = last.rfind('.');
    if (dot == std::string::npos || last == "/")
        return {};
    return last.substr(dot + 1);
}

std::string standardizedPath(std::string_view path)
{
    if (path.empty())
        return {};
    bool absolute = path.front() == '/';
    std::vector<std::string_view> kept;
    for (auto component : components(path)) {
        if (component == ".")
            continue;
        // "/a/../b" pushes "a", pops it, then pushes "b", giving "/b".
        if (component == ".." && absolute) {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    if (kept.empty())
        return absolute ? "/" : ".";
    std::string result;
    for (auto component : kept) {
        if (absolute || !result.empty())
            result.push_back('/');
        result.append(component);
    }
    return result;
}

} // namespace platform
