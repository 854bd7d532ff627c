/*
 * Turns command-line text into property-list values, dates and real numbers. The general entry
 * point looks at the first character that is not white space and chooses between the old-style
 * parser, the XML reader and a plain string. The old-style parser is a recursive descent over one
 * view and one position, which its methods share and only move forward, except to place an error.
 * Failures come back as errors with a message, and the public functions add the context to what
 * the inner parsers report.
 */
#include "desktop/defaults/ValueParser.h"

#include "base/Text.h"
#include "desktop/defaults/Calendar.h"
#include "platform/foundation/Utf8.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace desktop {

using base::Error;
using base::Result;
using platform::Data;
using platform::PlistArray;
using platform::PlistDictionary;
using platform::PlistValue;

namespace {

bool isSpace(char character)
{
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\f' || character == '\v';
}

// The characters a string may hold without quotes. All are ASCII, which is why a bare string needs
// no check for NUL or UTF-8.
bool isBareCharacter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')
        || character == '_' || character == '$' || character == '+' || character == '/' || character == ':' || character == '.'
        || character == '-';
}

// What a property list can hold as a string: UTF-8 without NUL. Checked where a string is
// made, so that a value the parser accepts is one the tool can store.
std::optional<std::string> unstorableText(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return "a NUL character";
    if (!platform::isValidUtf8(text))
        return "bytes that are not UTF-8";
    return std::nullopt;
}

// One pass over the text, each character looked at a bounded number of times; recursion only
// for nesting, which maximumOldStyleDepth bounds.
class OldStyleParser {
public:
    // Keeps a view and not a copy, so the text must outlive the parser.
    explicit OldStyleParser(std::string_view text)
        : m_text(text) { }

    Result<PlistValue> document()
    {
        // The this-> is needed: the new variable already hides the method of the same name in its
        // own initializer.
        auto value = TRY(this->value(0));
        TRY(skipSpace());
        // One value must fill the whole text, apart from white space and comments, so "(a) b" is
        // an error.
        if (m_position < m_text.size())
            return failure("unexpected text after the value");
        return value;
    }

private:
    Error failure(const std::string& what) const { return Error::make(what + " at offset " + std::to_string(m_position)); }

    bool atEnd() const { return m_position >= m_text.size(); }
    // Does not check bounds; callers test atEnd() first.
    char peek() const { return m_text[m_position]; }

    Result<void> skipSpace()
    {
        while (!atEnd()) {
            if (isSpace(peek())) {
                ++m_position;
            } else if (m_text.substr(m_position).starts_with("//")) {
                while (!atEnd() && peek() != '\n')
                    ++m_position;
            } else if (m_text.substr(m_position).starts_with("/*")) {
                auto end = m_text.find("*/", m_position + 2);
                if (end == std::string_view::npos)
                    return failure("unterminated comment");
                m_position = end + 2;
            } else {
                break;
            }
        }
        return {};
    }

    // Chooses the parser by the first character and leaves that character for it to consume. The
    // outermost value has depth 0 and an item is one deeper than its container; the check comes
    // before any recursion, which bounds the use of the stack.
    Result<PlistValue> value(int depth)
    {
        if (depth > maximumOldStyleDepth)
            return failure("nested deeper than " + std::to_string(maximumOldStyleDepth) + " levels");
        TRY(skipSpace());
        if (atEnd())
            return failure("missing value");
        char first = peek();
        if (first == '(')
            return array(depth);
        if (first == '{')
            return dictionary(depth);
        if (first == '<')
            return data();
        if (first == '"' || first == '\'' || isBareCharacter(first))
            return PlistValue(TRY(string()));
        return failure(std::string("unexpected '") + first + "'");
    }

    // Reads a key or a string value. The caller must have seen a quote or a bare character at the
    // position; at anything else the bare branch would return an empty string without moving.
    Result<std::string> string()
    {
        char quote = peek();
        if (quote != '"' && quote != '\'') {
            auto start = m_position;
            while (!atEnd() && isBareCharacter(peek()))
                ++m_position;
            return std::string(m_text.substr(start, m_position - start));
        }
        // Remembers the opening quote, so that an error about the whole string can point to it.
        auto start = m_position;
        ++m_position;
        std::string result;
        // Zero when no high surrogate waits for its low half.
        std::uint32_t highSurrogate = 0;
        while (true) {
            if (atEnd())
                return failure("unterminated string");
            char character = m_text[m_position++];
            if (character == quote)
                break;
            // After a high surrogate the very next thing must be another escape. A closing quote
            // has already left the loop by now and is caught after it.
            if (highSurrogate != 0 && character != '\\')
                return failure("a lone UTF-16 surrogate");
            if (character != '\\') {
                result += character;
                continue;
            }
            if (atEnd())
                return failure("unterminated string");
            char escaped = m_text[m_position++];
            if (escaped == 'U' || escaped == 'u') {
                std::uint32_t unit = 0;
                int digits = 0;
                // Takes one to four digits and stops at the first character that is not one: \U41
                // is "A", just as \U0041 is.
                while (digits < 4 && !atEnd() && base::hexDigit(peek()) >= 0) {
                    unit = unit * 16 + static_cast<std::uint32_t>(base::hexDigit(m_text[m_position++]));
                    ++digits;
                }
                if (digits == 0)
                    return failure("\\U without hex digits");
                if (highSurrogate != 0) {
                    if (unit < 0xDC00 || unit > 0xDFFF)
                        return failure("a lone UTF-16 surrogate");
                    platform::appendUtf8(result, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                    highSurrogate = 0;
                } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                    highSurrogate = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    return failure("a lone UTF-16 surrogate");
                } else {
                    platform::appendUtf8(result, unit);
                }
                continue;
            }
            if (highSurrogate != 0)
                return failure("a lone UTF-16 surrogate");
            // Up to three octal digits give a code point, not a raw byte: \351 is 3 * 64 + 5 * 8 +
            // 1 = 233, stored as the two UTF-8 bytes of U+00E9. \0 is taken here and refused by
            // the check at the end.
            if (escaped >= '0' && escaped <= '7') {
                std::uint32_t code = static_cast<std::uint32_t>(escaped - '0');
                for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits)
                    code = code * 8 + static_cast<std::uint32_t>(m_text[m_position++] - '0');
                platform::appendUtf8(result, code);
                continue;
            }
            switch (escaped) {
            case 'a':
                result += '\a';
                break;
            case 'b':
                result += '\b';
                break;
            case 'f':
                result += '\f';
                break;
            case 'n':
                result += '\n';
                break;
            case 'r':
                result += '\r';
                break;
            case 't':
                result += '\t';
                break;
            case 'v':
                result += '\v';
                break;
            default:
                // Any other escaped character stands for itself, which is how a quote or a
                // backslash gets into a string.
                result += escaped;
            }
        }
        if (highSurrogate != 0)
            return failure("a lone UTF-16 surrogate");
        // Checked on the finished string, because unescaped bytes are added one at a time and a
        // UTF-8 sequence can only be judged whole. The position goes back to the opening quote so
        // that the reported offset is where the string begins.
        if (auto problem = unstorableText(result)) {
            m_position = start;
            return failure("a string holding " + *problem);
        }
        return result;
    }

    Result<PlistValue> array(int depth)
    {
        ++m_position;
        PlistArray items;
        TRY(skipSpace());
        // White space is already skipped each time round, so the next character is either the
        // closing bracket or the start of an item.
        while (true) {
            if (atEnd())
                return failure("unterminated array");
            if (peek() == ')') {
                ++m_position;
                return PlistValue(std::move(items));
            }
            items.push_back(TRY(value(depth + 1)));
            TRY(skipSpace());
            if (atEnd())
                return failure("unterminated array");
            // A comma may be followed by the closing bracket, so "(a, )" has one item. "(,)"
            // fails, because a value is expected before the comma.
            if (peek() == ',') {
                ++m_position;
                TRY(skipSpace());
            } else if (peek() != ')') {
                return failure("expected ',' or ')'");
            }
        }
    }

    Result<PlistValue> dictionary(int depth)
    {
        ++m_position;
        PlistDictionary entries;
        while (true) {
            TRY(skipSpace());
            if (atEnd())
                return failure("unterminated dictionary");
            if (peek() == '}') {
                ++m_position;
                return PlistValue(std::move(entries));
            }
            if (peek() != '"' && peek() != '\'' && !isBareCharacter(peek()))
                return failure("expected a key");
            auto key = TRY(string());
            TRY(skipSpace());
            if (atEnd() || peek() != '=')
                return failure("expected '=' after the key");
            ++m_position;
            auto item = TRY(value(depth + 1));
            TRY(skipSpace());
            // The semicolon is required after the last entry too: "{a = 1}" is an error.
            if (atEnd() || peek() != ';')
                return failure("expected ';' after the value");
            ++m_position;
            // A repeated key keeps its last value: "{a = 1; a = 2;}" holds "2" for a.
            entries.insert_or_assign(std::move(key), std::move(item));
        }
    }

    Result<PlistValue> data()
    {
        ++m_position;
        Data bytes;
        // The first digit of a byte while it waits for the second, or -1 when none waits.
        int high = -1;
        while (true) {
            if (atEnd())
                return failure("unterminated data");
            char character = m_text[m_position++];
            if (character == '>')
                break;
            // White space may fall anywhere, even inside a byte: "<4f>" and "<4 f>" both give 4 *
            // 16 + 15 = 79. Comments are not recognised here.
            if (isSpace(character))
                continue;
            int digit = base::hexDigit(character);
            if (digit < 0)
                return failure("data holds something other than hex digits");
            if (high < 0) {
                high = digit;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
                high = -1;
            }
        }
        if (high >= 0)
            return failure("data with an odd number of hex digits");
        return PlistValue(std::move(bytes));
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
};

// `<…>` holding only hex digits and white space is old-style data; anything else is XML.
bool looksLikeOldStyleData(std::string_view text)
{
    auto end = text.find('>');
    // Without a closing bracket the text goes to the old-style parser, whose error then describes
    // it.
    if (end == std::string_view::npos)
        return true;
    for (char character : text.substr(1, end - 1)) {
        if (base::hexDigit(character) < 0 && !isSpace(character))
            return false;
    }
    return true;
}

// Expects text without leading white space, since the tests for a complete document look at its
// very start. A fragment is wrapped in a plist element, because the reader is given whole
// documents.
Result<PlistValue> parseXmlFragment(std::string_view text)
{
    std::string document;
    if (text.starts_with("<?xml") || text.starts_with("<!DOCTYPE") || text.starts_with("<plist"))
        document = text;
    else
        document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(text) + "</plist>";
    // Every <real> is read as -float reads its value: the XML reader alone would take any text
    // (and "abc" would be 0).
    constexpr std::string_view open = "<real>";
    constexpr std::string_view close = "</real>";
    // Goes from one <real> to the next, continuing after each closing tag. The document is not
    // changed in the loop, so the view of the content stays valid.
    for (auto at = document.find(open); at != std::string::npos; at = document.find(open, at)) {
        at += open.size();
        auto end = document.find(close, at);
        // With no closing tag there is no content to check, and the reader below decides on the
        // document.
        if (end == std::string::npos)
            break;
        auto content = std::string_view(document).substr(at, end - at);
        if (!parseReal(content))
            return Error::make("Could not parse the XML value: <real>" + std::string(content) + "</real> is no number");
        at = end + close.size();
    }
    auto value = platform::readPropertyList(std::string_view(document));
    if (!value)
        return Error::make("Could not parse the XML value: " + value.error().message);
    return value;
}

} // namespace

std::optional<double> parseReal(std::string_view text)
{
    auto start = text.find_first_not_of(" \t\n\r\f\v");
    if (start == std::string_view::npos)
        return std::nullopt;
    // For "  1.5 " the first and last characters kept are at 2 and 4, which gives a length of 3.
    text = text.substr(start, text.find_last_not_of(" \t\n\r\f\v") - start + 1);
    // from_chars accepts a minus sign but no plus sign, so the plus is dropped first.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range is no number either: "1e999" is not what anyone means by infinity.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

Result<PlistValue> parseOldStyle(std::string_view text)
{
    // The size is checked here as well as in parseValueText, because this function can be called
    // directly.
    if (text.size() > maximumValueTextSize)
        return Error::make("The value is longer than " + std::to_string(maximumValueTextSize / (1024 * 1024)) + " MB");
    auto parsed = OldStyleParser(text).document();
    if (!parsed)
        return Error::make("Could not parse the value: " + parsed.error().message);
    return parsed;
}

Result<PlistValue> parseValueText(std::string_view text)
{
    if (text.size() > maximumValueTextSize)
        return Error::make("The value is longer than " + std::to_string(maximumValueTextSize / (1024 * 1024)) + " MB");
    // Covers the text as it was written, whichever way it is parsed below. Characters made by
    // escapes do not exist yet; the old-style parser checks those when it builds a string.
    if (auto problem = unstorableText(text))
        return Error::make("The value cannot be stored in a property list: it holds " + *problem);
    auto start = text.find_first_not_of(" \t\n\r\f\v");
    // Blank text is a string too, and keeps its white space.
    if (start == std::string_view::npos)
        return PlistValue(text);
    auto trimmed = text.substr(start);
    char first = trimmed.front();
    if (first == '<' && !looksLikeOldStyleData(trimmed))
        return parseXmlFragment(trimmed);
    // Passes the untrimmed text, so that offsets in errors count from the start of what was given;
    // the parser skips the leading space itself.
    if (first == '(' || first == '{' || first == '<' || first == '"' || first == '\'')
        return parseOldStyle(text);
    // Numbers get no type here: 12 becomes the string "12".
    return PlistValue(text);
}

Result<platform::Date> parseDate(std::string_view text)
{
    auto invalid = [&] { return Error::make("Invalid value for -date: \"" + std::string(text) + "\" (expected YYYY-MM-DD hh:mm:ss +0000)"); };
    std::size_t position = 0;
    // Reads exactly this many digits and moves on only if all are there. With at most four digits
    // the int cannot overflow.
    auto number = [&](std::size_t digits) -> std::optional<int> {
        if (position + digits > text.size())
            return std::nullopt;
        int value = 0;
        for (std::size_t index = 0; index < digits; ++index) {
            char character = text[position + index];
            if (character < '0' || character > '9')
                return std::nullopt;
            value = value * 10 + (character - '0');
        }
        position += digits;
        return value;
    };
    auto expect = [&](char wanted) {
        if (position < text.size() && text[position] == wanted) {
            ++position;
            return true;
        }
        return false;
    };

    auto year = number(4);
    if (!year || !expect('-'))
        return invalid();
    auto month = number(2);
    if (!month || !expect('-'))
        return invalid();
    auto day = number(2);
    // The month has to be checked before it is used as an index into the table below.
    if (!day || *month < 1 || *month > 12 || *day < 1)
        return invalid();
    // February has 29 days here; the leap-year test then refuses the 29th in other years, so
    // 2024-02-29 passes and 2023-02-29 does not.
    static constexpr int monthDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    if (*day > monthDays[*month - 1] || (*month == 2 && *day == 29 && !leap))
        return invalid();

    // A date without a time means midnight.
    int hour = 0, minute = 0, second = 0;
    // Once the separator is taken, a full time must follow: a date with only a space after it is
    // refused.
    if (position < text.size() && (text[position] == ' ' || text[position] == 'T')) {
        ++position;
        auto parsedHour = number(2);
        if (!parsedHour || !expect(':'))
            return invalid();
        auto parsedMinute = number(2);
        if (!parsedMinute || !expect(':'))
            return invalid();
        auto parsedSecond = number(2);
        if (!parsedSecond || *parsedHour > 23 || *parsedMinute > 59 || *parsedSecond > 59)
            return invalid();
        hour = *parsedHour;
        minute = *parsedMinute;
        second = *parsedSecond;
    }

    int offsetSeconds = 0;
    if (position < text.size() && text[position] == ' ')
        ++position;
    // expect consumes a Z and the zone is done; otherwise a sign starts an offset. With neither,
    // the offset stays 0.
    if (!expect('Z') && position < text.size() && (text[position] == '+' || text[position] == '-')) {
        int sign = text[position++] == '-' ? -1 : 1;
        auto hours = number(2);
        // The colon between hours and minutes is optional.
        expect(':');
        auto minutes = number(2);
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return invalid();
        // Seconds east of UTC: "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
        offsetSeconds = sign * (*hours * 3600 + *minutes * 60);
    }
    // Whatever has not been consumed by now makes the date invalid.
    if (position != text.size())
        return invalid();

    auto days = daysFromCivil({ *year, *month, *day });
    // The offset is subtracted, because a zone east of UTC is ahead of it: 1970-01-02 00:00:00
    // +0100 is 86400 - 3600 = 82800.
    double unixTime = static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return platform::Date::fromUnixTime(unixTime);
}

} // namespace desktop
