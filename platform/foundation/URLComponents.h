#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One name=value pair of a query, decoded. A pair written without '=' has no value.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// An address split into its parts (scheme, authority, path, query, fragment), each kept in its
// percent-encoded form so that rebuilding gives back what was parsed.
class URLComponents {
public:
    // Parses an absolute address or a relative reference. None when the string holds a
    // character that an address may not hold (space, control characters, non-ASCII, a second
    // '#'), a malformed percent escape, or an invalid scheme.
    static std::optional<URLComponents> fromString(std::string_view string);

    // The reference resolved against an absolute `base`, as a browser follows a link: a
    // reference's own parts win, the rest comes from the base, and "." and ".." segments are
    // removed. The reference's fragment stays. None when `base` has no scheme.
    std::optional<URLComponents> resolvedAgainst(const URLComponents& base) const;

    bool isAbsolute() const { return m_scheme.has_value(); }
    const std::optional<std::string>& scheme() const { return m_scheme; }
    // userinfo@host:port, without the leading "//".
    const std::optional<std::string>& percentEncodedAuthority() const { return m_authority; }
    const std::string& percentEncodedPath() const { return m_path; }
    const std::optional<std::string>& percentEncodedQuery() const { return m_query; }
    const std::optional<std::string>& percentEncodedFragment() const { return m_fragment; }

    // The query's pairs, split at '&' and decoded; none when there is no query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Replaces the query; none removes it, an empty list leaves an empty query ("?").
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    // Adds pairs after the ones already there, whose encoding is left exactly as it was.
    void appendQueryItems(const std::vector<URLQueryItem>& items);

    // The address rebuilt: scheme ":" "//" authority, path, "?" query, "#" fragment.
    std::string string() const;

    // Encodes a name or value for a query: every byte but the unreserved characters and a
    // few harmless delimiters ("/", "?", ":", "@", and "!$'()*,;") becomes %XX, so '&', '=',
    // '+' and '#' in a value never change the structure of the query.
    static std::string percentEncodeQueryComponent(std::string_view text);
    // Decodes %XX escapes; none for a malformed escape.
    static std::optional<std::string> percentDecode(std::string_view text);

    bool operator==(const URLComponents&) const = default;

private:
    URLComponents() = default;

    std::optional<std::string> m_scheme;
    std::optional<std::string> m_authority;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace platform
