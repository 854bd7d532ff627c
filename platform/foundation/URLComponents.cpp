/*
 * Splits an address into scheme, authority, path, query and fragment, resolves relative references
 * and converts the query to and from name-value items. The parts are held as they appear in the
 * text, still percent-encoded, and decoding happens when query items are read. An absent part
 * differs from an empty one: "a?" has an empty query, "a" has none, and string() writes each back
 * as it was. Query items are encoded before they are stored, so what queryItems() reads back is
 * well formed.
 */
#include "platform/foundation/URLComponents.h"

#include "base/Text.h"

#include <string>

namespace platform {

namespace {

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return base::hexDigit(c) >= 0;
}

bool isUnreserved(char c)
{
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool isGeneralDelimiter(char c)
{
    return std::string_view(":/?#[]@").find(c) != std::string_view::npos;
}

// Every character may appear literally, and every '%' starts a two-digit escape.
bool isWellFormed(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // The bounds test guards the two reads after it: in "%41" the index 0 + 2 is still
            // inside, in "%4" it is not.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
            continue;
        }
        // Spaces, control characters and the bytes of non-ASCII characters fail here; they have to
        // arrive as escapes.
        if (!isUnreserved(c) && !isSubDelimiter(c) && !isGeneralDelimiter(c))
            return false;
    }
    return true;
}

bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty() || !isAlpha(scheme.front()))
        return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

// Removes "." and ".." segments as an address's path is resolved.
std::string removeDotSegments(std::string_view input)
{
    // Segments move from input to output together with their leading slash. For "/a/b/../c" the
    // output grows to "/a/b", the ".." cuts it back to "/a" and leaves "/c" as input, and the
    // result is "/a/c". Each pass shortens the input, so the loop ends.
    std::string output;
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            // The slash is kept, so "/a/." gives "/a/" and still names a directory.
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            if (input == "/..")
                input = "/";
            else
                input.remove_prefix(3);
            auto slash = output.rfind('/');
            // With nothing left to remove the output stays empty, so "/../x" gives "/x".
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // A leading slash belongs to the segment. Searching from 0 would find that same slash,
            // move nothing and never finish.
            auto next = input.find('/', input.front() == '/' ? 1 : 0);
            if (next == std::string_view::npos)
                next = input.size();
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

} // namespace

std::optional<URLComponents> URLComponents::fromString(std::string_view string)
{
    if (!isWellFormed(string))
        return std::nullopt;

    URLComponents components;
    auto rest = string;

    // The fragment is cut off first and the query second, because a fragment may contain '?' and
    // both may contain ':' and '/', which would mislead the steps below.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        auto fragment = rest.substr(hash + 1);
        // isWellFormed lets '#' through wherever it stands, so a second one is refused here.
        if (fragment.find('#') != std::string_view::npos)
            return std::nullopt;
        components.m_fragment = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        components.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    // A colon before any '/' ends the scheme; one after it belongs to the path.
    if (auto colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
        auto scheme = rest.substr(0, colon);
        // A bad scheme rejects the whole string; it is not taken as a path instead. "1a:b" fails,
        // while "./a:b" parses as a path because its slash comes before the colon.
        if (!isValidScheme(scheme))
            return std::nullopt;
        components.m_scheme = std::string(scheme);
        rest = rest.substr(colon + 1);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto end = rest.find('/');
        if (end == std::string_view::npos)
            end = rest.size();
        components.m_authority = std::string(rest.substr(0, end));
        rest = rest.substr(end);
    }
    components.m_path = std::string(rest);
    return components;
}

std::optional<URLComponents> URLComponents::resolvedAgainst(const URLComponents& base) const
{
    if (!base.isAbsolute())
        return std::nullopt;

    URLComponents target;
    if (m_scheme) {
        target.m_scheme = m_scheme;
        target.m_authority = m_authority;
        target.m_path = removeDotSegments(m_path);
        target.m_query = m_query;
    } else {
        target.m_scheme = base.m_scheme;
        if (m_authority) {
            target.m_authority = m_authority;
            target.m_path = removeDotSegments(m_path);
            target.m_query = m_query;
        } else {
            target.m_authority = base.m_authority;
            if (m_path.empty()) {
                target.m_path = base.m_path;
                // Presence counts, not length: a bare "?" replaces the base's query with an empty
                // one.
                target.m_query = m_query ? m_query : base.m_query;
            } else {
                if (m_path.front() == '/') {
                    target.m_path = removeDotSegments(m_path);
                } else {
                    std::string merged;
                    if (base.m_authority && base.m_path.empty()) {
                        merged = "/" + m_path;
                    } else {
                        auto slash = base.m_path.rfind('/');
                        // The base's last segment is dropped and its slash kept: "/a/b" with "c"
                        // merges to "/a/c".
                        merged = (slash == std::string::npos ? std::string() : base.m_path.substr(0, slash + 1)) + m_path;
                    }
                    target.m_path = removeDotSegments(merged);
                }
                target.m_query = m_query;
            }
        }
    }
    // The fragment comes from this reference alone; the base's is not inherited even when the
    // reference is empty.
    target.m_fragment = m_fragment;
    return target;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const
{
    // No query gives no list, while an empty query gives an empty list.
    if (!m_query)
        return std::nullopt;
    std::vector<URLQueryItem> items;
    if (m_query->empty())
        return items;
    std::string_view query = *m_query;
    std::size_t start = 0;
    // The "<=" lets a trailing '&' produce a last, empty item: "a=1&" gives two items. After the
    // final pair start is size + 1, which ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        auto pair = query.substr(start, end - start);
        URLQueryItem item;
        // The first '=' splits the pair, so "a=b=c" has the value "b=c". Without one, "a" has no
        // value, unlike "a=", whose value is empty.
        auto equals = pair.find('=');
        // The query was checked when it was parsed, so every escape decodes.
        item.name = percentDecode(pair.substr(0, equals)).value_or(std::string());
        if (equals != std::string_view::npos)
            item.value = percentDecode(pair.substr(equals + 1)).value_or(std::string());
        items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items)
{
    if (!items) {
        m_query.reset();
        return;
    }
    // An empty list leaves a query that is present but empty, so string() still writes the '?';
    // passing no list removes the query.
    m_query = std::string();
    appendQueryItems(*items);
}

void URLComponents::appendQueryItems(const std::vector<URLQueryItem>& items)
{
    // Returning here keeps an absent query absent; going on would turn it into an empty one.
    if (items.empty())
        return;
    // The existing query is already encoded and is kept as it stands; encoding it again would turn
    // its '%' into "%25".
    std::string query = m_query.value_or(std::string());
    for (const auto& item : items) {
        if (!query.empty())
            query.push_back('&');
        query += percentEncodeQueryComponent(item.name);
        if (item.value) {
            query.push_back('=');
            query += percentEncodeQueryComponent(*item.value);
        }
    }
    m_query = std::move(query);
}

std::string URLComponents::string() const
{
    std::string result;
    if (m_scheme)
        result += *m_scheme + ":";
    if (m_authority)
        result += "//" + *m_authority;
    result += m_path;
    if (m_query)
        result += "?" + *m_query;
    if (m_fragment)
        result += "#" + *m_fragment;
    return result;
}

std::string URLComponents::percentEncodeQueryComponent(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        // '&', '=', '+', '#' and '%' are not in this set and get escaped. A literal '&' or '=' in
        // a name would be taken as a separator by queryItems(), so "a&b" becomes "a%26b".
        if (isUnreserved(c) || std::string_view("/?:@!$'()*,;").find(c) != std::string_view::npos) {
            encoded.push_back(c);
            continue;
        }
        // char may be signed, and a negative value would give a negative index into digits. The
        // byte 0xC3 becomes "%C3".
        auto byte = static_cast<unsigned char>(c);
        encoded.push_back('%');
        encoded.push_back(digits[byte >> 4]);
        encoded.push_back(digits[byte & 0xF]);
    }
    return encoded;
}

std::optional<std::string> URLComponents::percentDecode(std::string_view text)
{
    return base::percentDecode(text);
}

} // namespace platform
