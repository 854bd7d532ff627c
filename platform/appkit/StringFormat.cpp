/*
 * Expands placeholders in one pass over the format, taking values from a typed vector and not from
 * C varargs. Each '%' is read as an optional position, then length letters, then a conversion, and
 * yields an argument's text, nothing, or its own characters unchanged.
 */
#include "platform/appkit/StringFormat.h"

#include <cctype>
#include <optional>

namespace platform {

namespace {

std::string text(const FormatArgument& argument)
{
    if (const auto* integer = std::get_if<std::int64_t>(&argument))
        return std::to_string(*integer);
    return std::get<std::string>(argument);
}

} // namespace

std::string stringWithFormat(std::string_view format, const std::vector<FormatArgument>& arguments)
{
    std::string result;
    std::size_t next = 0;
    for (std::size_t index = 0; index < format.size(); ++index) {
        if (format[index] != '%') {
            result += format[index];
            continue;
        }
        auto start = index++;
        if (index < format.size() && format[index] == '%') {
            result += '%';
            continue;
        }
        // An optional position, "N$".
        std::optional<std::size_t> position;
        auto digits = index;
        // Three digits at most keep std::stoul in range. In "%1234$@" the fourth character is no
        // '$', so no position is set, '1' counts as an unknown conversion, and the whole text is
        // copied.
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])) && digits - index < 3)
            ++digits;
        if (digits > index && digits < format.size() && format[digits] == '$') {
            position = std::stoul(std::string(format.substr(index, digits - index)));
            index = digits + 1;
        }
        std::size_t lengths = 0;
        while (index < format.size() && format[index] == 'l' && lengths < 2) {
            ++index;
            ++lengths;
        }
        if (index >= format.size()) {
            result += format.substr(start);
            break;
        }
        auto conversion = format[index];
        bool known = conversion == '@' || conversion == 'd' || conversion == 'i' || conversion == 'u';
        if (!known || (conversion == '@' && lengths > 0)) {
            result += format.substr(start, index - start + 1);
            continue;
        }
        // Position 0 maps to arguments.size(), which the check below rejects. A position does not
        // advance the running count: "%2$@ %@" takes the second argument, then the first.
        auto which = position ? (*position > 0 ? *position - 1 : arguments.size()) : next++;
        if (which < arguments.size())
            result += text(arguments[which]);
    }
    return result;
}

} // namespace platform
