/*
 * Turns the bytes of a strings table into a key-to-value map in two stages. The bytes are first
 * brought to UTF-8 by decodeText, then a Parser walks that text once from front to back, skipping
 * space and comments between tokens. Failures travel as Error values through each level, and the
 * first one abandons the whole table, so a caller gets a complete map or none. When reading from a
 * file, the path is put in front of the parser's message.
 */
#include "platform/foundation/StringsFile.h"

#include "base/Text.h"
#include "platform/foundation/Utf8.h"

#include <cstdint>
#include <fstream>
#include <optional>

namespace platform {

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

Result<std::string> decodeUtf16(std::string_view bytes, bool bigEndian)
{
    // An even size is what lets unitAt read index + 1 without a further check, as the loop moves
    // in steps of two.
    if (bytes.size() % 2 != 0)
        return Error::make("UTF-16 text has an odd number of bytes");
    auto unitAt = [&](std::size_t index) -> char32_t {
        auto first = static_cast<unsigned char>(bytes[index]);
        auto second = static_cast<unsigned char>(bytes[index + 1]);
        return bigEndian ? (char32_t { first } << 8) | second : (char32_t { second } << 8) | first;
    };
    std::string out;
    // One byte per unit is exact for ASCII text; other characters take more and the string grows.
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        if (isHighSurrogate(unit)) {
            // The bounds test must come first, because unitAt does not check its index.
            if (i + 2 >= bytes.size() || !isLowSurrogate(unitAt(i + 2)))
                return Error::make("UTF-16 text has an unpaired surrogate");
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
            i += 2;
        } else if (isLowSurrogate(unit)) {
            return Error::make("UTF-16 text has an unpaired surrogate");
        }
        appendUtf8(out, unit);
    }
    return out;
}

bool isUnquotedCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$'
        || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// A single-use cursor over text it does not own, so the text must outlive it. m_position never
// moves back, and code that steps over a newline must also raise m_line, or later error messages
// name the wrong line.
class Parser {
public:
    explicit Parser(std::string_view text)
        : m_text(text) { }

    Result<StringsTable> parse()
    {
        StringsTable table;
        while (true) {
            // Space and comments are skipped before each token, so a comment may also stand
            // between a key and its '=' or before the ';'.
            if (auto skipped = skipSpaceAndComments(); !skipped)
                return skipped.error();
            if (atEnd())
                return table;
            auto key = readString("a key");
            if (!key)
                return key.error();
            if (auto skipped = skipSpaceAndComments(); !skipped)
                return skipped.error();
            std::string value;
            if (peek() == '=') {
                ++m_position;
                if (auto skipped = skipSpaceAndComments(); !skipped)
                    return skipped.error();
                auto read = readString("a value");
                if (!read)
                    return read.error();
                value = std::move(read.value());
                if (auto skipped = skipSpaceAndComments(); !skipped)
                    return skipped.error();
            } else {
                // The key is copied, not moved, because the error message below and the insertion
                // still need it.
                value = key.value();
            }
            if (peek() != ';')
                return fail("expected ';' after the entry for \"" + key.value() + "\"");
            ++m_position;
            // The key is moved from here at the earliest, after its last use in an error message.
            table.insert_or_assign(std::move(key.value()), std::move(value));
        }
    }

private:
    bool atEnd() const { return m_position >= m_text.size(); }
    // At the end this gives '\0', so comparisons with '=', ';' or '"' simply fail there. A real
    // NUL in the text looks the same; code that must tell them apart asks atEnd().
    char peek() const { return atEnd() ? '\0' : m_text[m_position]; }

    Error fail(const std::string& what) const
    {
        return Error::make("strings table, line " + std::to_string(m_line) + ": " + what);
    }

    Result<void> skipSpaceAndComments()
    {
        while (!atEnd()) {
            char c = m_text[m_position];
            if (c == '\n') {
                ++m_line;
                ++m_position;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_position;
            } else if (m_text.substr(m_position, 2) == "/*") {
                auto close = m_text.find("*/", m_position + 2);
                if (close == std::string_view::npos)
                    return fail("unterminated comment");
                // The jump to the end of the comment bypasses the newline branch, so its lines are
                // counted here.
                for (auto k = m_position; k < close; ++k)
                    m_line += m_text[k] == '\n';
                m_position = close + 2;
            } else if (m_text.substr(m_position, 2) == "//") {
                auto end = m_text.find('\n', m_position);
                // Stops on the newline, not after it, so that the next pass counts the line.
                m_position = end == std::string_view::npos ? m_text.size() : end;
            } else {
                break;
            }
        }
        return {};
    }

    Result<std::string> readString(const char* what)
    {
        if (peek() == '"')
            return readQuoted();
        std::string out;
        // '/' is an unquoted character, so "//" inside a bare word does not start a comment: a//b
        // is one string.
        while (!atEnd() && isUnquotedCharacter(m_text[m_position]))
            out.push_back(m_text[m_position++]);
        // An unquoted string needs at least one character, whereas the quoted form may be empty.
        if (out.empty())
            return fail(std::string("expected ") + what);
        return out;
    }

    Result<std::string> readQuoted()
    {
        // Steps over the opening quote, which the caller has already seen.
        ++m_position;
        std::string out;
        // A \U escape may be the first half of a surrogate pair; the second half must follow.
        char32_t pendingHigh = 0;
        while (true) {
            if (atEnd())
                return fail("unterminated string");
            char c = m_text[m_position++];
            if (c == '"')
                break;
            if (c != '\\') {
                if (pendingHigh)
                    return fail("unpaired surrogate in a \\U escape");
                // Refused like \U0000: a NUL would cut the text short wherever it is shown.
                if (c == '\0')
                    return fail("NUL character in a string");
                // Quoted strings may span lines, and the newline stays part of the text.
                m_line += c == '\n';
                out.push_back(c);
                continue;
            }
            if (atEnd())
                return fail("unterminated string");
            char escape = m_text[m_position++];
            if (escape == 'U' || escape == 'u') {
                auto code = readHex4();
                if (!code)
                    return code.error();
                char32_t unit = *code;
                if (pendingHigh) {
                    if (!isLowSurrogate(unit))
                        return fail("unpaired surrogate in a \\U escape");
                    appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                    pendingHigh = 0;
                } else if (isHighSurrogate(unit)) {
                    pendingHigh = unit;
                } else if (isLowSurrogate(unit)) {
                    return fail("unpaired surrogate in a \\U escape");
                } else if (unit == 0) {
                    return fail("\\U0000 is not allowed");
                } else {
                    appendUtf8(out, unit);
                }
                continue;
            }
            if (pendingHigh)
                return fail("unpaired surrogate in a \\U escape");
            switch (escape) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'a':
                out.push_back('\a');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'v':
                out.push_back('\v');
                break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                unsigned code = static_cast<unsigned>(escape - '0');
                // Takes at most three digits in all: \101 gives 1 * 64 + 0 * 8 + 1 = 65, "A", and
                // a digit after that is ordinary text.
                for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k)
                    code = code * 8 + static_cast<unsigned>(m_text[m_position++] - '0');
                if (code == 0 || code > 0xFF)
                    return fail("octal escape out of range");
                // The number is a code point, not a raw byte, which keeps the output valid UTF-8:
                // \351 is 233 and is written as the two bytes C3 A9.
                appendUtf8(out, code);
                break;
            }
            default:
                // \" \\ \' and any other escaped character stand for themselves.
                if (escape == '\0')
                    return fail("NUL character in a string");
                m_line += escape == '\n';
                // If the escaped character is not ASCII, this is just its first byte; the rest
                // follow as ordinary characters in later passes.
                out.push_back(escape);
                break;
            }
        }
        if (pendingHigh)
            return fail("unpaired surrogate in a \\U escape");
        return out;
    }

    // Expects the position just after the 'U' or 'u' and consumes exactly four digits, so the
    // result is at most 0xFFFF and larger characters need two escapes. For 00E9 the code ends as
    // 14 * 16 + 9 = 233.
    Result<char32_t> readHex4()
    {
        char32_t code = 0;
        for (int k = 0; k < 4; ++k) {
            int digit = base::hexDigit(peek());
            if (digit < 0)
                return fail("\\U needs four hexadecimal digits");
            code = code * 16 + static_cast<char32_t>(digit);
            ++m_position;
        }
        return code;
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
    std::size_t m_line { 1 };
};

} // namespace

Result<std::string> StringsFile::decodeText(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE"))
        return decodeUtf16(bytes.substr(2), false);
    if (bytes.starts_with("\xFE\xFF"))
        return decodeUtf16(bytes.substr(2), true);
    // Left in place, the mark would stand before the first key and be refused as an unexpected
    // character.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    if (!isValidUtf8(bytes))
        return Error::make("strings table is neither UTF-8 nor UTF-16 with a byte-order mark");
    return std::string(bytes);
}

Result<StringsTable> StringsFile::parse(std::string_view bytes)
{
    // The Parser only views this string, so it has to stay alive until parse() returns; the table
    // holds strings of its own.
    auto text = decodeText(bytes);
    if (!text)
        return text.error();
    return Parser(text.value()).parse();
}

Result<StringsTable> StringsFile::readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error::make("cannot open " + path);
    std::string bytes;
    char buffer[16384];
    // The last, shorter block makes read() fail but still reports its bytes through gcount(). A
    // file of 20000 bytes arrives as 16384 and then 3616, and the next read gives 0 and ends the
    // loop.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
    // Reaching the end of the file also sets the fail bit, so bad() is the test that singles out a
    // real read error.
    if (file.bad())
        return Error::make("cannot read " + path);
    auto table = parse(bytes);
    if (!table)
        return Error::make(path + ": " + table.error().message);
    return table;
}

} // namespace platform
