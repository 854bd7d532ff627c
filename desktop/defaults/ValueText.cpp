/*
 * Turns a property-list value into indented text and names its type. renderValue hands an empty
 * string to render, which walks the value recursively and appends each piece to that one string.
 * Leaves go through quoted, dataText, dateText or realText, and containers call render again one
 * level deeper. renderTopLevel goes around the quoting for a lone string. No state is kept between
 * calls.
 */
#include "desktop/defaults/ValueText.h"

#include "desktop/defaults/Calendar.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace desktop {

using platform::PlistValue;

namespace {

// Empty text is quoted because it would otherwise show as nothing at all. Bytes from 0x80 up fall
// outside the three ranges, as do '.', '-' and '_', so a key such as com.example is quoted too.
bool needsQuotes(const std::string& text)
{
    if (text.empty())
        return true;
    for (unsigned char character : text) {
        bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9');
        if (!plain)
            return true;
    }
    return false;
}

// Writes the low 16 bits as four digits, highest first, so 0xE9 becomes \U00e9. A larger code
// point would lose its upper bits here, which is why quoted splits it first.
void appendUnitEscape(std::string& result, std::uint32_t unit)
{
    static constexpr char digits[] = "0123456789abcdef";
    result += "\\U";
    for (int shift = 12; shift >= 0; shift -= 4)
        result += digits[(unit >> shift) & 0xF];
}

// Decodes one UTF-8 sequence at `index`; a byte that starts none is taken as itself (the
// property-list reader refuses such strings, so this is only a fallback for display).
std::uint32_t nextCodePoint(const std::string& text, std::size_t& index)
{
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(index);
    // The top bits of the first byte give the length: 110 means two bytes, 1110 three, 11110 four.
    // A stray continuation byte matches none of them and counts as one.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
        : (lead >> 4) == 0xE                          ? 3
        : (lead >> 3) == 0x1E                         ? 4
                                                      : 1;
    // A sequence cut off by the end of the text shrinks to its first byte, which keeps the reads
    // below inside the string.
    if (index + static_cast<std::size_t>(length) > text.size())
        length = 1;
    // The mask drops the length bits. For C3 A9 the length is 2, the mask 0x1F and the start value
    // 3; adding the six bits 0x29 gives 0xE9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (int offset = 1; offset < length; ++offset) {
        // On a broken sequence only the first byte is consumed, so the bytes after it are decoded
        // afresh. Every path moves index forward, which the loop in quoted needs in order to end.
        if ((byte(index + static_cast<std::size_t>(offset)) & 0xC0) != 0x80) {
            ++index;
            return lead;
        }
        code = (code << 6) | (byte(index + static_cast<std::size_t>(offset)) & 0x3F);
    }
    index += static_cast<std::size_t>(length);
    return code;
}

std::string quoted(const std::string& text)
{
    if (!needsQuotes(text))
        return text;
    std::string result = "\"";
    for (std::size_t index = 0; index < text.size();) {
        auto code = nextCodePoint(text, index);
        if (code == '"')
            result += "\\\"";
        else if (code == '\\')
            result += "\\\\";
        else if (code == '\n')
            result += "\\n";
        else if (code == '\t')
            result += "\\t";
        else if (code >= 0x20 && code < 0x7F)
            result += static_cast<char>(code);
        else if (code >= 0x10000) {
            // Splits the code point into a UTF-16 surrogate pair. For 0x1F600 the remainder is
            // 0xF600: its upper bits 0x3D give d83d and its lower ten bits 0x200 give de00.
            appendUnitEscape(result, 0xD800 + ((code - 0x10000) >> 10));
            appendUnitEscape(result, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else
            appendUnitEscape(result, code);
    }
    return result + "\"";
}

std::string realText(double value)
{
    char text[64];
    // to_chars picks the shortest digits that read back as the same double, whatever the locale:
    // 0.1 gives 0.1 and 2.0 gives 2. It writes no terminating NUL, so the end pointer sets the
    // length.
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string dataText(const platform::Data& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Spaces are counted from the start of the range, not of the data, so the last eight bytes
    // always show as two groups of four.
    auto hex = [&](std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t index = from; index < to; ++index) {
            if (index > from && (index - from) % 4 == 0)
                text += ' ';
            text += digits[bytes[index] >> 4];
            text += digits[bytes[index] & 0x0F];
        }
        return text;
    };
    std::string shown;
    // Above 24 bytes, the first 16 and last 8 cannot overlap, and the subtraction below cannot
    // wrap. With 25 bytes only the one at index 16 is left out.
    if (bytes.size() <= 24) {
        for (auto byte : bytes) {
            shown += digits[byte >> 4];
            shown += digits[byte & 0x0F];
        }
    } else {
        shown = hex(0, 16) + " ... " + hex(bytes.size() - 8, bytes.size()) + " ";
    }
    return "{length = " + std::to_string(bytes.size()) + ", bytes = 0x" + shown + "}";
}

} // namespace

namespace {

// Appends to one string, so that deep nesting costs the size of the output and no more.
void render(std::string& out, const PlistValue& value, int level)
{
    auto indent = [&](int depth) { out.append(static_cast<std::size_t>(depth) * 4, ' '); };
    if (auto text = value.string()) {
        out += quoted(*text);
    } else if (auto dictionary = value.dictionary()) {
        indent(level);
        out += "{\n";
        for (const auto& [key, item] : *dictionary) {
            indent(level + 1);
            out += quoted(key);
            out += " = ";
            render(out, item, level + 1);
            out += ";\n";
        }
        indent(level);
        out += "}";
    } else if (auto array = value.array()) {
        indent(level);
        out += "(\n";
        for (std::size_t index = 0; index < array->size(); ++index) {
            // A container inside an array indents itself as well, so in a top-level array its
            // opening bracket follows eight spaces and its closing one four.
            indent(level + 1);
            render(out, (*array)[index], level + 1);
            out += index + 1 < array->size() ? ",\n" : "\n";
        }
        indent(level);
        out += ")";
    } else if (auto bytes = value.data()) {
        out += dataText(*bytes);
    } else if (auto flag = value.boolean()) {
        out += *flag ? "1" : "0";
    } else if (auto date = value.date()) {
        out += dateText(*date);
    } else if (auto uid = value.uid()) {
        out += "uid(" + std::to_string(uid->value) + ")";
    } else if (auto integer = value.int64()) {
        // The integer forms are asked before number(), so a value they accept prints with all its
        // digits instead of passing through a double.
        out += std::to_string(*integer);
    } else if (auto unsignedInteger = value.uint64()) {
        out += std::to_string(*unsignedInteger);
    } else if (auto real = value.number()) {
        out += realText(*real);
    }
}

} // namespace

std::string renderValue(const PlistValue& value, int level)
{
    std::string out;
    render(out, value, level);
    return out;
}

std::string dateText(const platform::Date& date)
{
    double unixTime = date.unixTime();
    // Beyond some 30 million years the seconds no longer fit the arithmetic below.
    if (!std::isfinite(unixTime) || std::fabs(unixTime) > 1e15)
        return "invalid date";
    auto seconds = static_cast<std::int64_t>(std::floor(unixTime));
    // Division in C++ rounds toward zero, so times before 1970 are rounded down by hand. Second -1
    // gives day -1 and second of day 86399, which is 23:59:59 on 1969-12-31.
    auto days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    auto secondOfDay = seconds - days * 86400;
    auto civil = civilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(civil.year), civil.month, civil.day,
        static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60), static_cast<int>(secondOfDay % 60));
    return text;
}

std::string renderTopLevel(const PlistValue& value)
{
    if (auto text = value.string())
        return *text;
    return renderValue(value);
}

std::string typeName(const PlistValue& value)
{
    // Without a default label, compilers can warn when a new type has no case here.
    switch (value.type()) {
    case PlistValue::Type::String:
        return "string";
    case PlistValue::Type::Integer:
    case PlistValue::Type::UnsignedInteger:
        return "integer";
    case PlistValue::Type::Real:
        return "float";
    case PlistValue::Type::Boolean:
        return "boolean";
    case PlistValue::Type::Date:
        return "date";
    case PlistValue::Type::Data:
        return "data";
    case PlistValue::Type::Array:
        return "array";
    case PlistValue::Type::Dictionary:
        return "dictionary";
    case PlistValue::Type::Uid:
        return "uid";
    }
    return "unknown";
}

} // namespace desktop
