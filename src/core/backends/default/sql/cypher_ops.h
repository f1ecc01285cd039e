#pragma once
// Cypher's operators over the SQL texts of their operands. Comparisons follow
// Cypher's typing and three-valued logic, + also concatenates texts and lists,
// arithmetic also applies to temporal values, IN tests list membership. Where
// plain SQL cannot state the rule the text calls a zarn_cypher_* function;
// where it can (text concatenation, numeric addition, string predicates) the
// expression is inline, behind type tests, so SQLite's own operators only see
// the types they handle as Cypher does. Operand texts are inserted unchanged.
//
// The comparisons, IN and the string predicates yield SQL truth (1, 0, NULL);
// wrap them in bool_blob_sql where a Cypher boolean value is needed.

#include <span>
#include <string>
#include <string_view>

namespace zarn::sql {

std::string cypher_eq_sql(std::string_view l, std::string_view r);  // zarn_cypher_eq((<l>), (<r>))
std::string cypher_ne_sql(std::string_view l, std::string_view r);  // zarn_cypher_ne((<l>), (<r>))
// op is "<", "<=", ">" or ">="; any other text fails with an internal error.
std::string cypher_ordered_cmp_sql(std::string_view l, std::string_view op, std::string_view r);
std::string cypher_pow_sql(std::string_view l, std::string_view r);  // zarn_cypher_pow((<l>), (<r>))

// Whether x is a stored date, time, date-time or duration (tags 0x10..0x15).
std::string temporal_operand_test_sql(std::string_view x);
// NULL for a NULL operand; temporal_fn when either operand is temporal; else numeric.
std::string temporal_arith_sql(std::string_view l, std::string_view r, std::string_view temporal_fn,
                               std::string_view numeric);
// zarn_cypher_sub / zarn_cypher_mul((<l>), (<r>)): numbers and temporal
// values; any other operand is a type error rather than SQL's silent 0.
std::string cypher_sub_sql(std::string_view l, std::string_view r);
std::string cypher_mul_sql(std::string_view l, std::string_view r);
// Division always goes through zarn_cypher_div, never SQL's integer-or-NULL "/".
std::string cypher_div_sql(std::string_view l, std::string_view r);
// zarn_cypher_mod((<l>), (<r>)): Cypher's remainder (sign of the dividend, a
// real when either side is real; a zero divisor fails for integers and gives
// NaN for reals), not SQLite's %.
std::string cypher_mod_sql(std::string_view l, std::string_view r);

// l + r: texts concatenate, numbers add, everything else (lists, maps,
// temporal values, a text with a number) goes to zarn_cypher_plus.
std::string cypher_plus_sql(std::string_view l, std::string_view r);
// x1 + ... + xn from a flattened chain: "NULL" for none, "(<x1>)" for one,
// cypher_plus_sql for two, else one CASE with an all-text and an all-number
// fast path and zarn_cypher_plus_chain calls as the fallback.
std::string cypher_plus_chain_sql(std::span<const std::string> operands);

// x IN list: 1 when an element equals x, NULL when none does but a
// comparison is undecided (a null x or element), else 0 (a null x in an
// empty list too); NULL when the list is NULL or not a list. One call of
// zarn_cypher_in_list, which indexes a list the next rows test again.
std::string cypher_in_list_sql(std::string_view x, std::string_view list);
// x IN a list literal, one comparison per element: the same truth, without
// building the list (an entity element would be built whole to compare ids).
std::string cypher_in_values_sql(std::string_view x, std::span<const std::string> elements);

enum class StringPredicate { StartsWith = 0, EndsWith = 1, Contains = 2 };
// 1 or 0 when both operands are text, else NULL.
std::string cypher_string_pred_sql(std::string_view l, std::string_view r, StringPredicate kind);
// The test alone, for two texts: it compares their UTF-8 bytes, since
// SQLite's length(), substr(), instr() and LIKE stop at a NUL character.
std::string text_match_sql(std::string_view l, std::string_view r, StringPredicate kind);

// The remaining two-operand operators: "(<l> || <r>)" and Cypher's
// three-valued AND, OR and XOR over stored booleans (they yield stored
// booleans, not SQL truth).
std::string cypher_concat_sql(std::string_view l, std::string_view r);
std::string cypher_bool_and_sql(std::string_view l, std::string_view r);
std::string cypher_bool_or_sql(std::string_view l, std::string_view r);
std::string cypher_bool_xor_sql(std::string_view l, std::string_view r);

}  // namespace zarn::sql
