/*
 * Walks both strings at once, with one index each. Where both stand at a digit, the whole runs of
 * digits are compared by value; elsewhere single bytes are compared without case. The first
 * difference decides, a string that ends first sorts first, and a full tie falls through to a
 * plain comparison.
 */
#include "platform/appkit/StringCompare.h"

#include <cctype>

namespace platform {

namespace {

bool isDigit(char c)
{
    // The cast is needed because std::isdigit is undefined for negative values other than EOF, and
    // a char above 127 can be negative.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros do not count; a longer run of significant digits is the larger number.
            auto startA = i;
            auto startB = j;
            while (i < a.size() && isDigit(a[i]))
                ++i;
            while (j < b.size() && isDigit(b[j]))
                ++j;
            auto digitsA = a.substr(startA, i - startA);
            auto digitsB = b.substr(startB, j - startB);
            auto trim = [](std::string_view digits) {
                auto first = digits.find_first_not_of('0');
                return first == std::string_view::npos ? std::string_view() : digits.substr(first);
            };
            auto valueA = trim(digitsA);
            auto valueB = trim(digitsB);
            // Runs are compared as text, so a long one cannot overflow: "007" and "10" trim to "7"
            // and "10", and one digit against two gives -1.
            if (valueA.size() != valueB.size())
                return valueA.size() < valueB.size() ? -1 : 1;
            if (auto order = valueA.compare(valueB); order != 0)
                return order < 0 ? -1 : 1;
            continue;
        }
        auto ca = std::tolower(static_cast<unsigned char>(a[i]));
        auto cb = std::tolower(static_cast<unsigned char>(b[j]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    // Equal but for case or leading zeros: a plain comparison keeps the order total.
    auto order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1
                                      : 0;
}

} // namespace platform
