// Temporal calls lowered to the constructors their SQL functions evaluate.
#include "core/engine/ir/lower_temporal.h"

#include <gtest/gtest.h>

#include "base/engine_error.h"
#include "core/engine/ir/ir_debug.h"
#include "core/engine/ir/temporal_call_trees.h"

namespace zarn::engine::ir {
namespace {

using namespace zarn::trees;

// Lowers literals and variables; the variable "bad" fails, so that a test
// sees whether an argument was lowered.
IRExpr lower_test_arg(const ql::Expression& expr) {
  // Literals become constants. A map or a call is neither a literal nor a variable and fails below
  // just as "bad" does, so such arguments must be taken apart before they get here.
  if (const auto* literal = std::get_if<ql::PrimV>(&expr.node)) return IRExpr::Const{*literal};
  const auto* variable = std::get_if<ql::VarE>(&expr.node);
  // The null test comes first, since the name can be read only from a variable.
  if (variable == nullptr || variable->name == "bad") throw invalid_query("cannot lower argument");
  return IRExpr::Var{variable->name};
}

// An empty result means the expression is not a temporal call; a temporal call with wrong
// arguments throws instead.
std::optional<IRTemporalConstructor> lower(const ql::Expression& expr) {
  return lower_temporal_call(expr, lower_test_arg);
}

// Returns the message of the failure. "no error" covers both a built constructor and an empty
// result, so this helper cannot tell those two apart.
std::string lowering_error(const ql::Expression& expr) {
  try {
    lower(expr);
  } catch (const EngineError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::InvalidQuery);
    return e.message();
  }
  return "no error";
}

// Every form is given by hand-built trees, so the lowering is tested without the parser.
TEST(LowerTemporalCall, BuildsTheConstructorOfEachForm) {
  // With no arguments the call means the current time, by the transaction clock unless the name's
  // suffix picks another. The single argument of date(x) is a value, but that of time.statement(z)
  // is a timezone. A map with only a timezone key also means the current time, in that zone; once
  // year is added, the whole map, timezone included, is kept as fields.
  const std::pair<ql::Expression, std::string_view> cases[] = {
      {call("date", {var("x")}), R"(IRTemporalConstructorT { kind: Date, args: Single(Var("x")) })"},
      {call("date", {}), "IRTemporalConstructorT { kind: Date, args: Current { clock: Transaction, timezone: None } }"},
      {call("date.transaction", {}),
       "IRTemporalConstructorT { kind: Date, args: Current { clock: Transaction, timezone: None } }"},
      {call("date.statement", {}),
       "IRTemporalConstructorT { kind: Date, args: Current { clock: Statement, timezone: None } }"},
      {call("localdatetime.realtime", {}),
       "IRTemporalConstructorT { kind: LocalDateTime, args: Current { clock: Realtime, timezone: None } }"},
      {call("time.statement", {var("z")}),
       R"(IRTemporalConstructorT { kind: Time, args: Current { clock: Statement, timezone: Some(Var("z")) } })"},
      {call("datetime", {map({{"timezone", str("Europe/Paris")}})}),
       R"(IRTemporalConstructorT { kind: DateTime, args: Current { clock: Transaction, timezone: Some(Const(StringV("Europe/Paris"))) } })"},
      {call("datetime", {map({{"timezone", str("Europe/Paris")}, {"year", integer(2020)}})}),
       R"(IRTemporalConstructorT { kind: DateTime, args: Map([("timezone", Const(StringV("Europe/Paris"))), ("year", Const(IntV(2020)))]) })"},
      // A map of one other key, duplicates kept as written.
      {call("duration", {map({{"days", var("d")}, {"days", integer(1)}})}),
       R"(IRTemporalConstructorT { kind: Duration, args: Map([("days", Var("d")), ("days", Const(IntV(1)))]) })"},
      {call("datetime.truncate", {str("week"), var("d"), map({{"dayOfWeek", integer(2)}})}),
       R"(IRTemporalConstructorT { kind: DateTime, args: Truncate { unit: Const(StringV("week")), input: Var("d"), fields: [("dayOfWeek", Const(IntV(2)))] } })"},
      {call("duration.inDays", {var("a"), var("b")}),
       R"(IRTemporalConstructorT { kind: Duration, args: DurationBetween { unit: Days, lhs: Var("a"), rhs: Var("b") } })"},
      {call("datetime.fromepoch", {integer(1), str("x")}),
       R"(IRTemporalConstructorT { kind: DateTimeFromEpoch, args: Epoch { seconds: Const(IntV(1)), nanoseconds: Const(StringV("x")) } })"},
      {call("datetime.fromepochmillis", {var("ms")}),
       R"(IRTemporalConstructorT { kind: DateTimeFromEpochMillis, args: EpochMillis(Var("ms")) })"},
  };
  for (const auto& [expr, expected] : cases) {
    const auto constructor = lower(expr);
    // ASSERT stops the test on an empty result, which would otherwise be dereferenced on the next
    // line.
    ASSERT_TRUE(constructor.has_value()) << expected;
    EXPECT_EQ(debug_text(*constructor), expected);
  }
}

// These must come back empty rather than throw, so that the caller can still lower them as
// ordinary expressions.
TEST(LowerTemporalCall, LeavesOtherExpressionsToOrdinaryLowering) {
  // The whole name has to match, so date.truncated is not taken for date.truncate. duration has no
  // clock variants, a DISTINCT call is left alone, and a variable named date is no call.
  const ql::Expression cases[] = {
      call("DATE", {str("2020-01-01")}),  // names are case-sensitive
      call("Date.Transaction", {}),
      call("duration.statement", {}),
      call("date.truncated", {str("day"), var("d"), map({})}),
      call("toUpper", {var("x")}),
      distinct_call("date", {var("x")}),
      var("date"),
  };
  // The index is printed on failure to show which row was wrongly taken for a temporal call.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(lower(cases[i]).has_value()) << i;
}

// The variable "bad" makes the order visible: if an argument were lowered before the count was
// checked, the message would be "cannot lower argument" instead of the one about the count.
TEST(LowerTemporalCall, ChecksArgumentCountsBeforeLoweringArguments) {
  // The fields of a truncate must be written as a map: the variable m as third argument is refused
  // even though it could hold one. The last two rows have correct counts, so there the arguments
  // do get lowered and "bad" fails, also inside a map.
  const std::pair<ql::Expression, std::string_view> cases[] = {
      {call("date.truncate", {str("month"), var("bad")}),
       "date.truncate() temporal truncate expects unit, input, and fields map"},
      {call("date.truncate", {str("month"), var("bad"), var("m")}),
       "date.truncate() temporal truncate third argument must be a map"},
      {call("duration", {}), "duration() temporal constructor expects exactly 1 argument"},
      {call("date", {var("bad"), var("bad")}), "date() temporal constructor expects exactly 1 argument"},
      {call("datetime.fromepoch", {var("bad")}), "datetime.fromepoch() expects seconds and nanoseconds"},
      {call("datetime.fromepochmillis", {}), "datetime.fromepochmillis() expects milliseconds"},
      {call("date.realtime", {var("bad"), var("bad")}),
       "date.realtime() current temporal constructor expects 0 or 1 arguments"},
      {call("duration.between", {var("bad")}), "duration.between() expects exactly 2 arguments"},
      // The argument lowerer's own failure passes through unchanged.
      {call("duration.between", {var("a"), var("bad")}), "cannot lower argument"},
      {call("localtime", {map({{"hour", var("bad")}})}), "cannot lower argument"},
  };
  for (const auto& [expr, expected] : cases) EXPECT_EQ(lowering_error(expr), expected);
}

// Folding comes first: a constant call never reaches the lowering, and
// folding's own argument checks win.
TEST(LowerTemporalExpr, FoldsBeforeItLowers) {
  // The two callbacks serve the two stages: fold_test_literal is for folding, lower_test_arg for
  // the arguments of calls that are not folded.
  const auto lower_expr = [](const ql::Expression& expr) {
    return lower_temporal_expr(expr, fold_test_literal, lower_test_arg);
  };
  const auto folded = lower_expr(call("date", {str("2020-01-01")}));
  ASSERT_TRUE(folded.has_value());
  // A PropertyConst holding the date shows that the call was evaluated and no constructor is left
  // for run time.
  EXPECT_EQ(debug_text(*folded), "PropertyConst(Date(DateValue { year: 2020, month: 1, day: 1 }))");

  // The variable x has no value yet, so folding does not apply and the call is lowered to a
  // constructor, wrapped here as an IR expression.
  const auto lowered = lower_expr(call("date", {var("x")}));
  ASSERT_TRUE(lowered.has_value());
  EXPECT_EQ(debug_text(*lowered),
            R"(TemporalConstructor(IRTemporalConstructorT { kind: Date, args: Single(Var("x")) }))");

  // Neither stage takes toUpper, so the result is empty even though the argument is a literal.
  EXPECT_FALSE(lower_expr(call("toUpper", {str("a")})).has_value());
  try {
    lower_expr(call("duration.between", {var("a")}));
    ADD_FAILURE() << "no error";
  } catch (const EngineError& e) {
    // The wording shows which stage failed: lower_temporal_call would have said
    // "duration.between() expects exactly 2 arguments".
    EXPECT_EQ(e.message(), "duration between function expects exactly 2 arguments");
  }
}

}  // namespace
}  // namespace zarn::engine::ir
