// Parsers of dates, times, offsets and datetimes (durations: duration_text.cpp).
// The ISO 8601 readers at the top take the standard calendar forms; the week,
// ordinal, year and year-month dates, offsets and bracketed zones follow the
// system's own grammar below them.
#include <fmt/format.h>

#include <charconv>
#include <optional>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/temporal_build.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/temporal_text.h"
#include "types/temporal/time_zones.h"

namespace zarn::types {
namespace {

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text counts as not numeric, so callers need no separate test for a missing part.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_decimal_digit(c)) return false;
  }
  return true;
}

// Exactly `count` ASCII digits at the front of `text`, consumed.
std::optional<int> take_digits(std::string_view& text, std::size_t count) {
  // On failure `text` is left as it was. The callers ask for 2, 4 or 6 digits, so the int cannot
  // overflow.
  if (text.size() < count || !all_digits(text.substr(0, count))) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(count);
  return value;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// ISO 8601 calendar date: YYYY-MM-DD or YYYYMMDD, with a signed six-digit
// year (±YYYYYY) for years outside 0..9999. Nothing unless the whole text is
// a valid date.
std::optional<DateValue> iso_calendar_date(std::string_view text) {
  int sign = 1;
  std::size_t year_digits = 4;
  // A sign demands six year digits: "-000044-03-15" is the year -44, while "+2020-01-01" fails
  // because "2020-0" is not all digits.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    sign = text.front() == '-' ? -1 : 1;
    year_digits = 6;
    text.remove_prefix(1);
  }
  const std::optional<int> year = take_digits(text, year_digits);
  // Year zero has one spelling with a sign, "+000000"; the negative one is refused.
  if (!year || (sign < 0 && *year == 0)) return std::nullopt;
  // The first dash settles the form for the rest of the text, so a mixture such as "2020-0102" is
  // refused.
  const bool extended = take_char(text, '-');
  const std::optional<int> month = take_digits(text, 2);
  if (!month || (extended && !take_char(text, '-'))) return std::nullopt;
  const std::optional<int> day = take_digits(text, 2);
  if (!day || !text.empty()) return std::nullopt;
  const std::int64_t y = sign * std::int64_t{*year};
  // Six digits can reach 999999, so the year is tested before it is narrowed to 16 bits. The order
  // of the tests also means days_in_month is asked only about a month in 1..12.
  if (y < -9999 || y > 9999 || *month < 1 || *month > 12 || *day < 1 ||
      *day > static_cast<int>(calendar::days_in_month(y, static_cast<unsigned>(*month)))) {
    return std::nullopt;
  }
  return DateValue{static_cast<std::int16_t>(y), static_cast<std::uint8_t>(*month),
                   static_cast<std::uint8_t>(*day)};
}

constexpr const char* kTimeSyntax = "invalid time of day: expected HH[:MM[:SS[.fffffffff]]]";

// ISO 8601 time of day: HH, HH:MM, HH:MM:SS or the basic HHMM, HHMMSS, each
// with seconds optionally followed by a fraction of 1 to 9 digits ('.' or ',').
LocalTimeValue iso_time(std::string_view text) {
  const std::optional<int> hour = take_digits(text, 2);
  if (!hour) throw invalid_query(kTimeSyntax);
  int minute = 0, second = 0;
  std::uint32_t nanos = 0;
  if (!text.empty()) {
    const bool extended = take_char(text, ':');
    const std::optional<int> m = take_digits(text, 2);
    if (!m) throw invalid_query(kTimeSyntax);
    minute = *m;
    if (!text.empty()) {
      // A colon after the hour makes the next one compulsory: "12:30:45" and "123045" pass,
      // "12:3045" does not.
      if (extended && !take_char(text, ':')) throw invalid_query(kTimeSyntax);
      const std::optional<int> s = take_digits(text, 2);
      if (!s) throw invalid_query(kTimeSyntax);
      second = *s;
      if (!text.empty()) {
        if (!take_char(text, '.') && !take_char(text, ',')) throw invalid_query(kTimeSyntax);
        if (text.empty() || text.size() > 9 || !all_digits(text)) throw invalid_query(kTimeSyntax);
        // Weight of the first fraction digit in nanoseconds. For ".25" the sum is 2 * 100000000 +
        // 5 * 10000000 = 250000000. The limit of nine digits keeps the last weight at 1 or more.
        std::uint32_t scale = 100'000'000;
        for (char c : text) {
          nanos += static_cast<std::uint32_t>(c - '0') * scale;
          scale /= 10;
        }
      }
    }
  }
  // Only the syntax has been tested so far. Two digits give at most 99, so the narrowing to 8 bits
  // loses nothing.
  return time_from_hms_nanos(static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(minute),
                             static_cast<std::uint8_t>(second), nanos);
}

// ISO 8601 datetime: a calendar date, then 'T' and a time of day; a date alone
// is midnight. Gives the value, or the reason it was refused.
struct IsoDateTime {
  std::optional<LocalDateTimeValue> value;
  std::string error;
};

IsoDateTime iso_datetime(std::string_view text) {
  const std::size_t t = text.find('T');
  // Without a 'T', `t` is npos and the substr covers the whole text.
  const std::optional<DateValue> date = iso_calendar_date(text.substr(0, t));
  if (!date)
    return {std::nullopt,
            "expected a calendar date YYYY-MM-DD, optionally followed by 'T' and a time"};
  if (t == std::string_view::npos) return {LocalDateTimeValue{*date, LocalTimeValue{}}, {}};
  // The exception becomes a returned reason, so that parse_local_datetime can try the other date
  // forms before it gives up.
  try {
    return {LocalDateTimeValue{*date, iso_time(text.substr(t + 1))}, {}};
  } catch (const EngineError& e) {
    return {std::nullopt, e.message()};
  }
}

// Where the offset of a zoned time or datetime begins: a final upper-case 'Z',
// else the first sign at or after `search_from`.
std::optional<std::size_t> offset_start(std::string_view text, std::size_t search_from) {
  if (!text.empty() && text.back() == 'Z') return text.size() - 1;
  if (search_from >= text.size()) return std::nullopt;
  const std::size_t at = text.find_first_of("+-", search_from);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<std::size_t> datetime_offset_start(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') return text.size() - 1;
  const std::size_t t = text.find('T');
  // Without a 'T' no signed offset is looked for, since the dashes of a date would be mistaken for
  // one. "2020-01-02Z" still works through the test for 'Z' above.
  if (t == std::string_view::npos) return std::nullopt;
  // In "2020-01-02T10:00-05:00" the search starts at index 11, past the dashes of the date, and
  // finds the sign at 16.
  return offset_start(text, t + 1);
}

// Decimal digits with a value up to 255.
std::optional<std::uint8_t> small_number(std::string_view text) {
  // The limit is on length as well as value, so "0007" is refused.
  if (!all_digits(text) || text.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  if (value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

DateValue parse_week_date(std::string_view text) {
  // The caller must have found a 'W' already. With npos, `w + 1` would wrap to 0 and the whole
  // text would be read as the week.
  const std::size_t w = text.find('W');
  std::string_view year_text = text.substr(0, w);
  if (!year_text.empty() && year_text.back() == '-') year_text.remove_suffix(1);
  std::int32_t week_year = 0;
  const auto [end, ec] =
      std::from_chars(year_text.data(), year_text.data() + year_text.size(), week_year);
  // from_chars alone would accept a leading minus, so the digits are tested too. A year too large
  // for 32 bits shows up in `ec`.
  if (!all_digits(year_text) || ec != std::errc() || end != year_text.data() + year_text.size()) {
    throw invalid_query("invalid ISO week year");
  }
  const std::string_view rest = text.substr(w + 1);
  std::string_view week_text, day_text;
  bool has_day = true;
  // A dash after the week separates the day, and the week may then have one digit: "2020-W1-3".
  // Without a dash the length decides: "10" is week 10 with no day, "103" is week 10, day 3.
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    week_text = rest.substr(0, dash);
    day_text = rest.substr(dash + 1);
  } else if (rest.size() == 2) {
    week_text = rest;
    has_day = false;
  } else if (rest.size() == 3) {
    week_text = rest.substr(0, 2);
    day_text = rest.substr(2);
  } else {
    throw invalid_query("invalid ISO week date");
  }
  const std::optional<std::uint8_t> week = small_number(week_text);
  if (!week) throw invalid_query("invalid ISO week");
  std::optional<std::uint8_t> day;
  if (has_day) {
    day = small_number(day_text);
    if (!day) throw invalid_query("invalid ISO day");
  }
  return date_from_iso_week(week_year, *week, day);
}

// Sets no limit on length itself; the callers pass at most four digits, which keeps the sum within
// an int.
int fixed_digits(std::string_view text, const char* message) {
  if (!all_digits(text)) throw invalid_query(message);
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

// Year, year-month and ordinal dates, told apart by their length.
DateValue parse_short_date(std::string_view text) {
  const auto year = [&] { return fixed_digits(text.substr(0, 4), "invalid year"); };
  const auto month = [](std::string_view t) {
    return static_cast<std::uint8_t>(fixed_digits(t, "invalid month"));
  };
  const auto ordinal = [](std::string_view t) {
    return static_cast<std::uint16_t>(fixed_digits(t, "invalid ordinal day"));
  };
  // Reached after the calendar and week forms have failed. Seven characters can mean two things:
  // "2020060" is day 60 of 2020, "2020-06" is June 2020. Eight digits without a dash are a
  // calendar date that did not hold, such as "20200230", and end at the throw. Signed years do not
  // pass here.
  const bool dash = text.size() > 4 && text[4] == '-';
  if (text.size() == 4 && all_digits(text)) return date_from_ymd(year(), 1, 1);
  if (text.size() == 6 && all_digits(text)) return date_from_ymd(year(), month(text.substr(4)), 1);
  if (text.size() == 7 && all_digits(text))
    return date_from_ordinal_day(year(), ordinal(text.substr(4)));
  if (text.size() == 7 && dash) return date_from_ymd(year(), month(text.substr(5)), 1);
  if (text.size() == 8 && dash) return date_from_ordinal_day(year(), ordinal(text.substr(5)));
  throw invalid_query("invalid date");
}

// Demands exactly two digits, so a sign or colon in the wrong place is reported as a bad part.
int offset_part(std::string_view text, const char* message) {
  if (text.size() != 2 || !all_digits(text)) throw invalid_query(message);
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// Reads a datetime that has both an offset and a bracketed zone, and accepts it only if the two
// agree. `offset_at` and `bracket` are positions in the full text.
ZonedDateTimeValue parse_offset_and_zone(std::string_view text, std::size_t bracket,
                                         std::size_t offset_at, std::string_view zone) {
  // Uses the ISO reader directly, so a week or ordinal date is not accepted in this form.
  const IsoDateTime local = iso_datetime(text.substr(0, offset_at));
  if (!local.value) throw invalid_query(local.error);
  const UtcOffsetValue offset = parse_utc_offset(text.substr(offset_at, bracket - offset_at));
  const EpochParts parts = local_datetime_epoch_parts(*local.value);
  const std::int64_t local_seconds =
      parts.epoch_day * calendar::kSecondsPerDay + parts.nanos_of_day / calendar::kNanosPerSecond;
  // The offset is seconds east of UTC, so it is subtracted: 10:00 at +01:00 is 36000 - 3600 =
  // 32400, which is 09:00 UTC.
  const std::int64_t instant = local_seconds - offset.seconds_east;
  if (instant < kMinInstantSeconds || instant > kMaxInstantSeconds) {
    throw invalid_query("epoch datetime out of range");
  }
  std::optional<std::string> zone_id;
  std::int32_t zone_offset;
  // The brackets may hold an offset, as in "[+01:00]". Only when that reading fails is the text
  // looked up as a zone name, so `zone_id` stays empty for an offset.
  try {
    zone_offset = parse_utc_offset(zone).seconds_east;
  } catch (const EngineError&) {
    zone_id = zone_database_name(zone);
    if (!zone_id) throw invalid_query("invalid zone id");
    // Asks for the offset at the instant, not at the local time. When clocks go back a local time
    // occurs twice, and the written offset then tells which one is meant.
    zone_offset = zone_offset_at(*zone_id, instant);
  }
  if (zone_offset != offset.seconds_east) {
    throw invalid_query(fmt::format("offset {} does not agree with time zone {} at {}",
                                    format_utc_offset(offset), zone,
                                    format_local_datetime(*local.value)));
  }
  return ZonedDateTimeValue{*local.value, offset, std::move(zone_id)};
}

}  // namespace

DateValue parse_date(std::string_view text) {
  // The calendar form goes first and reports failure as an empty result, so errors come from the
  // readers below: "2020-02-30" ends as "invalid date".
  if (const std::optional<DateValue> date = iso_calendar_date(text)) return *date;
  if (text.find('W') != std::string_view::npos) return parse_week_date(text);
  return parse_short_date(text);
}

LocalTimeValue parse_local_time(std::string_view text) { return iso_time(text); }

UtcOffsetValue parse_utc_offset(std::string_view text) {
  if (text == "Z") return UtcOffsetValue{0};
  const std::size_t n = text.size();
  // The length alone selects the form, for example 6 for ±HH:MM and 7 for ±HHMMSS. It also
  // guarantees that the indexes used below exist.
  if (n != 3 && n != 5 && n != 6 && n != 7 && n != 9) {
    throw invalid_query("offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS");
  }
  if (text[0] != '+' && text[0] != '-') throw invalid_query("offset must start with '+' or '-'");
  const int hours = offset_part(text.substr(1, 2), "invalid offset hour");
  int minutes = 0, seconds = 0;
  if (n == 5 || n == 7) {
    minutes = offset_part(text.substr(3, 2), "invalid offset minute");
    if (n == 7) seconds = offset_part(text.substr(5, 2), "invalid offset second");
  } else if (n == 6 || n == 9) {
    if (text[3] != ':') throw invalid_query("offset separator must be ':'");
    minutes = offset_part(text.substr(4, 2), "invalid offset minute");
    if (n == 9) {
      if (text[6] != ':') throw invalid_query("offset separator must be ':'");
      seconds = offset_part(text.substr(7, 2), "invalid offset second");
    }
  }
  if (minutes > 59 || seconds > 59)
    throw invalid_query("offset minute and second must be in 0..=59");
  const int magnitude = hours * 3600 + minutes * 60 + seconds;
  // The sign covers the whole sum, so "-05:30" is -(18000 + 1800) = -19800. The hour has had no
  // range test here and may be as large as 99.
  return utc_offset_from_seconds(text[0] == '-' ? -magnitude : magnitude);
}

ZonedTimeValue parse_zoned_time(std::string_view text) {
  // The search starts at 1, so a sign in the first position is not taken as the start of the
  // offset.
  const std::optional<std::size_t> at = offset_start(text, 1);
  if (!at) throw invalid_query("missing zone offset");
  const LocalTimeValue time = parse_local_time(text.substr(0, *at));
  return ZonedTimeValue{time, parse_utc_offset(text.substr(*at))};
}

LocalDateTimeValue parse_local_datetime(std::string_view text) {
  IsoDateTime iso = iso_datetime(text);
  if (iso.value) return *iso.value;
  const std::size_t t = text.find('T');
  // A date without a time must be in calendar form: "2020-060" alone is refused, "2020-060T10:00"
  // is read below.
  if (t == std::string_view::npos) throw invalid_query("invalid local datetime: " + iso.error);
  // Reads each half again with the wider date grammar, which lets in "2020-W10-3T10:00". If it was
  // the time that failed, the second reading throws its reason.
  const DateValue date = parse_date(text.substr(0, t));
  return local_datetime_from_parts(date, parse_local_time(text.substr(t + 1)));
}

ZonedDateTimeValue parse_zoned_datetime(std::string_view text) {
  std::string_view datetime_text = text;
  std::optional<std::string_view> zone;
  const std::size_t bracket = text.rfind('[');
  if (bracket != std::string_view::npos) {
    const std::string_view suffix = text.substr(bracket + 1);
    if (suffix.empty() || suffix.back() != ']')
      throw invalid_query("zone id suffix must end with ']'");
    zone = suffix.substr(0, suffix.size() - 1);
    datetime_text = text.substr(0, bracket);
  }
  // Searches only the text before the bracket, so the sign in a zone name such as "Etc/GMT+5" is
  // not taken for an offset.
  const std::optional<std::size_t> at = datetime_offset_start(datetime_text);
  if (at && zone) return parse_offset_and_zone(text, bracket, *at, *zone);
  if (at) {
    const LocalDateTimeValue local = parse_local_datetime(datetime_text.substr(0, *at));
    // An offset alone is stored with no zone id.
    return ZonedDateTimeValue{local, parse_utc_offset(datetime_text.substr(*at)), std::nullopt};
  }
  if (zone) {
    try {
      // With a zone but no offset, the offset has to come from the zone's rules for this local
      // time.
      return resolve_zone_local_datetime(parse_local_datetime(datetime_text), *zone);
    } catch (const EngineError&) {
      // One message stands for both failures, so the reason from the inner parser is not passed on
      // here.
      throw invalid_query("invalid zone id or local datetime");
    }
  }
  throw invalid_query("missing datetime offset");
}

// `text` is the part after the tag. An unknown tag is an error, not an empty result.
TemporalValue parse_temporal(std::uint8_t tag, std::string_view text) {
  switch (tag) {
    case kDateTag: return parse_date(text);
    case kLocalTimeTag: return parse_local_time(text);
    case kZonedTimeTag: return parse_zoned_time(text);
    case kLocalDateTimeTag: return parse_local_datetime(text);
    case kZonedDateTimeTag: return parse_zoned_datetime(text);
    case kDurationTag: return parse_duration(text);
    default: throw invalid_query(fmt::format("unknown temporal tag 0x{:02x}", tag));
  }
}

}  // namespace zarn::types
