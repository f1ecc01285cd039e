/*
 * Turns the TZ text that closes a zone file into offsets from UTC. posix_rule_of_zone looks the
 * name up in a map shared under a mutex and, on the first request, reads the file's last line and
 * parses it with a cursor that moves left to right. The resulting rule holds two offsets and two
 * yearly transitions; offset_at places both transitions in the instant's year and picks one of the
 * offsets. A file that cannot be read or a text that does not parse ends as a null pointer.
 */
#include "types/temporal/posix_tz_rule.h"

#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "types/temporal/calendar.h"

namespace zarn::types {
namespace {

constexpr const char* kZoneDirectory = "/usr/share/zoneinfo/";
constexpr std::streamsize kMaxZoneFileBytes = 1 << 20;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  bool done() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  // A zone abbreviation: three or more letters, or <...> of letters, digits and signs.
  bool name() {
    if (take('<')) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != '>') ++pos_;
      return pos_ - start >= 1 && take('>');
    }
    const std::size_t start = pos_;
    while (pos_ < text_.size() && ((text_[pos_] >= 'A' && text_[pos_] <= 'Z') ||
                                   (text_[pos_] >= 'a' && text_[pos_] <= 'z'))) {
      ++pos_;
    }
    return pos_ - start >= 3;
  }

  // Stops after max_digits and leaves further digits unread, so they have to match whatever the
  // caller expects next. The small limits used here also keep the int from overflowing.
  std::optional<int> number(int max_digits) {
    int value = 0, digits = 0;
    while (digits < max_digits && peek() >= '0' && peek() <= '9') {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
  }

  // [+-]hh[:mm[:ss]] in seconds; hours up to 167.
  std::optional<std::int32_t> time() {
    // The sign covers the whole value: "-2:30" gives -9000 seconds, not -7200 + 1800.
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    const std::optional<int> hours = number(3);
    if (!hours || *hours > 167) return std::nullopt;
    std::int32_t seconds = *hours * 3600;
    for (int scale : {60, 1}) {
      if (!take(':')) break;
      const std::optional<int> part = number(2);
      if (!part || *part > 59) return std::nullopt;
      seconds += *part * scale;
    }
    return sign * seconds;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The text after the last-but-one newline of a zone file (its footer).
std::optional<std::string> zone_file_footer(std::string_view zone_name) {
  // An absolute name or one with ".." gives nothing, so the joined path does not climb out of
  // kZoneDirectory.
  if (zone_name.empty() || zone_name.find("..") != std::string_view::npos ||
      zone_name.front() == '/') {
    return std::nullopt;
  }
  std::ifstream file(std::string(kZoneDirectory) + std::string(zone_name), std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(kMaxZoneFileBytes), '\0');
  file.read(bytes.data(), kMaxZoneFileBytes);
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  // The size test also keeps size() - 2 from wrapping around. The search starts there to skip the
  // final newline.
  if (bytes.size() < 2 || bytes.back() != '\n') return std::nullopt;
  const std::size_t start = bytes.rfind('\n', bytes.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return bytes.substr(start + 1, bytes.size() - start - 2);
}

}  // namespace

std::int64_t PosixTzRule::Transition::epoch_day(std::int64_t year) const {
  const std::int64_t jan1 = calendar::days_from_civil(year, 1, 1);
  switch (kind) {
    case Kind::JulianNoLeap:
      // This form does not count 29 February: J60 is 1 March in every year, so leap years add a
      // day from there on.
      return jan1 + day - 1 + (calendar::is_leap_year(year) && day >= 60 ? 1 : 0);
    case Kind::ZeroBasedDay: return jan1 + day;
    case Kind::MonthWeekDay: break;
  }
  const std::int64_t first = calendar::days_from_civil(year, static_cast<unsigned>(month), 1);
  const std::int64_t first_weekday =
      calendar::floor_mod(first + 4, 7);  // 1970-01-01 was a Thursday
  // Finds the first wanted weekday, then adds whole weeks. For M10.5.0 in 2024, 1 October is a
  // Tuesday (2), so floor_mod(0 - 2, 7) = 5 leads to the 6th and four more weeks to 3 November;
  // the loop below steps back to 27 October.
  std::int64_t result = first + calendar::floor_mod(day - first_weekday, 7) + (week - 1) * 7;
  const std::int64_t month_end =
      first + calendar::days_in_month(year, static_cast<unsigned>(month)) - 1;
  while (result > month_end) result -= 7;
  return result;
}

std::optional<PosixTzRule> PosixTzRule::parse(std::string_view text) {
  Reader in(text);
  PosixTzRule rule;
  if (!in.name()) return std::nullopt;
  const std::optional<std::int32_t> std_west = in.time();
  if (!std_west) return std::nullopt;
  // TZ text counts offsets west of UTC as positive, so "CET-1" means 3600 seconds east.
  rule.std_east_ = -*std_west;
  if (in.done() || !in.name()) return std::nullopt;  // no daylight saving time
  rule.dst_east_ = rule.std_east_ + 3600;
  if (in.peek() != ',') {
    const std::optional<std::int32_t> dst_west = in.time();
    if (!dst_west) return std::nullopt;
    rule.dst_east_ = -*dst_west;
  }
  // Both transitions must be present: "EST5EDT" without dates gives nothing.
  for (Transition* t : {&rule.start_, &rule.end_}) {
    if (!in.take(',')) return std::nullopt;
    if (in.take('M')) {
      int parts[3];  // month, week, weekday
      for (int i = 0; i < 3; ++i) {
        const std::optional<int> part = (i == 0 || in.take('.')) ? in.number(2) : std::nullopt;
        if (!part) return std::nullopt;
        parts[i] = *part;
      }
      if (parts[0] < 1 || parts[0] > 12 || parts[1] < 1 || parts[1] > 5 || parts[2] > 6)
        return std::nullopt;
      t->kind = Transition::Kind::MonthWeekDay;
      t->month = parts[0];
      t->week = parts[1];
      t->day = parts[2];
    } else {
      const bool julian = in.take('J');
      const std::optional<int> day = in.number(3);
      if (!day || *day > 365 || (julian && *day < 1)) return std::nullopt;
      t->kind = julian ? Transition::Kind::JulianNoLeap : Transition::Kind::ZeroBasedDay;
      t->day = *day;
    }
    // Without a "/time" the 02:00 default of Transition stays in force.
    if (in.take('/')) {
      const std::optional<std::int32_t> time = in.time();
      if (!time) return std::nullopt;
      t->time = *time;
    }
  }
  if (!in.done()) return std::nullopt;
  return rule;
}

std::int32_t PosixTzRule::offset_at(std::int64_t epoch_seconds) const {
  const std::int64_t local_day =
      calendar::floor_div(epoch_seconds + std_east_, calendar::kSecondsPerDay);
  const std::int64_t year = calendar::civil_from_days(local_day).year;
  // Daylight time starts at a standard-time wall clock and ends at a daylight one.
  const std::int64_t start =
      start_.epoch_day(year) * calendar::kSecondsPerDay + start_.time - std_east_;
  // With "CET-1CEST,M3.5.0,M10.5.0/3" both changes fall at 01:00 UTC: 7200 - 3600 for the start,
  // 10800 - 7200 for the end.
  const std::int64_t end = end_.epoch_day(year) * calendar::kSecondsPerDay + end_.time - dst_east_;
  // In southern zones the start falls later in the year than the end, so daylight time is
  // everything outside [end, start).
  const bool daylight = start < end ? (epoch_seconds >= start && epoch_seconds < end)
                                    : !(epoch_seconds >= end && epoch_seconds < start);
  return daylight ? dst_east_ : std_east_;
}

// Empty results are cached too, so a missing file is not looked for again. The returned pointer
// stays valid after the lock is released, because std::map nodes do not move and entries are
// neither erased nor changed here.
const PosixTzRule* posix_rule_of_zone(std::string_view zone_name) {
  static std::mutex mutex;
  static std::map<std::string, std::optional<PosixTzRule>, std::less<>> rules;
  const std::lock_guard<std::mutex> lock(mutex);
  auto it = rules.find(zone_name);
  if (it == rules.end()) {
    const std::optional<std::string> footer = zone_file_footer(zone_name);
    it = rules.emplace(std::string(zone_name), footer ? PosixTzRule::parse(*footer) : std::nullopt)
             .first;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace zarn::types
