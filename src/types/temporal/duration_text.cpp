// Duration text: the system's grammar (designators or the alternative
// PYYYY-MM-DDTHH:MM:SS form), the ISO 8601 reader behind it for signed and
// lower-case forms, and the canonical text.
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

#include "base/engine_error.h"
#include "types/temporal/calendar.h"
#include "types/temporal/duration.h"
#include "types/temporal/duration_decimal.h"
#include "types/temporal/temporal_text.h"

namespace zarn::types {
namespace {

using calendar::kNanosPerHour;
using calendar::kNanosPerMinute;
using calendar::kNanosPerSecond;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// std::from_chars takes a leading '-' but not '+', so the plus is stripped first. The parse has to
// stop exactly at the end of the text, and a value beyond 64 bits gives nothing.
std::optional<std::int64_t> integer_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Field slots of the designator form: Y M W D, then H M S.
enum Slot { kYears, kMonths, kWeeks, kDays, kHours, kMinutes, kSeconds, kSlots };

// 'M' is months before the 'T' and minutes after it, so time_part decides. Only upper-case letters
// match; lower-case ones are left to iso_duration.
std::optional<Slot> designator_slot(char c, bool time_part) {
  if (!time_part) {
    switch (c) {
      case 'Y': return kYears;
      case 'M': return kMonths;
      case 'W': return kWeeks;
      case 'D': return kDays;
      default: return std::nullopt;
    }
  }
  switch (c) {
    case 'H': return kHours;
    case 'M': return kMinutes;
    case 'S': return kSeconds;
    default: return std::nullopt;
  }
}

// Splits at 'T' and reads three '-' parts and three ':' parts in order: "2012-02-03T04:05:06.5"
// gives 2012 years, 2 months, 3 days, 4 hours, 5 minutes and 6.5 seconds. A date part cannot be
// negative, since a minus sign there leaves an empty piece, which parse_decimal_field refuses.
std::optional<DurationValue> alternative_form(std::string_view rest) {
  const std::size_t t = rest.find('T');
  if (t == std::string_view::npos) return std::nullopt;
  std::array<DecimalField, 6> values{};
  std::size_t index = 0;
  const auto read = [&](std::string_view part, char separator) {
    std::size_t count = 0;
    while (true) {
      const std::size_t at = part.find(separator);
      const std::optional<DecimalField> v = parse_decimal_field(part.substr(0, at));
      // Testing count before the store keeps index below 6: a fourth piece in either half is
      // refused, and the second read runs only after the first has stored exactly three.
      if (!v || count == 3) return false;
      values[index++] = *v;
      ++count;
      if (at == std::string_view::npos) break;
      part.remove_prefix(at + 1);
    }
    return count == 3;
  };
  if (!read(rest.substr(0, t), '-') || !read(rest.substr(t + 1), ':')) return std::nullopt;
  DurationFields<DecimalField> f;
  f.years = values[0];
  f.months = values[1];
  f.days = values[2];
  f.hours = values[3];
  f.minutes = values[4];
  f.seconds = values[5];
  return duration_from_decimal_fields(f);
}

// The loop only cuts the text into one slice per slot. Conversion waits until all slices are
// known, because a single '.' moves every field to the decimal path. Units may come in any order,
// and a later number for the same slot replaces an earlier one.
std::optional<DurationValue> designator_form(std::string_view rest) {
  std::array<std::optional<std::string_view>, kSlots> numbers{};
  bool time_part = false;
  bool fractional = false;
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == 'T') {
      time_part = true;
      ++i;
      continue;
    }
    if (!(c == '+' || c == '-' || c == '.' || is_digit(c))) return std::nullopt;
    // The first character may be a sign, later ones may not. Slices such as "1.2.3" or a lone "-"
    // pass this scan and are refused at conversion.
    const std::size_t start = i++;
    while (i < rest.size() && (is_digit(rest[i]) || rest[i] == '.')) ++i;
    if (i == rest.size()) return std::nullopt;  // a number without designator
    const std::optional<Slot> slot = designator_slot(rest[i], time_part);
    if (!slot) return std::nullopt;
    const std::string_view number = rest.substr(start, i - start);
    fractional = fractional || number.find('.') != std::string_view::npos;
    numbers[*slot] = number;
    ++i;
  }
  if (!fractional) {
    std::array<std::int64_t, kSlots> v{};
    for (int s = 0; s < kSlots; ++s) {
      if (!numbers[s]) continue;
      const std::optional<std::int64_t> n = integer_number(*numbers[s]);
      if (!n) return std::nullopt;
      v[s] = *n;
    }
    return duration_from_fields(
        {v[kYears], v[kMonths], v[kWeeks], v[kDays], v[kHours], v[kMinutes], v[kSeconds], 0, 0, 0});
  }
  std::array<DecimalField, kSlots> v{};
  for (int s = 0; s < kSlots; ++s) {
    if (!numbers[s]) continue;
    const std::optional<DecimalField> n = parse_decimal_field(*numbers[s]);
    if (!n) return std::nullopt;
    v[s] = *n;
  }
  return duration_from_decimal_fields(
      {v[kYears], v[kMonths], v[kWeeks], v[kDays], v[kHours], v[kMinutes], v[kSeconds], {}, {}, {}});
}

// The system's grammar; nothing when it does not apply.
std::optional<DurationValue> system_duration(std::string_view text) {
  if (text.empty() || text.front() != 'P') return std::nullopt;
  const std::string_view rest = text.substr(1);
  // 'T' is not in the letter list because the alternative form contains it. A '-' alone does not
  // decide: "P-1D" also has a 'D', so it is read as a signed designator form.
  if (rest.find('-') != std::string_view::npos &&
      rest.find_first_of("YMWDHS") == std::string_view::npos) {
    return alternative_form(rest);
  }
  return designator_form(rest);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// ISO 8601 duration with an optional leading sign and designators of either
// case: [+-]P[nY][nM][nW][nD][T[nH][nM][nS]], units in this order, a fraction
// ('.' or ',') only on the last time unit. The sign applies to every unit.
DurationValue iso_duration(std::string_view text) {
  constexpr const char* kInvalid = "invalid duration";
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || upper(text.front()) != 'P') throw invalid_query("duration must start with P");
  text.remove_prefix(1);
  static constexpr std::array<__int128, 3> kTimeUnitNanos{kNanosPerHour, kNanosPerMinute,
                                                          kNanosPerSecond};
  std::array<std::int64_t, 4> date_units{};  // Y M W D
  __int128 nanos = 0;
  bool time_part = false, any = false, fraction_seen = false;
  int next_unit = 0;  // units must come in order: 0..3 date, 4..6 time
  while (!text.empty()) {
    // A second 'T' fails this test and then the digit check below, as does a sign in front of a
    // single number.
    if (upper(text.front()) == 'T' && !time_part) {
      time_part = true;
      next_unit = 4;
      text.remove_prefix(1);
      if (text.empty()) throw invalid_query(kInvalid);
      continue;
    }
    if (fraction_seen) throw invalid_query(kInvalid);
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits == 0) throw invalid_query(kInvalid);
    std::int64_t whole = 0;
    if (std::from_chars(text.data(), text.data() + digits, whole).ec != std::errc()) {
      throw invalid_query(kInvalid);
    }
    text.remove_prefix(digits);
    std::string_view fraction;
    if (!text.empty() && (text.front() == '.' || text.front() == ',')) {
      text.remove_prefix(1);
      std::size_t n = 0;
      while (n < text.size() && is_digit(text[n])) ++n;
      // With nine digits at most, the divisions of scale below stay exact: the ninth decimal place
      // of an hour is 3600 ns, that of a second 1 ns.
      if (n == 0 || n > 9) throw invalid_query(kInvalid);
      fraction = text.substr(0, n);
      text.remove_prefix(n);
      fraction_seen = true;
    }
    if (text.empty()) throw invalid_query(kInvalid);
    const char designator = upper(text.front());
    text.remove_prefix(1);
    static constexpr std::string_view kDateDesignators = "YMWD";
    static constexpr std::string_view kTimeDesignators = "HMS";
    const std::string_view designators = time_part ? kTimeDesignators : kDateDesignators;
    const std::size_t pos = designators.find(designator);
    const int unit = static_cast<int>(pos) + (time_part ? 4 : 0);
    // The comparison catches wrong order and repetition alike: after 'D' (3) next_unit is 4, so a
    // following 'M' (1) or second 'D' in the date part throws.
    if (pos == std::string_view::npos || unit < next_unit) throw invalid_query(kInvalid);
    if (!fraction.empty() && !time_part) throw invalid_query(kInvalid);
    next_unit = unit + 1;
    any = true;
    if (!time_part) {
      date_units[pos] = whole;
      continue;
    }
    const __int128 unit_nanos = kTimeUnitNanos[pos];
    nanos += static_cast<__int128>(whole) * unit_nanos;
    __int128 scale = unit_nanos;
    // For "PT1.5H" scale drops to 3.6e11 and the digit 5 adds 1.8e12 ns, which is 30 minutes.
    for (char c : fraction) {
      scale /= 10;
      nanos += (c - '0') * scale;
    }
  }
  if (!any) throw invalid_query(kInvalid);
  const std::int64_t sign = negative ? -1 : 1;
  DurationFields<std::int64_t> f;
  f.years = sign * date_units[0];
  f.months = sign * date_units[1];
  f.weeks = sign * date_units[2];
  f.days = sign * date_units[3];
  // Only the months and days of base are used. The time part goes in separately as 128-bit
  // nanoseconds, since large hour counts exceed 64 bits in that unit.
  const DurationValue base = duration_from_fields(f);
  return duration_from_parts(base.months, base.days, negative ? -nanos : nanos);
}

}  // namespace

// Text the system grammar does not take, such as "-P1D", "p1d" or "PT1,5S", goes on to
// iso_duration, which throws if it cannot read it either. An exception from the first step is not
// caught, so it ends the parse without a second try.
DurationValue parse_duration(std::string_view text) {
  if (std::optional<DurationValue> d = system_duration(text)) return *d;
  return iso_duration(text);
}

// Every unit carries its own sign, since the divisions truncate: -14 months gives "P-1Y-2M" and
// -90 seconds "PT-1M-30S". designator_form reads these signs back.
std::string format_duration(const DurationValue& value) {
  if (value.months == 0 && value.days == 0 && value.time_nanos == 0) return "PT0S";
  std::string out = "P";
  const std::int64_t years = value.months / 12;
  const std::int64_t months = value.months - years * 12;
  if (years != 0) out += fmt::format("{}Y", years);
  if (months != 0) out += fmt::format("{}M", months);
  if (value.days != 0) out += fmt::format("{}D", value.days);
  const __int128 n = value.time_nanos;
  const auto hours = static_cast<std::int64_t>(n / kNanosPerHour);
  const auto minutes = static_cast<std::int64_t>(n % kNanosPerHour / kNanosPerMinute);
  const auto total = static_cast<std::int64_t>(n % kNanosPerMinute);  // seconds and below
  if (hours != 0) {
    out += fmt::format("T{}H", hours);
  } else if (minutes == 0 && total == 0) {
    return out;
  } else {
    out += "T";
  }
  if (minutes != 0) out += fmt::format("{}M", minutes);
  if (total == 0) return out;
  // The sign is written separately because the whole seconds may be 0: for -0.5 s, formatting that
  // 0 alone would lose the minus of "-0.5S".
  const std::int64_t magnitude = total < 0 ? -total : total;
  out += fmt::format("{}{}", total < 0 ? "-" : "", magnitude / kNanosPerSecond);
  if (const std::int64_t fraction = magnitude % kNanosPerSecond; fraction != 0) {
    // Padding to nine digits keeps the leading zeros: 5000000 ns becomes "005000000" and is
    // trimmed to ".005". The fraction is not zero here, so a digit to stop at is always found.
    std::string digits = fmt::format("{:09}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + "S";
}

}  // namespace zarn::types
