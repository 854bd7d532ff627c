#pragma once

#include "overrides/AppListItem.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vantory {

// An application with the Touch Bar presentation mode that the system uses while it is
// frontmost. `kind` is the system's number as it is, also 0 or outside 0...7, so that a value
// the user does not touch goes back unchanged.
class AppOverride final : public AppListItem {
public:
    // The system's presentation-mode numbers.
    enum class Kind : std::int64_t { mode0 = 0,
        mode1 = 1,
        mode2 = 2,
        mode3 = 3,
        mode4 = 4,
        mode5 = 5,
        mode6 = 6,
        mode7 = 7 };
    static constexpr std::array<Kind, 8> allKinds { Kind::mode0, Kind::mode1, Kind::mode2, Kind::mode3, Kind::mode4, Kind::mode5, Kind::mode6, Kind::mode7 };
    // The case for 0...7; none for any other number.
    static std::optional<Kind> kindWithRawValue(std::int64_t rawValue);
    static constexpr std::int64_t rawValue(Kind kind) { return static_cast<std::int64_t>(kind); }
    // "APPOVERRIDE_" and the number: the string-table key of the mode's title.
    static std::string localizationKey(Kind kind);

    static constexpr std::int64_t defaultKind = static_cast<std::int64_t>(Kind::mode2);

    explicit AppOverride(std::string bundleID)
        : AppListItem(std::move(bundleID)) { }

    std::int64_t kind() const { return m_kind; }
    // Observed as "kind".
    void setKind(std::int64_t kind);

protected:
    bool isInstanceOfReceiverClass(const AppListItem& other) const override;
    bool isObservableKey(std::string_view key) const override;

private:
    std::int64_t m_kind { defaultKind };
};

} // namespace vantory
