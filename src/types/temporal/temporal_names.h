#pragma once
// The vocabulary of temporal calls: constructor kinds, clocks, duration
// measures and truncation units, with the names queries and SQL use for them.
// Names are matched exactly (case-sensitive) unless a function says otherwise.

#include <cstdint>
#include <optional>
#include <string_view>

namespace zarn::types {

enum class TemporalKind : std::uint8_t {
  Date,
  LocalTime,
  Time,
  LocalDateTime,
  DateTime,
  DateTimeFromEpoch,
  DateTimeFromEpochMillis,
  Duration,
};

enum class TemporalClock : std::uint8_t { Transaction, Statement, Realtime };

enum class DurationBetweenUnit : std::uint8_t { Between, Months, Days, Seconds };

enum class TruncateUnit : std::uint8_t {
  Millennium,
  Century,
  Decade,
  Year,
  WeekYear,
  Quarter,
  Month,
  Week,
  Day,
  Hour,
  Minute,
  Second,
  Millisecond,
  Microsecond,
};

std::optional<TemporalKind> temporal_kind_from_name(std::string_view name);
std::string_view temporal_kind_name(TemporalKind kind);

// "date.transaction" and the like: the kind and its clock.
struct CurrentCall {
  TemporalKind kind;
  TemporalClock clock;
};
std::optional<CurrentCall> current_clock_from_name(std::string_view name);
std::optional<TemporalKind> current_constructor_kind(std::string_view name);
// "date.truncate" and the like.
std::optional<TemporalKind> truncate_kind_from_name(std::string_view name);
// "duration.between", "duration.inMonths", "duration.inDays", "duration.inSeconds";
// the SQL function matches them ignoring ASCII case.
std::optional<DurationBetweenUnit> duration_fn_kind_from_name(std::string_view name,
                                                              bool ignore_case = false);
// "millennium" ... "microsecond"; the SQL function matches them ignoring ASCII case.
std::optional<TruncateUnit> truncate_unit_from_text(std::string_view text,
                                                    bool ignore_case = false);

}  // namespace zarn::types
