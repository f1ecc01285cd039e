// Temporal calls with literal arguments folded to constants while lowering.
#include "core/engine/ir/fold_temporal.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/temporal_call_trees.h"
#include "types/temporal/temporal_convert.h"
#include "types/temporal/temporal_text.h"

namespace zarn::engine::ir {
namespace {

using namespace zarn::trees;

// "not foldable", "null", the canonical text of the folded value, or
// "error: " and the message.
std::string fold(const ql::Expression& expr) {
  std::optional<IRExpr> folded;
  try {
    folded = fold_temporal_call(expr, fold_test_literal);
  } catch (const EngineError& e) {
    // Checked here for every case that throws. EXPECT does not stop the helper, so the message is
    // still returned and compared.
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return "error: " + e.message();
  }
  if (!folded) return "not foldable";
  const auto* constant = folded->get_if<IRExpr::PropertyConst>();
  // Folding must end in a PropertyConst; any other IR node gets a text that no case expects.
  if (constant == nullptr) return "not a constant";
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        // monostate is the null alternative. It is tested first so that a folded null reads "null"
        // and is not mixed up with "not foldable", where no value was produced at all.
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (types::TemporalValueType<T>) {
          return types::format_temporal(types::TemporalValue(value));
        } else {
          return "not temporal";
        }
      },
      constant->value.data);
}

// The message the run-time evaluation of date(text) gives.
std::string date_literal_error(std::string_view text) {
  // Asks the run-time converter itself for the message, so the expected texts follow its wording
  // and the cases compare folding with run time, not with a copied string.
  try {
    types::temporal_from_string(types::TemporalKind::Date, text);
  } catch (const EngineError& e) {
    return "error: " + e.message();
  }
  return "no error";
}

// Builds the call expression date('...'), not a date value, so it can be nested as an argument of
// other calls.
ql::Expression date(std::string text) { return call("date", {str(std::move(text))}); }

// Arguments are folded from the inside out: month 2 + 1 gives March, and a map with a date as its
// base replaces only the day, 05-17 becoming 05-01. Units carry over: 1.5 days is P1DT12H, 1
// second plus 1,000,000,000 nanoseconds is second 2, and 1500 milliseconds is 1.5 seconds. From
// 2020-01-01 to 2021-03-15 is one year, two months and 14 days.
TEST(FoldTemporalCall, LiteralArgumentsFoldToTheirValue) {
  const std::pair<ql::Expression, std::string_view> cases[] = {
      {date("2020-01-01"), "2020-01-01"},
      {call("date", {map({{"year", integer(2020)}, {"month", plus(integer(2), integer(1))}})}), "2020-03-01"},
      {call("date", {map({{"date", date("2020-05-17")}, {"day", integer(1)}})}), "2020-05-01"},
      {call("date", {call("datetime", {str("2020-05-17T10:00Z")})}), "2020-05-17"},
      {call("time", {call("localtime", {str("10:00")})}), "10:00Z"},
      {call("localdatetime", {map({{"year", integer(2020)}, {"minute", integer(5)}})}), "2020-01-01T00:05"},
      {call("duration", {map({{"days", lit(ql::PrimV(1.5))}})}), "P1DT12H"},
      {call("duration.between", {date("2020-01-01"), date("2021-03-15")}), "P1Y2M14D"},
      {call("duration.inMonths", {date("2020-01-31"), date("2020-02-29")}), "P1M"},
      {call("datetime.fromepoch", {integer(1), integer(1'000'000'000)}), "1970-01-01T00:00:02Z"},
      {call("datetime.fromepochmillis", {integer(1500)}), "1970-01-01T00:00:01.5Z"},
      // A null argument gives null wherever one argument is a valid call.
      {call("date", {null_lit()}), "null"},
      {call("duration", {null_lit()}), "null"},
      {call("date.statement", {null_lit()}), "null"},
      {call("datetime.fromepochmillis", {null_lit()}), "null"},
      {call("duration.between", {date("2020-01-01"), null_lit()}), "null"},
      // As at run time, a null operand wins over an operand of the wrong type.
      {call("duration.between", {call("duration", {str("P1D")}), null_lit()}), "null"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(fold(expr), expected) << expected;
}

// One argument that is not a literal, at any position or inside a map, keeps the whole call
// unfolded. So do calls that read the clock, even with a literal time zone, and calls whose name
// differs in case or that carry DISTINCT. Unfolded is not an error: the result is empty and
// nothing is thrown.
TEST(FoldTemporalCall, LeavesCallsWithRunTimeArgumentsToLowering) {
  const ql::Expression cases[] = {
      call("date", {var("x")}),
      call("date", {map({{"year", integer(2020)}, {"month", var("m")}})}),
      call("duration.between", {date("2020-01-01"), var("d")}),
      call("duration.between", {var("d"), date("2020-01-01")}),
      call("datetime.fromepoch", {integer(1), str("x")}),
      call("date", {}),  // clocks are read at run time
      call("date", {map({{"timezone", str("Europe/Paris")}})}),
      call("date.statement", {str("Europe/Paris")}),
      call("date.truncate", {str("month"), date("2020-01-15"), map({})}),
      call("DATE", {str("2020-01-01")}),
      distinct_call("date", {str("2020-01-01")}),
      var("date"),
  };
  // The index is printed because all cases share one expected text, which would not tell which of
  // them failed.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(fold(cases[i]), "not foldable") << i;
}

// A literal call that fails must raise the error now and not be reported as "not foldable". A null
// operand does not hide a bad one: between(null, date('12345-01-01')) still gives the date's
// error, as the operands are folded before null is considered. A wrong number of arguments is an
// error too, even where the one argument given is null.
TEST(FoldTemporalCall, FailsAsTheRunTimeEvaluationFails) {
  const std::pair<ql::Expression, std::string> cases[] = {
      // The ISO parser refuses the year, at run time and here.
      {call("duration.inMonths", {date("12345-01-01"), date("12345-02-01")}), date_literal_error("12345-01-01")},
      {call("duration.between", {null_lit(), date("12345-01-01")}), date_literal_error("12345-01-01")},
      {call("date", {map({{"date", date("2020-02-30")}, {"day", integer(1)}})}), date_literal_error("2020-02-30")},
      {call("datetime", {map({{"year", integer(2020)}, {"timezone", str("Nowhere/Atlantis")}})}),
       "error: invalid zone id or local datetime"},
      {call("time", {map({{"hour", integer(12)}, {"timezone", str("Europe/Paris")}})}),
       "error: offset must be Z, ±HH, ±HHMM, ±HH:MM, ±HHMMSS or ±HH:MM:SS"},
      {call("date", {map({{"month", integer(2)}})}), "error: temporal constructor missing required field 'year'"},
      {call("datetime", {date("2020-01-01")}),
       "error: datetime() argument must be a string, localdatetime, or datetime"},
      {call("duration.between", {date("2020-01-01"), call("duration", {str("P1D")})}),
       "error: duration between arguments must be temporal values"},
      {call("datetime.fromepoch", {integer(0), integer(-1)}),
       "error: datetime.fromepoch() nanoseconds out of range"},
      // Argument counts.
      {call("duration.between", {date("2020-01-01")}), "error: duration between function expects exactly 2 arguments"},
      {call("datetime.fromepoch", {null_lit()}), "error: datetime.fromepoch() expects seconds and nanoseconds"},
      {call("datetime.fromepochmillis", {}), "error: datetime.fromepochmillis() expects milliseconds"},
      {call("date", {str("a"), str("b")}), "error: date() temporal constructor expects exactly 1 argument"},
      {call("duration", {}), "error: duration() temporal constructor expects exactly 1 argument"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(fold(expr), expected);
  // Shows that the expected text above is a real parser message and not the helper's "no error"
  // fallback.
  EXPECT_NE(date_literal_error("12345-01-01"), "no error");
}

TEST(FoldTemporalCall, BoundsTheNestingOfFoldedCalls) {
  // The count includes the innermost call, so the loop starts at 1: nested(1) is
  // date('2020-01-01') and nested(3) wraps it twice.
  const auto nested = [](std::size_t levels) {
    ql::Expression expr = date("2020-01-01");
    for (std::size_t i = 1; i < levels; ++i) {
      std::vector<ql::Expression> args;
      // The vector is filled by push_back so that the expression can be moved in; a braced list
      // would copy it at each level.
      args.push_back(std::move(expr));
      expr = call("date", std::move(args));
    }
    return expr;
  };
  // Both sides of the limit are tested: kMaxIrDepth nested calls still fold, and one more gives
  // the depth error.
  EXPECT_EQ(fold(nested(kMaxIrDepth)), "2020-01-01");
  EXPECT_EQ(fold(nested(kMaxIrDepth + 1)), "error: " + ir_depth_message());
}

}  // namespace
}  // namespace zarn::engine::ir
