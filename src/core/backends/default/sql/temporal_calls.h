#pragma once
// Calls of the temporal SQL functions. Kind names ("date", "localtime",
// "time", "localdatetime", "datetime", "duration", ...) and duration units
// ("between", "inMonths", "inDays", "inSeconds") are quoted as SQL strings;
// the other arguments are SQL expressions, each written in parentheses.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::sql {

// Which clock a current-time constructor reads: the transaction's, the
// statement's (both fixed while they run) or the wall clock.
enum class TemporalClock { Transaction, Statement, Realtime };

// The SQL giving the clock's epoch milliseconds.
std::string temporal_clock_sql(TemporalClock clock);

// A key name with the SQL of its value.
using TemporalField = std::pair<std::string, std::string>;

std::string cypher_datetime_fromepoch_sql(std::string_view seconds, std::string_view nanoseconds);
std::string cypher_datetime_fromepochmillis_sql(std::string_view milliseconds);
std::string cypher_temporal_from_string_sql(std::string_view kind, std::string_view text);
std::string cypher_temporal_current_sql(std::string_view kind, TemporalClock clock,
                                        std::optional<std::string_view> zone);
std::string cypher_duration_between_sql(std::string_view unit, std::string_view a, std::string_view b);
// zarn_cypher_temporal_from_map('<kind>', '<key>', (<value>), ...).
std::string cypher_temporal_from_map_sql(std::string_view kind, const std::vector<TemporalField>& fields);
// zarn_cypher_temporal_truncate('<kind>', (<unit>), (<input>), '<key>', (<value>), ...);
// unit is an SQL expression such as a quoted unit name.
std::string cypher_temporal_truncate_sql(std::string_view kind, std::string_view unit,
                                         std::string_view input, const std::vector<TemporalField>& fields);

}  // namespace zarn::sql
