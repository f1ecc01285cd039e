/*
 * Writes calls of the temporal SQL functions as text for a larger statement. Kinds and field keys
 * become quoted literals, while operands are pasted in as SQL within parentheses, so an operand
 * such as a + b stays one argument. The map and truncate calls share append_fields for their
 * trailing key and value pairs, and the current-time call takes its instant from
 * temporal_clock_sql.
 */
#include "core/backends/default/sql/temporal_calls.h"

#include <fmt/format.h>

#include <iterator>

#include "core/backends/default/sql/quote.h"

namespace zarn::sql {

namespace {

// Each pair starts with a comma, so args must already hold at least one argument. The key year
// with value 2020 appends ", 'year', (2020)", and no fields leave args unchanged.
void append_fields(std::string& args, const std::vector<TemporalField>& fields) {
  for (const auto& [key, value] : fields)
    fmt::format_to(std::back_inserter(args), ", {}, ({})", sql_quote_string(key), value);
}

}  // namespace

std::string temporal_clock_sql(TemporalClock clock) {
  switch (clock) {
    // A scalar subquery over a temp table, so the table must exist when the statement is prepared;
    // an empty table gives NULL.
    case TemporalClock::Transaction: return "(SELECT epoch_millis FROM temp.__zarn_tx_clock LIMIT 1)";
    case TemporalClock::Statement: return "(SELECT epoch_millis FROM temp.__zarn_stmt_clock LIMIT 1)";
    case TemporalClock::Realtime: return "zarn_cypher_realtime_millis()";
  }
  // Reached only by a value outside the enumerators, which then reads the wall clock.
  return "zarn_cypher_realtime_millis()";
}

std::string cypher_datetime_fromepoch_sql(std::string_view seconds, std::string_view nanoseconds) {
  return fmt::format("zarn_cypher_datetime_fromepoch(({}), ({}))", seconds, nanoseconds);
}

std::string cypher_datetime_fromepochmillis_sql(std::string_view milliseconds) {
  return fmt::format("zarn_cypher_datetime_fromepochmillis(({}))", milliseconds);
}

std::string cypher_temporal_from_string_sql(std::string_view kind, std::string_view text) {
  return fmt::format("zarn_cypher_temporal_from_string({}, ({}))", sql_quote_string(kind), text);
}

std::string cypher_temporal_current_sql(std::string_view kind, TemporalClock clock,
                                        std::optional<std::string_view> zone) {
  // Without a zone the call has two arguments rather than a NULL third one.
  if (!zone) {
    return fmt::format("zarn_cypher_temporal_current({}, {})", sql_quote_string(kind),
                       temporal_clock_sql(clock));
  }
  return fmt::format("zarn_cypher_temporal_current({}, {}, ({}))", sql_quote_string(kind),
                     temporal_clock_sql(clock), *zone);
}

std::string cypher_duration_between_sql(std::string_view unit, std::string_view a, std::string_view b) {
  return fmt::format("zarn_cypher_duration_between({}, ({}), ({}))", sql_quote_string(unit), a, b);
}

std::string cypher_temporal_from_map_sql(std::string_view kind, const std::vector<TemporalField>& fields) {
  std::string args = sql_quote_string(kind);
  append_fields(args, fields);
  return fmt::format("zarn_cypher_temporal_from_map({})", args);
}

std::string cypher_temporal_truncate_sql(std::string_view kind, std::string_view unit,
                                         std::string_view input, const std::vector<TemporalField>& fields) {
  std::string args = fmt::format("{}, ({}), ({})", sql_quote_string(kind), unit, input);
  append_fields(args, fields);
  return fmt::format("zarn_cypher_temporal_truncate({})", args);
}

}  // namespace zarn::sql
