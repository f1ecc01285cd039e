// A temporal value keeps its type wherever it travels: bound by WITH or
// UNWIND, inside lists and maps built while the query runs, collected,
// stored in a list property, read back on the read fast path and the staged
// script, in reads and in writes with the small-write shortcut on and off.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace zarn_test {
namespace {

// Runs lists of statements under four settings of the two fast-path switches and expects the same
// cells from each. A test hands its setup statement and cases to expect_on_every_route, which
// opens a fresh in-memory database for each setting and passes the statements one by one through
// outcome(). The cases of a list share that database, so a later case reads what an earlier one
// wrote and their order matters. Result cells print temporal values as text, so many cases read a
// component such as year to show that the type was kept.
struct RouteSetting {
  const char* read_fast_path;
  const char* small_write_fast_path;
};

// The four pairs cross both switches, reads first and small writes second, so a difference that
// shows up under one combination alone is still caught.
constexpr RouteSetting kRoutes[] = {{"1", "1"}, {"0", "1"}, {"1", "0"}, {"0", "0"}};

struct Case {
  const char* statement;
  // Rows are flattened one after another: two rows of two columns give four entries. A failing
  // statement gives one entry that starts with "error: ".
  std::vector<std::string> cells;  // of the result table; {"ok"} for a statement without one
};

// One node with a date, a zoned datetime, a duration and a list of dates. In the duration, P1Y2M
// makes 14 months and T4H5.000000006S makes 14405 seconds and 6 nanoseconds, the numbers the
// component reads expect.
constexpr const char* kNode =
    "CREATE (:N {d: date('1984-10-11'), t: datetime('2015-07-21T21:40:32.142+01:00[Europe/London]'), "
    "du: duration('P1Y2M3DT4H5.000000006S'), dl: [date('2020-01-01'), date('2021-01-01')]})";

// A statement without a result table fails in zarn_exec_one, writing
// nothing; it then runs with zarn_run.
std::vector<std::string> outcome(zarn_db* db, const char* statement) {
  std::vector<std::string> cells = query_cells(db, statement);
  // The whole message is compared, so a real fault stays in the cells for the cases that expect
  // one. Only this message leads to the second run, and since the first attempt wrote nothing, the
  // write takes effect once.
  if (cells.size() == 1 && cells[0] == "error: query produced no result tables") return {run_text(db, statement)};
  return cells;
}

// Each case in order on one fresh handle per route setting, after `setup`.
void expect_on_every_route(const char* setup, const std::vector<Case>& cases) {
  for (const RouteSetting& route : kRoutes) {
    // Both switch scopes are made before the database is opened and end after it is closed, so its
    // whole life falls under one setting.
    SwitchScope read(route.read_fast_path, kReadFastPathSwitch);
    SwitchScope write(route.small_write_fast_path);
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
    // Without a setup the cases start on an empty database.
    if (setup != nullptr) {
      EXPECT_EQ(run_text(db, setup), "ok");
    }
    // EXPECT_EQ lets the list go on after a mismatch, so one run reports every case that differs,
    // with the setting it ran under.
    for (const Case& c : cases) {
      EXPECT_EQ(outcome(db, c.statement), c.cells)
          << c.statement << " (read fast path " << route.read_fast_path << ", small writes "
          << route.small_write_fast_path << ")";
    }
    zarn_close(db);
  }
}

// For 1984-10-11, a Thursday in a leap year, 274 days come before October, so ordinalDay is 274 +
// 11 = 285, and the fourth quarter starts on October 1, so dayOfQuarter is 11. From 2020-01-01 to
// 2021-03-04 it is 14 whole months to March 1 and 3 days more. London is on summer time in July,
// hence the offset +01:00.
TEST(TemporalValues, ComponentsOfBoundValuesAgreeWithDirectAccess) {
  expect_on_every_route(
      kNode,
      {
          {"RETURN date('1984-10-11').week, date('1984-10-11').weekDay",
           {"int:41", "int:4"}},
          {"WITH date('1984-10-11') AS d RETURN d.year, d.month, d.day, d.quarter, d.week, d.weekYear, "
           "d.ordinalDay, d.weekDay, d.dayOfQuarter",
           {"int:1984", "int:10", "int:11", "int:4", "int:41", "int:1984", "int:285", "int:4", "int:11"}},
          {"UNWIND [date('2020-05-06')] AS d RETURN d.year", {"int:2020"}},
          {"WITH localtime('12:31:14.645876123') AS t RETURN t.hour, t.millisecond, t.nanosecond",
           {"int:12", "int:645", "int:645876123"}},
          {"MATCH (n) RETURN n.d.year", {"int:1984"}},
          {"MATCH (n) WITH n.d AS v RETURN v.year", {"int:1984"}},
          {"MATCH (n) WITH collect(n.t) AS ts UNWIND ts AS v RETURN v.timezone, v.offset",
           {"text:Europe/London", "text:+01:00"}},
          {"MATCH (n) WITH n.du AS v RETURN v.months, v.days, v.seconds, v.nanosecondsOfSecond",
           {"int:14", "int:3", "int:14405", "int:6"}},
          {"WITH duration.between(date('2020-01-01'), date('2021-03-04')) AS v RETURN v.months, v.days",
           {"int:14", "int:3"}},
          {"UNWIND [duration.between(date('2020-01-01'), date('2021-03-04'))] AS v RETURN v.months",
           {"int:14"}},
          {"MATCH (n) RETURN properties(n).d.year", {"int:1984"}},
          {"MATCH (n) WITH n.t AS v RETURN v['hour']", {"int:21"}},
      });
}

// Each write is followed by the read that checks it. The first two statements match any node,
// which works only while the setup node is the single one; once the :X node exists, the later ones
// name a label.
TEST(TemporalValues, ComponentsOfBoundValuesReachWrites) {
  expect_on_every_route(kNode, {
                                   {"MATCH (n) WITH n, n.d AS v SET n.y = v.year", {"ok"}},
                                   {"MATCH (n) RETURN n.y", {"int:1984"}},
                                   {"UNWIND [date('2020-05-06')] AS d CREATE (:X {y: d.year})", {"ok"}},
                                   {"MATCH (x:X) RETURN x.y", {"int:2020"}},
                                   {"MATCH (n:N) UNWIND n.dl AS d CREATE (:Y {m: d.year})", {"ok"}},
                                   {"MATCH (y:Y) RETURN y.m ORDER BY y.m", {"int:2020", "int:2021"}},
                               });
}

// A date in a list prints like the string of the same letters, yet [date('2021-02-03')] =
// ['2021-02-03'] must be false. Lists and maps are therefore checked by comparing elements or
// reading their components, not by their printed form alone. Adding P1D to the first element works
// as date arithmetic and gives 2020-01-02.
TEST(TemporalValues, KeepTheirTypeInsideListsAndMaps) {
  expect_on_every_route(
      kNode,
      {
          {"RETURN date('2021-02-03') IN [date('2021-02-03')]", {"bool:true"}},
          {"RETURN [date('2021-02-03')][0] = date('2021-02-03')", {"bool:true"}},
          {"RETURN [date('2021-02-03')] = [date('2021-02-03')], [date('2021-02-03')] = ['2021-02-03']",
           {"bool:true", "bool:false"}},
          {"MATCH (n) WHERE n.d IN [date('1984-10-11')] RETURN count(*)", {"int:1"}},
          {"MATCH (n) RETURN n.dl[0].month, head(n.dl) < date('2022-01-01'), n.dl[0] + duration('P1D')",
           {"int:1", "bool:true", "text:2020-01-02"}},
          {"MATCH (n) RETURN n.dl, last(n.dl).year", {"json:[\"2020-01-01\",\"2021-01-01\"]", "int:2021"}},
          {"WITH {d: date('2020-02-03')} AS m RETURN m.d.year, m", {"int:2020", "json:{\"d\":\"2020-02-03\"}"}},
          {"WITH [date('2020-02-03')] + date('2021-01-01') AS l RETURN l[1].year, l",
           {"int:2021", "json:[\"2020-02-03\",\"2021-01-01\"]"}},
          {"UNWIND [date('2020-01-01'), date('2021-01-01')] AS d WITH collect(d) AS ds UNWIND ds AS e "
           "RETURN e.year ORDER BY e.year",
           {"int:2020", "int:2021"}},
          {"RETURN [x IN [date('2020-01-01')] | x.year]", {"json:[2020]"}},
          {"RETURN keys(date('2020-01-01'))", {"null"}},
      });
}

// Order goes by the value and not by the text: 10:00+02:00 is 08:00 in UTC, so it sorts before
// 09:00Z although its text is greater. Durations have no order, so comparing lists of them gives
// null. The two equal 2021 lists fall into one group, with count 2.
TEST(TemporalValues, ListsOfThemCompareGroupAndOrderAsTheirValues) {
  expect_on_every_route(
      nullptr,
      {
          {"RETURN [date('2020-01-01')] < [date('2021-01-01')], [time('10:00+02:00')] < [time('09:00Z')], "
           "[duration('P1D')] < [duration('P2D')]",
           {"bool:true", "bool:true", "null"}},
          {"UNWIND [[date('2021-01-01')], [date('2020-01-01')], [date('2021-01-01')]] AS l "
           "RETURN DISTINCT l ORDER BY l",
           {"json:[\"2020-01-01\"]", "json:[\"2021-01-01\"]"}},
          {"UNWIND [[date('2021-01-01')], [date('2020-01-01')], [date('2021-01-01')]] AS l "
           "RETURN l, count(*) AS c ORDER BY c",
           {"json:[\"2020-01-01\"]", "int:1", "json:[\"2021-01-01\"]", "int:2"}},
          {"UNWIND [[time('10:00+02:00')], [time('09:00Z')]] AS l RETURN l ORDER BY l DESC",
           {"json:[\"09:00Z\"]", "json:[\"10:00+02:00\"]"}},
      });
}

// A field of an aggregate's value is read from that value on the read fast
// path as on the staged script.
TEST(TemporalValues, FieldsOfAggregatedValuesAgreeOnEveryRoute) {
  // There is one :N node, so each aggregate covers a single value and the expected numbers come
  // straight from its properties: max(n.d) is its date, and head(collect(n.dl))[1] is the second
  // date of its list, in 2021.
  expect_on_every_route(
      kNode,
      {
          {"MATCH (n:N) RETURN max(n.d).year, min({a: n.d}).a.month", {"int:1984", "int:10"}},
          {"MATCH (n:N) RETURN collect(n.d)[0].year, collect(n)[0].d.day, head(collect(n.dl))[1].year",
           {"int:1984", "int:11", "int:2021"}},
          // Chains of reads stay small enough to run.
          {"MATCH (n:N) RETURN properties(n).dl[0].year", {"int:2020"}},
          {"MATCH (n:N) WITH {a: {b: [{c: n.dl}]}} AS m RETURN m.a.b[0].c[1].year, tail(m.a.b[0].c)[0].month",
           {"int:2021", "int:1"}},
      });
}

// The cases build on one :T node. The list el mixes a localtime with a date, and each element must
// keep its own type after storage. SET t = {...} replaces all properties, dl and el included, so
// it has to come last.
TEST(TemporalValues, StoredListsOfThemKeepTheirType) {
  expect_on_every_route(
      nullptr,
      {
          {"UNWIND [date('2020-01-01'), date('2021-06-01')] AS d WITH collect(d) AS ds CREATE (:T {dl: ds})",
           {"ok"}},
          {"MATCH (t:T) RETURN t.dl[1].month, t.dl", {"int:6", "json:[\"2020-01-01\",\"2021-06-01\"]"}},
          {"MATCH (t:T) SET t.el = [localtime('10:00')] + t.dl[0]", {"ok"}},
          {"MATCH (t:T) RETURN t.el[0].hour, t.el[1].year", {"int:10", "int:2020"}},
          {"MATCH (t:T) WHERE date('2021-06-01') IN t.dl RETURN count(*)", {"int:1"}},
          {"MATCH (t:T) SET t = {d: date('2020-01-01')} RETURN t.d.year", {"int:2020"}},
      });
}

// A constant argument is checked before the query runs, which adds "Invalid query: " to the
// message and reports the fault even for MATCH (n) on this empty database, where no row would ever
// reach the call. The text from UNWIND is read while the query runs, so its message has no such
// prefix. The extreme dates lie 7304483 days apart, and times 24 that is 175307592 hours.
TEST(TemporalValues, ConstantCallsReportTheFaultOfTheirArguments) {
  expect_on_every_route(
      nullptr,
      {
          {"RETURN date('2020-13-01')", {"error: Invalid query: invalid date() temporal literal '2020-13-01': invalid date"}},
          {"UNWIND ['2020-13-01'] AS s RETURN date(s)",
           {"error: invalid date() temporal literal '2020-13-01': invalid date"}},
          {"RETURN localtime('7:05')",
           {"error: Invalid query: invalid localtime() temporal literal '7:05': invalid time of day: expected "
            "HH[:MM[:SS[.fffffffff]]]"}},
          {"RETURN datetime({year: 2020, timezone: 'Nowhere/Atlantis'})",
           {"error: Invalid query: invalid zone id or local datetime"}},
          {"MATCH (n) RETURN n.d = date('2020-13-01')",
           {"error: Invalid query: invalid date() temporal literal '2020-13-01': invalid date"}},
          {"RETURN duration.between(date('2020-01-01'))",
           {"error: Invalid query: duration between function expects exactly 2 arguments"}},
          // Dates run from -9999 to 9999: the extremes are valid, beyond them is a fault.
          {"RETURN duration.inSeconds(date('-009999-01-01'), date('9999-12-31'))", {"text:PT175307592H"}},
          {"RETURN duration.between(date('-999999999-01-01'), date('+999999999-12-31'))",
           {"error: Invalid query: invalid date() temporal literal '-999999999-01-01': invalid date"}},
      });
}

// A null zone gives null, as the constant call folds (and as every temporal
// function of a null argument does); a zone that is there is read.
TEST(TemporalValues, ClockReadsWithANullZoneAgreeFoldedAndAtRunTime) {
  // The null reaches the functions both as a literal and through UNWIND, to compare the two ways
  // of evaluating. With a real zone the result depends on the clock, so the case asks only that it
  // is not null.
  expect_on_every_route(nullptr, {
                                     {"RETURN date.statement(null), datetime.transaction(null)", {"null", "null"}},
                                     {"UNWIND [null] AS z RETURN date.statement(z), localtime.realtime(z)",
                                      {"null", "null"}},
                                     {"UNWIND ['+01:00'] AS z RETURN date.statement(z) IS NULL", {"bool:false"}},
                                     {"RETURN date(null)", {"null"}},
                                 });
}

}  // namespace
}  // namespace zarn_test
