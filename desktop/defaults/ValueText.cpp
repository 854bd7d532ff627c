#include "desktop/defaults/ValueText.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace desktop {

using platform::PlistValue;

namespace {

bool needsQuotes(const std::string& text)
{
    if (text.empty())
        return true;
    for (unsigned char character : text) {
        bool plain = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '_' || character == '$' || character == '.'
            || character == '/' || character == ':' || character == '-';
        if (!plain)
            return true;
    }
    return false;
}

std::string quoted(const std::string& text)
{
    if (!needsQuotes(text))
        return text;
    std::string result = "\"";
    for (char character : text) {
        switch (character) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            result += character;
        }
    }
    return result + "\"";
}

std::string realText(double value)
{
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string dateText(const platform::Date& date)
{
    auto seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts {};
    ::gmtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return text;
}

std::string dataText(const platform::Data& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (auto byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return "{length = " + std::to_string(bytes.size()) + ", bytes = 0x" + hex + "}";
}

} // namespace

std::string renderValue(const PlistValue& value, int indent)
{
    std::string inner(static_cast<std::size_t>(indent + 4), ' ');
    std::string outer(static_cast<std::size_t>(indent), ' ');
    if (auto text = value.string())
        return quoted(*text);
    if (auto dictionary = value.dictionary()) {
        std::string result = "{\n";
        for (const auto& [key, item] : *dictionary)
            result += inner + quoted(key) + " = " + renderValue(item, indent + 4) + ";\n";
        return result + outer + "}";
    }
    if (auto array = value.array()) {
        std::string result = "(\n";
        for (std::size_t index = 0; index < array->size(); ++index)
            result += inner + renderValue((*array)[index], indent + 4) + (index + 1 < array->size() ? ",\n" : "\n");
        return result + outer + ")";
    }
    if (auto bytes = value.data())
        return dataText(*bytes);
    if (auto flag = value.boolean())
        return *flag ? "1" : "0";
    if (auto date = value.date())
        return dateText(*date);
    if (auto uid = value.uid())
        return "uid(" + std::to_string(uid->value) + ")";
    if (auto integer = value.int64())
        return std::to_string(*integer);
    if (auto integer = value.uint64())
        return std::to_string(*integer);
    if (auto real = value.number())
        return realText(*real);
    return "";
}

std::string renderTopLevel(const PlistValue& value)
{
    if (auto text = value.string())
        return *text;
    return renderValue(value);
}

std::string typeName(const PlistValue& value)
{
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
