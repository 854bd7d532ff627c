#pragma once

#include "platform/foundation/Bundle.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

// The information of the application's own bundle that the app reads by key.
class MainBundle : public platform::Bundle {
public:
    // The main bundle's info-dictionary value for the key, when it is a string.
    static std::optional<std::string> infoString(const std::string& forKey);

    // CFBundleVersion as a decimal integer: an optional sign, then digits only. Anything else,
    // an empty or missing version, or a value beyond 64 bits gives 0.
    static std::int64_t buildNumber();

    // Whether this build is old enough that a newer one has likely come out: now is later than
    // "BuildTimestamp" + 47,304,000 seconds. Never true while "IgnoreTimestamp" is set, nor for
    // a build whose timestamp is missing or not a number: a build we cannot date is not
    // nagged about.
    static bool isBuildOutdated();

    static constexpr double outdatedAfterSeconds = 47'304'000.0;

    // The main bundle's identifier. A bundle built without one still needs stable names for
    // its bars, tray items and Lampwick, so it falls back to the identifier Vantory ships with.
    static std::string identifier();
    // identifier() + "." + suffix: the form of every touch-bar item and tray identifier.
    static std::string identifierWithSuffix(std::string_view suffix);
    // CFBundleName, or "Vantory" when the bundle has none.
    static std::string name();

    static constexpr const char* fallbackIdentifier = "com.example.vantory";
    static constexpr const char* fallbackName = "Vantory";
};

} // namespace vantory
