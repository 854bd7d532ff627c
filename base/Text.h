#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hexDigit(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// `text` with the letters A to Z in lower case; every other byte (UTF-8 included) as it is.
inline std::string asciiLowercase(std::string_view text)
{
    std::string lowered(text);
    for (auto& character : lowered) {
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    }
    return lowered;
}

// The parts of `text` between `separator`s, the empty ones left out ("a::b:" is "a", "b").
inline std::vector<std::string_view> nonEmptyParts(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

enum class PlusIsSpace { No,
    Yes };

// Undoes %XX escapes (and '+' for a space in a form's query when asked). A '%' without two hex
// digits after it makes the whole text invalid: nothing is guessed.
inline std::optional<std::string> percentDecode(std::string_view text, PlusIsSpace plus = PlusIsSpace::No)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char character = text[index];
        if (character == '%') {
            if (index + 2 >= text.size())
                return std::nullopt;
            int high = hexDigit(text[index + 1]);
            int low = hexDigit(text[index + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            character = static_cast<char>(high * 16 + low);
            index += 2;
        } else if (character == '+' && plus == PlusIsSpace::Yes) {
            character = ' ';
        }
        decoded.push_back(character);
    }
    return decoded;
}

} // namespace base
