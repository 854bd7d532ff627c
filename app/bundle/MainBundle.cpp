/*
 * Reads the bundle's identity and build details, replacing missing or malformed values with
 * fallbacks instead of reporting errors. Numbers held as text go through from_chars, which ignores
 * the locale, and count only when the whole text is used up. The build's age is judged against the
 * main run loop's clock.
 */
#include "app/bundle/MainBundle.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/PreferenceKeys.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace vantory {

namespace {

bool startsWithDigit(std::string_view text)
{
    return !text.empty() && text.front() >= '0' && text.front() <= '9';
}

// The whole of `text` as a decimal number, or nothing.
std::optional<double> decimalNumber(std::string_view text)
{
    // from_chars takes no leading '+', so one is removed. Without the second test, "+-5" would
    // then pass as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-'))
            return std::nullopt;
    }
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses "12abc", where reading stops early, "1e999", which is out of range, and "inf", which
    // from_chars accepts.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> buildTimestamp()
{
    auto* value = platform::Bundle::mainBundle()->objectForInfoDictionaryKey("BuildTimestamp");
    if (!value)
        return std::nullopt;
    if (auto* text = value->string())
        return decimalNumber(*text);
    // A bundle written by hand may hold the number itself rather than its text.
    if (value->isNumber())
        return value->number();
    return std::nullopt;
}

} // namespace

std::optional<std::string> MainBundle::infoString(const std::string& forKey)
{
    auto* value = platform::Bundle::mainBundle()->objectForInfoDictionaryKey(forKey);
    if (!value || !value->string())
        return std::nullopt;
    return *value->string();
}

std::int64_t MainBundle::buildNumber()
{
    auto version = infoString("CFBundleVersion");
    if (!version)
        return 0;
    // One optional sign, then digits only. The '-' stays in what from_chars reads so that the
    // most negative 64-bit value still fits; from_chars takes no '+' at all.
    std::string_view text = *version;
    bool negative = text.starts_with('-');
    std::string_view digits = negative || text.starts_with('+') ? text.substr(1) : text;
    // Stops an empty text or a lone sign, and also "+-5", whose remainder from_chars would read as
    // -5.
    if (!startsWithDigit(digits))
        return 0;
    std::string_view parsed = negative ? text : digits;
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), number);
    // A dotted version such as "1.2.3" stops at the first dot and gives 0, the same result as a
    // missing version.
    if (error != std::errc() || end != parsed.data() + parsed.size())
        return 0;
    return number;
}

std::string MainBundle::identifier()
{
    auto identifier = platform::Bundle::mainBundle()->bundleIdentifier();
    if (!identifier || identifier->empty())
        return fallbackIdentifier;
    return *identifier;
}

std::string MainBundle::identifierWithSuffix(std::string_view suffix)
{
    return identifier() + "." + std::string(suffix);
}

std::string MainBundle::name()
{
    auto name = infoString("CFBundleName");
    if (!name || name->empty())
        return fallbackName;
    return *name;
}

bool MainBundle::isBuildOutdated()
{
    if (platform::UserDefaults::standardUserDefaults().boolForKey(PreferenceKey::ignoreTimestamp))
        return false;
    auto built = buildTimestamp();
    // A build without a usable timestamp never counts as outdated.
    if (!built || !std::isfinite(*built))
        return false;
    // The timestamp must count seconds from the same starting point as the run loop's clock. A
    // build exactly at the limit is not yet outdated.
    return platform::RunLoop::main().now() > *built + outdatedAfterSeconds;
}

} // namespace vantory
