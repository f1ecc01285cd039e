// The temporal SQL functions: argument protocol, order of checks, messages.
// Results are shown through zarn_value_to_display_text (the ISO text).

#include "types/sql_functions/sql_function_test_support.h"

namespace zarn::types::testing {
namespace {

using TemporalFunctionsTest = SqlFunctionTest;

// 16 date, 17 local time, 18 time, 19 local datetime, 20 datetime, 21 duration.
TEST_F(TemporalFunctionsTest, ConstructorsAndCurrentValues) {
  // Kinds are matched without regard to case. The kind is checked before the value, so a NULL kind
  // is an error while a NULL value gives NULL. A datetime given to localdatetime loses its offset,
  // but a date is refused. Map fields left out take defaults, so year 2020 and month 2 give the
  // first of the month, and 1.5 days become P1DT12H. For current values 86400000 ms is one day
  // after the epoch, shown as 02:00 in the +02:00 zone; a NULL zone gives NULL and does not count
  // as left out.
  expect_cases({
      {"zarn_value_to_display_text(zarn_cypher_temporal_from_string('DATE', '2020-03-04'))", "'2020-03-04'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_from_string('localdatetime', tagged(20, '2020-03-04T10:00Z')))",
       "'2020-03-04T10:00'"},
      {"zarn_cypher_temporal_from_string('localdatetime', tagged(16, '2020-03-04'))",
       "error: ArgumentError: localdatetime() argument must be a string, localdatetime, or datetime"},
      {"zarn_cypher_temporal_from_string('date', NULL)", "NULL"},
      {"zarn_cypher_temporal_from_string(NULL, 'x')", "error: TypeError: temporal constructor kind cannot be null"},
      {"zarn_cypher_temporal_from_string('week', 'x')", "error: ArgumentError: unknown temporal constructor kind 'week'"},
      {"zarn_cypher_temporal_from_string(1, 'x')", "error: TypeError: temporal constructor kind must be a string"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_from_map('date', 'year', 2020, 'month', 2))",
       "'2020-02-01'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_from_map('duration', 'days', 1.5))", "'P1DT12H'"},
      {"zarn_cypher_temporal_from_map('date', NULL, 1)", "error: TypeError: temporal constructor field name cannot be null"},
      {"zarn_cypher_temporal_from_map('date', 'year')",
       "error: ArgumentError: temporal map constructor expects a kind followed by key/value pairs"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_current('datetime', 86400000, '+02:00'))",
       "'1970-01-02T02:00+02:00'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_current('date', 86400000, 'UTC'))", "'1970-01-02'"},
      {"zarn_cypher_temporal_current('date')",
       "error: ArgumentError: current temporal constructor expects kind, epoch milliseconds, and optional timezone"},
      {"zarn_cypher_temporal_current('duration', 0)",
       "error: TypeError: current temporal constructor kind must be an instant type"},
      {"zarn_cypher_temporal_current('date', NULL, 5)", "NULL"},
      {"zarn_cypher_temporal_current('date', 86400000, NULL)", "NULL"},  // as date.statement(null)
      {"zarn_cypher_temporal_current('date', 'x')",
       "error: TypeError: current temporal epochMillis must be an integer"},
      {"zarn_value_to_display_text(zarn_cypher_datetime_fromepoch(1, 500000000))", "'1970-01-01T00:00:01.5Z'"},
      {"zarn_cypher_datetime_fromepoch(NULL, 'x')", "NULL"},
      {"zarn_cypher_datetime_fromepoch('x', 1)", "error: TypeError: datetime.fromepoch() seconds must be an integer"},
      {"zarn_value_to_display_text(zarn_cypher_datetime_fromepochmillis(1500))", "'1970-01-01T00:00:01.5Z'"},
      {"zarn_cypher_datetime_fromepochmillis(NULL)", "NULL"},
  });
}

// The arguments are kind, unit and input, then optional key/value pairs that override fields of
// the truncated value. Fewer than three arguments is an error of its own, and a NULL unit or input
// gives NULL, but a NULL field name is an error.
TEST_F(TemporalFunctionsTest, Truncation) {
  // Units ignore case, as 'MONTH' shows. An unknown unit and a known one that does not fit the
  // kind have separate messages: 'nanosecond' is unsupported, while 'hour' is refused because a
  // date needs a date unit. In the last two cases the day truncation keeps the input's zone, and
  // the timezone override replaces it without shifting the clock: midnight at +01:00 becomes
  // midnight at +02:00, not 01:00.
  expect_cases({
      {"zarn_value_to_display_text(zarn_cypher_temporal_truncate('date', 'MONTH', tagged(16, '2020-03-04')))",
       "'2020-03-01'"},
      {"zarn_cypher_temporal_truncate('date', 'nanosecond', tagged(16, '2020-03-04'))",
       "error: ArgumentError: unsupported temporal truncate unit 'nanosecond'"},
      {"zarn_cypher_temporal_truncate('date', NULL, tagged(16, '2020-03-04'))", "NULL"},
      {"zarn_cypher_temporal_truncate('date', 'day', NULL)", "NULL"},
      {"zarn_cypher_temporal_truncate('date', 'hour', tagged(16, '2020-03-04'))",
       "error: ArgumentError: date.truncate() unit must be a date unit"},
      {"zarn_cypher_temporal_truncate('duration', 'day', tagged(16, '2020-03-04'))",
       "error: ArgumentError: duration.truncate() is not a temporal truncate function"},
      {"zarn_cypher_temporal_truncate('date', 'day')",
       "error: ArgumentError: temporal truncate expects kind, unit, input, and key/value pairs"},
      {"zarn_cypher_temporal_truncate('date', 'day', tagged(16, '2020-03-04'), NULL, 1)",
       "error: TypeError: temporal truncate field name cannot be null"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_truncate('datetime', 'day', "
       "tagged(20, '2020-03-04T10:30+01:00[Europe/Paris]')))",
       "'2020-03-04T00:00+01:00[Europe/Paris]'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_truncate('datetime', 'day', "
       "tagged(20, '2020-03-04T10:30+01:00[Europe/Paris]'), 'timezone', '+02:00'))",
       "'2020-03-04T00:00+02:00'"},
  });
}

// The duration unit is checked before the operands, so (NULL, 1, 2) reports the unit. With a valid
// unit, a NULL operand gives NULL and an operand that is not temporal is an error.
TEST_F(TemporalFunctionsTest, DurationsArithmeticAndComponents) {
  // Adding a month to January 31 clamps to the last day of February, the 29th because 2020 is a
  // leap year. Subtracting an hour from the local time 00:30 wraps around midnight to 23:30.
  // Dividing carries days over into hours: P2D is 48 hours, and a quarter of that is PT12H. Asking
  // a date for its hour gives NULL and not an error, and a NULL component name does the same.
  expect_cases({
      {"zarn_value_to_display_text(zarn_cypher_duration_between('inDays', tagged(16, '2020-01-01'), "
       "tagged(16, '2020-01-03')))",
       "'P2D'"},
      {"zarn_cypher_duration_between('years', tagged(16, '2020-01-01'), tagged(16, '2020-01-03'))",
       "error: ArgumentError: unknown duration between unit 'years'"},
      {"zarn_cypher_duration_between(NULL, 1, 2)", "error: TypeError: duration between unit cannot be null"},
      {"zarn_cypher_duration_between('between', NULL, tagged(16, '2020-01-03'))", "NULL"},
      {"zarn_cypher_duration_between('between', 1, tagged(16, '2020-01-03'))",
       "error: ArgumentError: duration between arguments must be temporal values"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_add(tagged(16, '2020-01-31'), tagged(21, 'P1M')))",
       "'2020-02-29'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_sub(tagged(17, '00:30:00'), tagged(21, 'PT1H')))",
       "'23:30'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_mul(tagged(21, 'P1D'), 3))", "'P3D'"},
      {"zarn_value_to_display_text(zarn_cypher_temporal_div(tagged(21, 'P2D'), 4))", "'PT12H'"},
      {"zarn_cypher_temporal_add(tagged(16, '2020-01-01'), 1)", "error: TypeError: unsupported temporal arithmetic operands"},
      {"zarn_cypher_temporal_add(NULL, tagged(16, '2020-01-01'))", "NULL"},
      {"zarn_cypher_temporal_component(tagged(16, '2020-01-01'), 'year')", "2020"},
      {"zarn_cypher_temporal_component(tagged(16, '2020-01-01'), 'hour')", "NULL"},
      {"zarn_cypher_temporal_component(tagged(16, '2020-01-01'), NULL)", "NULL"},
      {"zarn_cypher_temporal_component(tagged(20, '2020-01-01T00:00+01:00'), 'offset')", "'+01:00'"},
  });
}

}  // namespace
}  // namespace zarn::types::testing
