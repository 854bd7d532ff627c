/*
 * Turns dates into English text, either as a distance from another date or as a calendar day and a
 * clock time. The reference date is passed in by the caller, so nothing here reads the machine's
 * clock or time zone. The relative formatter picks a unit from a table and words the count; the
 * absolute one splits the date into UTC fields and joins a day part and a time part.
 */
#include "platform/appkit/DateFormatters.h"

#include <cmath>
#include <ctime>

namespace platform {

namespace {

struct Unit {
    const char* singular;
    const char* plural;
    const char* abbreviation;
    double seconds;
    // The named phrases for one unit back and one ahead; null where the language has none.
    const char* last;
    const char* next;
};

// Largest first, because the search takes the first unit that fits. Years and months have fixed
// lengths, so 364 days is 364 / 30, worded as 12 months.
const Unit units[] = {
    { "year", "years", "yr.", 365 * 86400.0, "last year", "next year" },
    { "month", "months", "mo.", 30 * 86400.0, "last month", "next month" },
    { "week", "weeks", "wk.", 7 * 86400.0, "last week", "next week" },
    { "day", "days", "day", 86400.0, "yesterday", "tomorrow" },
    { "hour", "hours", "hr.", 3600.0, nullptr, nullptr },
    { "minute", "minutes", "min.", 60.0, nullptr, nullptr },
    { "second", "seconds", "sec.", 1.0, nullptr, nullptr },
};

std::tm utc(Date date)
{
    // Floor rather than a bare cast, which would round towards zero: half a second before 1970
    // must become -1, the last second of the day before.
    auto seconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    return parts;
}

} // namespace

std::string RelativeDateTimeFormatter::localizedStringForDate(Date date, Date reference) const
{
    auto difference = date.secondsSinceReferenceDate - reference.secondsSinceReferenceDate;
    bool past = difference < 0;
    auto magnitude = std::fabs(difference);
    // An infinite or NaN difference has no count that fits an integer, so the text is empty.
    if (!std::isfinite(magnitude))
        return {};
    if (m_dateTimeStyle == DateTimeStyle::named && magnitude < 1)
        return "now";
    // Seconds remain the unit when nothing fits: in the numeric style equal dates give "in 0
    // seconds".
    const Unit* unit = &units[std::size(units) - 1];
    for (const auto& candidate : units) {
        if (magnitude >= candidate.seconds) {
            unit = &candidate;
            break;
        }
    }
    // Rounds down: 90 minutes ahead is 5400 / 3600 = 1.5, so "in 1 hour".
    auto count = static_cast<std::int64_t>(std::floor(magnitude / unit->seconds));
    // Goes by elapsed time, not by calendar day: "yesterday" covers 24 up to 48 hours back.
    if (m_dateTimeStyle == DateTimeStyle::named && count == 1 && unit->last)
        return past ? unit->last : unit->next;
    std::string amount = std::to_string(count) + " ";
    if (m_unitsStyle == UnitsStyle::abbreviated || m_unitsStyle == UnitsStyle::shortStyle)
        amount += unit->abbreviation;
    else
        amount += count == 1 ? unit->singular : unit->plural;
    return past ? amount + " ago" : "in " + amount;
}

std::string DateFormatter::stringFromDate(Date date, Date now) const
{
    static const char* const months[] = { "January", "February", "March", "April", "May", "June", "July", "August", "September",
        "October", "November", "December" };
    auto parts = utc(date);
    std::string day;
    if (m_dateStyle != Style::none) {
        if (m_relative) {
            auto today = utc(now);
            // Counts whole UTC days since 1970, so 23:59 and 00:01 two minutes later are one day
            // apart. The parts are taken by value because timegm may rewrite them.
            auto dayNumber = [](std::tm tm) { return static_cast<long>(std::floor(static_cast<double>(timegm(&tm)) / 86400.0)); };
            auto offset = dayNumber(parts) - dayNumber(today);
            if (offset == 0)
                day = "Today";
            else if (offset == -1)
                day = "Yesterday";
            else if (offset == 1)
                day = "Tomorrow";
        }
        if (day.empty()) {
            if (m_dateStyle == Style::shortStyle)
                day = std::to_string(parts.tm_mon + 1) + "/" + std::to_string(parts.tm_mday) + "/" + std::to_string((parts.tm_year + 1900) % 100);
            else
                day = std::string(months[parts.tm_mon]) + " " + std::to_string(parts.tm_mday) + ", " + std::to_string(parts.tm_year + 1900);
        }
    }
    std::string time;
    if (m_timeStyle != Style::none) {
        // Hours 0 and 12 both show as 12, so midnight is "12:00 AM" and 13:05 is "1:05 PM".
        auto hour = parts.tm_hour % 12 == 0 ? 12 : parts.tm_hour % 12;
        auto minutes = std::to_string(parts.tm_min);
        time = std::to_string(hour) + ":" + (minutes.size() < 2 ? "0" + minutes : minutes) + (parts.tm_hour < 12 ? " AM" : " PM");
    }
    if (day.empty())
        return time;
    if (time.empty())
        return day;
    return day + " at " + time;
}

} // namespace platform
