#pragma once

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <string>

namespace platform {

// Raw values of the platform's formatting contexts.
enum class FormattingContext : std::int64_t {
    unknown = 0,
    dynamic = 1,
    standalone = 2,
    listItem = 3,
    beginningOfSentence = 4,
    middleOfSentence = 5,
};

// A date relative to another, in English words, as the system words it: "10 minutes ago",
// "in 2 hours". The named style uses the phrases the language has ("yesterday", "last week",
// "now"); the numeric style counts ("1 day ago"). The unit is the largest that fits.
class RelativeDateTimeFormatter {
public:
    enum class DateTimeStyle : std::int64_t { numeric = 0,
        named = 1 };
    enum class UnitsStyle : std::int64_t { full = 0,
        spellOut = 1,
        shortStyle = 2,
        abbreviated = 3 };

    DateTimeStyle dateTimeStyle() const { return m_dateTimeStyle; }
    void setDateTimeStyle(DateTimeStyle style) { m_dateTimeStyle = style; }
    UnitsStyle unitsStyle() const { return m_unitsStyle; }
    void setUnitsStyle(UnitsStyle style) { m_unitsStyle = style; }
    FormattingContext formattingContext() const { return m_formattingContext; }
    void setFormattingContext(FormattingContext context) { m_formattingContext = context; }

    // localizedStringForDate:relativeToDate:
    std::string localizedStringForDate(Date date, Date reference) const;

private:
    DateTimeStyle m_dateTimeStyle { DateTimeStyle::numeric };
    UnitsStyle m_unitsStyle { UnitsStyle::full };
    FormattingContext m_formattingContext { FormattingContext::unknown };
};

// Dates as text in English (United States), in UTC: the long date style is "December 17, 2026",
// the short time style "3:15 PM". With relative formatting a date of today, yesterday or
// tomorrow shows that word instead of the date.
class DateFormatter {
public:
    enum class Style : std::int64_t { none = 0,
        shortStyle = 1,
        medium = 2,
        longStyle = 3,
        full = 4 };

    Style dateStyle() const { return m_dateStyle; }
    void setDateStyle(Style style) { m_dateStyle = style; }
    Style timeStyle() const { return m_timeStyle; }
    void setTimeStyle(Style style) { m_timeStyle = style; }
    bool doesRelativeDateFormatting() const { return m_relative; }
    void setDoesRelativeDateFormatting(bool relative) { m_relative = relative; }
    FormattingContext formattingContext() const { return m_formattingContext; }
    void setFormattingContext(FormattingContext context) { m_formattingContext = context; }

    // stringFromDate:, with "today" measured from `now`.
    std::string stringFromDate(Date date, Date now) const;

private:
    Style m_dateStyle { Style::none };
    Style m_timeStyle { Style::none };
    bool m_relative { false };
    FormattingContext m_formattingContext { FormattingContext::unknown };
};

} // namespace platform
