/*
 * Builds SQL expression text for Cypher operators out of operand texts. Many builders only emit
 * one function call; addition, division and the string predicates use a CASE whose earlier arms
 * settle NULLs and types, so the order of the arms matters. An operand's text may be written
 * several times in one expression, so it has to give the same value each time it is evaluated in a
 * row.
 */
#include "core/backends/default/sql/cypher_ops.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/tagged_values.h"
#include "types/runtime_values.h"
#include "types/temporal/temporal_text.h"

namespace zarn::sql {

namespace {

// Above this many operands the fallback call is split, keeping every call far
// below SQLite's argument limit.
constexpr std::size_t kMaxPlusChainArgs = 100;

// Each operand gets its own parentheses, so a bare SELECT passed as an operand is read as a scalar
// subquery.
std::string call2_sql(std::string_view function, std::string_view l, std::string_view r) {
  return fmt::format("{}(({}), ({}))", function, l, r);
}

template <class Piece>
std::string join_operands(std::span<const std::string> operands, std::string_view separator, Piece piece) {
  std::string out;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i) out.append(separator);
    out.append(piece(operands[i]));
  }
  return out;
}

// zarn_cypher_plus_chain folds left, so a long chain is the call over its
// first kMaxPlusChainArgs operands, taken as the first operand of a call over
// the next ones, and so on: each operand is written once.
std::string plus_chain_call_sql(std::span<const std::string> operands) {
  // The explicit reference return type avoids a copy of each operand; without it the lambda would
  // return by value.
  const auto verbatim = [](const std::string& x) -> const std::string& { return x; };
  std::size_t taken = std::min(operands.size(), kMaxPlusChainArgs);
  std::string call =
      fmt::format("zarn_cypher_plus_chain({})", join_operands(operands.first(taken), ", ", verbatim));
  while (taken < operands.size()) {
    // The call built so far takes one argument place, so later rounds add at most 99 operands: 250
    // operands are taken as 100, 99 and 51.
    const std::size_t next = std::min(operands.size() - taken, kMaxPlusChainArgs - 1);
    call = fmt::format("zarn_cypher_plus_chain({}, {})", call,
                       join_operands(operands.subspan(taken, next), ", ", verbatim));
    taken += next;
  }
  return call;
}

// SQLite's + turns an integer sum beyond 64 bits into a float, so it adds
// only numbers of which no two integers meet: of two operands either may be
// an integer; in a longer chain the first, the others being reals. Every
// other sum goes to the checked functions.
std::string plain_numeric_sum_sql(std::span<const std::string> operands) {
  const auto number = [](const std::string& x) { return fmt::format("typeof({}) IN ('integer','real')", x); };
  const auto real = [](const std::string& x) { return fmt::format("typeof({}) = 'real'", x); };
  // With two operands only integer + integer is turned away: 1 + 2.5 passes the test, 1 + 2 does
  // not.
  if (operands.size() == 2) {
    return fmt::format("{} AND {} AND ({} OR {})", number(operands[0]), number(operands[1]), real(operands[0]),
                       real(operands[1]));
  }
  // SQL adds from left to right, so with 1 + 2.0 + 3.0 the running sum is real from the first step
  // on. 1.0 + 2 + 3 fails this test and takes the fallback.
  return fmt::format("{} AND {}", number(operands[0]), join_operands(operands.subspan(1), " AND ", real));
}

}  // namespace

std::string cypher_eq_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_eq", l, r);
}

std::string cypher_ne_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_ne", l, r);
}

std::string cypher_ordered_cmp_sql(std::string_view l, std::string_view op, std::string_view r) {
  if (op == "<") return call2_sql("zarn_cypher_lt", l, r);
  if (op == "<=") return call2_sql("zarn_cypher_lte", l, r);
  if (op == ">") return call2_sql("zarn_cypher_gt", l, r);
  if (op == ">=") return call2_sql("zarn_cypher_gte", l, r);
  // Nothing is returned after this call, so it is relied on not to come back.
  fail_expectation(fmt::format("unsupported Cypher ordered comparison operator: {}", op));
}

std::string cypher_pow_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_pow", l, r);
}

// Compares the first byte of a blob with every tag from kDateTag to kDurationTag, so any tag value
// inside that range counts as temporal. A NULL x gives 0 rather than NULL, because typeof() then
// yields 'null'.
std::string temporal_operand_test_sql(std::string_view x) {
  std::string tags;
  for (std::uint8_t tag = types::kDateTag; tag <= types::kDurationTag; ++tag) {
    if (!tags.empty()) tags.append(", ");
    tags.append(tag_byte_literal(tag));
  }
  return fmt::format("typeof({0}) = 'blob' AND substr(({0}), 1, 1) IN ({1})", x, tags);
}

// The NULL arm comes first, so neither the temporal function nor the numeric expression is
// evaluated for a NULL operand. CASE evaluates only the arm it picks, so `numeric` may be an
// expression that fails on temporal values.
std::string temporal_arith_sql(std::string_view l, std::string_view r, std::string_view temporal_fn,
                               std::string_view numeric) {
  return fmt::format(
      "(CASE\n"
      "            WHEN ({0}) IS NULL OR ({1}) IS NULL THEN NULL\n"
      "            WHEN ({2}) OR ({3})\n"
      "                THEN {4}\n"
      "            ELSE {5}\n"
      "           END)",
      l, r, temporal_operand_test_sql(l), temporal_operand_test_sql(r), call2_sql(temporal_fn, l, r),
      numeric);
}

std::string cypher_sub_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_sub", l, r);
}

std::string cypher_mul_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_mul", l, r);
}

// Unlike subtraction and multiplication, which send all operands to one function, division picks
// between two: a temporal value on either side leads to zarn_cypher_temporal_div, any other pair
// to zarn_cypher_div.
std::string cypher_div_sql(std::string_view l, std::string_view r) {
  return temporal_arith_sql(l, r, "zarn_cypher_temporal_div", call2_sql("zarn_cypher_div", l, r));
}

std::string cypher_mod_sql(std::string_view l, std::string_view r) {
  return call2_sql("zarn_cypher_mod", l, r);
}

// The arms go from cheap to general. 'a' + 'b' is joined by ||, 1 + 2.5 is added by SQLite, while
// 1 + 2 and 'a' + 1 both reach zarn_cypher_plus, the first because an integer sum could leave 64
// bits.
std::string cypher_plus_sql(std::string_view l, std::string_view r) {
  const std::string operands[] = {std::string(l), std::string(r)};
  return fmt::format(
      "(CASE\n"
      "            WHEN ({0}) IS NULL OR ({1}) IS NULL THEN NULL\n"
      "            WHEN typeof({0}) = 'text' AND typeof({1}) = 'text'\n"
      "                THEN (({0}) || ({1}))\n"
      "            WHEN {2}\n"
      "                THEN (({0}) + ({1}))\n"
      "            ELSE zarn_cypher_plus({0}, {1})\n"
      "        END)",
      l, r, plain_numeric_sum_sql(operands));
}

// The short chains have to leave first, since plain_numeric_sum_sql reads operands[0]. For three
// or more, one NULL operand makes the whole sum NULL, and a fast path is taken only if every
// operand fits it: 'a' + 'b' + 'c' is joined inline, while 'a' + 1 + 'b' goes to the chain
// function.
std::string cypher_plus_chain_sql(std::span<const std::string> operands) {
  if (operands.empty()) return "NULL";
  if (operands.size() == 1) return fmt::format("({})", operands[0]);
  if (operands.size() == 2) return cypher_plus_sql(operands[0], operands[1]);
  const auto parenthesised = [](const std::string& x) { return fmt::format("({})", x); };
  return fmt::format(
      "(CASE WHEN {} THEN NULL WHEN {} THEN ({}) WHEN {} THEN ({}) ELSE {} END)",
      join_operands(operands, " OR ", [](const std::string& x) { return fmt::format("({}) IS NULL", x); }),
      join_operands(operands, " AND ",
                    [](const std::string& x) { return fmt::format("typeof({}) = 'text'", x); }),
      join_operands(operands, " || ", parenthesised), plain_numeric_sum_sql(operands),
      join_operands(operands, " + ", parenthesised), plus_chain_call_sql(operands));
}

std::string cypher_in_list_sql(std::string_view x, std::string_view list) {
  return call2_sql("zarn_cypher_in_list", x, list);
}

// The operand x is written once per element. For x = 2 and the elements 1 and 2 the comparisons
// give 1 IN (0, 1), which is 1. With no elements the text is (1 IN ()), which SQLite accepts and
// evaluates to 0, even for a NULL x.
std::string cypher_in_values_sql(std::string_view x, std::span<const std::string> elements) {
  // SQL's IN over the comparisons is Cypher's: 1 when one holds, NULL when
  // none holds and one is undecided, else 0.
  return fmt::format("(1 IN ({}))", join_operands(elements, ", ", [x](const std::string& element) {
                       return cypher_eq_sql(x, element);
                     }));
}

std::string text_match_sql(std::string_view l, std::string_view r, StringPredicate kind) {
  // On a blob, length(), substr() and instr() count bytes, so all lengths and positions below are
  // in the same unit.
  const std::string lb = fmt::format("CAST(({}) AS BLOB)", l);
  const std::string rb = fmt::format("CAST(({}) AS BLOB)", r);
  // substr() of an empty blob is NULL, so an empty prefix or suffix is tested
  // apart: every text starts and ends with ''.
  switch (kind) {
    case StringPredicate::StartsWith:
      return fmt::format("(length({1}) = 0 OR substr({0}, 1, length({1})) = {1})", lb, rb);
    // The length test keeps the start position at 1 or above, where substr() counts from the
    // front. For 'graph' and 'ph' the start is 5 - 2 + 1 = 4. AND binds tighter than OR, so an
    // empty suffix passes by the first test alone.
    case StringPredicate::EndsWith:
      return fmt::format(
          "(length({1}) = 0 OR length({1}) <= length({0}) AND substr({0}, length({0}) - length({1}) + 1) = {1})", lb,
          rb);
    // instr() gives a position counted from 1, or 0 when nothing is found; an empty pattern is
    // found at 1 and needs no test of its own.
    case StringPredicate::Contains: return fmt::format("instr({}, {}) > 0", lb, rb);
  }
  fail_expectation("unknown string predicate");
}

// Operands are not converted to text: 5 STARTS WITH '5' is NULL. The first two arms make sure that
// text_match_sql decides only between two texts.
std::string cypher_string_pred_sql(std::string_view l, std::string_view r, StringPredicate kind) {
  const std::string lp = fmt::format("({})", l);
  const std::string rp = fmt::format("({})", r);
  return fmt::format(
      "(CASE\n"
      "            WHEN {0} IS NULL OR {1} IS NULL THEN NULL\n"
      "            WHEN typeof({0}) <> 'text' OR typeof({1}) <> 'text' THEN NULL\n"
      "            WHEN {2} THEN 1\n"
      "            ELSE 0\n"
      "           END)",
      lp, rp, text_match_sql(l, r, kind));
}

// The operands are not parenthesised here and || binds tighter than SQLite's other binary
// operators, so a compound operand has to arrive in its own parentheses.
std::string cypher_concat_sql(std::string_view l, std::string_view r) {
  return fmt::format("({} || {})", l, r);
}

std::string cypher_bool_and_sql(std::string_view l, std::string_view r) {
  return fmt::format("zarn_cypher_bool_and({}, {})", l, r);
}

std::string cypher_bool_or_sql(std::string_view l, std::string_view r) {
  return fmt::format("zarn_cypher_bool_or({}, {})", l, r);
}

std::string cypher_bool_xor_sql(std::string_view l, std::string_view r) {
  return fmt::format("zarn_cypher_bool_xor({}, {})", l, r);
}

}  // namespace zarn::sql
