/*
 * Converts between calendar dates and day counts with integer arithmetic alone, in either
 * direction. Both functions count years from March, so the leap day falls at the end and month
 * lengths follow one formula, and split time into 400-year eras of 146097 days.
 */
#pragma once

#include <cstdint>

namespace desktop {

// Days since 1970-01-01 in the proleptic Gregorian calendar, for any year (year 1 and before
// included, where gmtime and strftime disagree between systems).
struct CivilDate {
    std::int64_t year;
    int month;
    int day;
};

constexpr std::int64_t daysFromCivil(CivilDate date)
{
    std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    std::int64_t yearOfEra = year - era * 400;
    // March has index 0 here: April gives (153 * 1 + 2) / 5 = 31 days before it, May 61.
    std::int64_t dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t days)
{
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted first to round down.
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t dayOfEra = days - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    return CivilDate { yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day };
}

static_assert(daysFromCivil({ 1970, 1, 1 }) == 0);
static_assert(daysFromCivil({ 2001, 1, 1 }) == 11323);
static_assert(civilFromDays(daysFromCivil({ 1, 1, 1 })).year == 1);

} // namespace desktop
