#pragma once
// Proleptic Gregorian day arithmetic on 64-bit years, for the places where a
// year may leave the range of the stored date (month shifts, truncation,
// duration between), and the floor division the temporal code relies on.

#include <cstdint>

namespace zarn::types::calendar {

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr std::int64_t kNanosPerMinute = 60 * kNanosPerSecond;
inline constexpr std::int64_t kNanosPerHour = 60 * kNanosPerMinute;
inline constexpr std::int64_t kNanosPerDay = 24 * kNanosPerHour;
inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr __int128 kInt128Max =
    static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
inline constexpr __int128 kInt128Min = -kInt128Max - 1;

// Quotient rounded toward minus infinity, and the matching non-negative
// remainder (for a positive divisor).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }
constexpr __int128 floor_div128(__int128 a, __int128 b) {
  __int128 q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr __int128 floor_mod128(__int128 a, __int128 b) { return a - floor_div128(a, b) * b; }

constexpr bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days of the month; 31 for a month number above 12.
constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
  switch (month) {
    case 2: return is_leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return 31;
  }
}

// Days since 1970-01-01 of a valid calendar date; exact for |year| < 2^40.
constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

// The same for any 64-bit year, in 128-bit arithmetic.
constexpr __int128 days_from_civil_wide(std::int64_t year, unsigned month, unsigned day) {
  const __int128 y = month <= 2 ? static_cast<__int128>(year) - 1 : year;
  const __int128 era = floor_div128(y, 400);
  const __int128 yoe = y - era * 400;
  const __int128 mp = month > 2 ? month - 3 : month + 9;
  const __int128 doy = (153 * mp + 2) / 5 + day - 1;
  const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The calendar date of a day number; exact for |days| < 2^60.
constexpr Civil civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719'468;
  const std::int64_t era = floor_div(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace zarn::types::calendar
