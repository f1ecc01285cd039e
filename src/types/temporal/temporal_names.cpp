/*
 * Maps the names of temporal calls to enum values by position: the index of a name in its table is
 * cast straight to the enum, and temporal_kind_name goes the other way. Whole names are looked up
 * through find_name; names made of a kind and a suffix go through instant_kind_with_suffix. An
 * unknown name gives an empty optional, not an error.
 */
#include "types/temporal/temporal_names.h"

#include <array>

namespace zarn::types {
namespace {

// The order must match TemporalKind, because the index is the enum value: "datetime" at index 4 is
// TemporalKind::DateTime. A kind added in one place alone would shift the later names.
constexpr std::array<std::string_view, 8> kKindNames{"date",
                                                     "localtime",
                                                     "time",
                                                     "localdatetime",
                                                     "datetime",
                                                     "datetime.fromepoch",
                                                     "datetime.fromepochmillis",
                                                     "duration"};
constexpr std::array<std::string_view, 3> kClockSuffixes{".transaction", ".statement", ".realtime"};
constexpr std::array<std::string_view, 4> kDurationNames{"duration.between", "duration.inMonths",
                                                         "duration.inDays", "duration.inSeconds"};
// In the order of TruncateUnit. "day", index 8, is the last date unit; the units after it apply to
// the time of day.
constexpr std::array<std::string_view, 14> kTruncateUnits{
    "millennium", "century", "decade", "year",   "weekYear", "quarter",     "month",
    "week",       "day",     "hour",   "minute", "second",   "millisecond", "microsecond"};
// Suffixes apply to this prefix of kKindNames only, so "duration.truncate" gives nothing.
constexpr std::size_t kInstantKinds = 5;  // date .. datetime

bool names_equal(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (ignore_case) {
      // Folds A to Z alone, whatever the locale; other bytes must match exactly.
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) return false;
  }
  return true;
}

template <class Enum, std::size_t N>
std::optional<Enum> find_name(const std::array<std::string_view, N>& names, std::string_view name,
                              bool ignore_case) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names_equal(names[i], name, ignore_case)) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The instant kind whose name followed by `suffix` is `name`.
std::optional<TemporalKind> instant_kind_with_suffix(std::string_view name,
                                                     std::string_view suffix) {
  // The size test comes first because the subtraction would wrap for a name shorter than the
  // suffix. It also refuses a bare suffix. "date.truncate" has 13 characters, the suffix 9, which
  // leaves "date".
  if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
    return std::nullopt;
  }
  const std::string_view base = name.substr(0, name.size() - suffix.size());
  for (std::size_t i = 0; i < kInstantKinds; ++i) {
    if (kKindNames[i] == base) return static_cast<TemporalKind>(i);
  }
  return std::nullopt;
}

}  // namespace

std::optional<TemporalKind> temporal_kind_from_name(std::string_view name) {
  return find_name<TemporalKind>(kKindNames, name, false);
}

std::string_view temporal_kind_name(TemporalKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<CurrentCall> current_clock_from_name(std::string_view name) {
  for (std::size_t c = 0; c < kClockSuffixes.size(); ++c) {
    if (const std::optional<TemporalKind> kind =
            instant_kind_with_suffix(name, kClockSuffixes[c])) {
      // The suffix index is the clock: ".statement" at index 1 is TemporalClock::Statement.
      return CurrentCall{*kind, static_cast<TemporalClock>(c)};
    }
  }
  return std::nullopt;
}

std::optional<TemporalKind> current_constructor_kind(std::string_view name) {
  const std::optional<CurrentCall> call = current_clock_from_name(name);
  if (!call) return std::nullopt;
  return call->kind;
}

std::optional<TemporalKind> truncate_kind_from_name(std::string_view name) {
  return instant_kind_with_suffix(name, ".truncate");
}

std::optional<DurationBetweenUnit> duration_fn_kind_from_name(std::string_view name,
                                                              bool ignore_case) {
  return find_name<DurationBetweenUnit>(kDurationNames, name, ignore_case);
}

std::optional<TruncateUnit> truncate_unit_from_text(std::string_view text, bool ignore_case) {
  return find_name<TruncateUnit>(kTruncateUnits, text, ignore_case);
}

}  // namespace zarn::types
