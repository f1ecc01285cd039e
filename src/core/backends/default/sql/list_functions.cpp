/*
 * Builds the SQL text of Cypher's list functions; nothing is run here, and the returned text is
 * placed in a larger statement. The boolean tests share one CASE frame: bool_list_head opens it,
 * then the caller adds its deciding arm, the undecided arms and the END. split and range walk a
 * recursive table that carries an order number, gather its rows into a JSON array in that order
 * and pass the array to json_value_blob_sql. An operand is pasted again wherever a form names it,
 * so long operands lengthen the text.
 */
#include "core/backends/default/sql/list_functions.h"

#include <fmt/format.h>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/engine/ir/range_size.h"

namespace zarn::sql {

namespace list_functions_detail {

// The shared head of all(), any() and single(): NULL unless x is a JSON array.
std::string bool_list_head(std::string_view xp) {
  // json_valid comes before json_type, which raises an error on malformed text. The CASE is left
  // open for the caller's own arms, ELSE and END.
  return fmt::format(
      "(CASE\n"
      "            WHEN {0} IS NULL THEN NULL\n"
      "            WHEN json_valid({0}) = 0 THEN NULL\n"
      "            WHEN json_type({0}) <> 'array' THEN NULL\n",
      xp);
}

std::string exists_element_sql(std::string_view xp, std::string_view test) {
  return fmt::format("EXISTS (SELECT 1 FROM json_each({}) AS je WHERE {})", xp, test);
}

// Counts by type, not by value: json_each gives true the value 1, which the number 1 has too.
std::string count_true_sql(std::string_view xp) {
  return fmt::format("(SELECT COUNT(*) FROM json_each({}) AS je WHERE je.type = 'true')", xp);
}

// The undecided cases shared by the three: a null or a non-boolean element.
std::string bool_list_undecided(std::string_view xp) {
  // The order in the caller's CASE matters: an arm placed before these wins over a null, one
  // placed after them is reached only when each element is true or false.
  return fmt::format(
      "            WHEN {} THEN NULL\n"
      "            WHEN {} THEN NULL\n",
      exists_element_sql(xp, "je.type = 'null'"),
      exists_element_sql(xp, "je.type NOT IN ('true', 'false', 'null')"));
}

}  // namespace list_functions_detail

using namespace list_functions_detail;

// The path's value is read once, by a function of its own: the entities are
// picked out of the value without building each again in SQL.
std::string json_list_nodes_sql(std::string_view x) { return fmt::format("zarn_cypher_path_nodes({})", x); }

std::string json_list_relationships_sql(std::string_view x) {
  return fmt::format("zarn_cypher_path_relationships({})", x);
}

// Each step cuts one part off the front of rest. With 'a,b' and ',' the walk starts at 'a,b,',
// yields 'a' leaving 'b,', then 'b' leaving nothing, and stops. The separator appended at the
// start gives the last part an end to find. An empty text yields one empty part.
std::string split_text_sql(std::string_view text, std::string_view delimiter) {
  const std::string s = checked_argument_sql(text, "string", "split() first argument");
  const std::string sep = checked_argument_sql(delimiter, "string", "split() delimiter");
  const std::string st = fmt::format("CAST(({}) AS TEXT)", s);
  const std::string sp = fmt::format("CAST(({}) AS TEXT)", sep);
  // The walk cuts bytes: SQLite's length() and substr() of a text stop at
  // its first NUL, those of a blob do not. A UTF-8 separator only matches
  // at character boundaries, so byte cuts are character cuts.
  const std::string spb = fmt::format("CAST({} AS BLOB)", sp);
  // An empty separator is answered before the walk, since cutting zero bytes would leave rest
  // unchanged and the recursion would not end. ord > 0 drops the starting row, whose part is NULL.
  return json_value_blob_sql(fmt::format(
      "(CASE\n"
      "            WHEN ({0}) IS NULL OR ({1}) IS NULL THEN NULL\n"
      "            WHEN {3} = '' THEN json_array({2})\n"
      "            ELSE (\n"
      "              WITH RECURSIVE __split(rest, part, ord) AS (\n"
      "                SELECT CAST(({2} || {3}) AS BLOB) AS rest, NULL AS part, 0 AS ord\n"
      "                UNION ALL\n"
      "                SELECT\n"
      "                  substr(rest, instr(rest, {4}) + length({4})) AS rest,\n"
      "                  CAST(substr(rest, 1, instr(rest, {4}) - 1) AS TEXT) AS part,\n"
      "                  ord + 1 AS ord\n"
      "                FROM __split\n"
      "                WHERE length(rest) > 0\n"
      "              )\n"
      "              SELECT COALESCE(json_group_array(part), json_array())\n"
      "              FROM (SELECT part FROM __split WHERE ord > 0 ORDER BY ord)\n"
      "            )\n"
      "           END)",
      s, sep, st, sp, spb));
}

std::string reverse_sql(std::string_view x) {
  const std::string xp = fmt::format("({})", x);
  // Each element is turned back into JSON text by its type, because json_each gives true and false
  // as 1 and 0 and a text without its quotes. json() then keeps the element from being inserted as
  // a string.
  const std::string reversed_list = fmt::format(
      "(SELECT COALESCE(json_group_array(json(elem_json)), json_array())\n"
      "           FROM (\n"
      "             SELECT\n"
      "               CASE\n"
      "                 WHEN je.type IN ('array', 'object') THEN je.value\n"
      "                 WHEN je.type = 'text' THEN json_quote(je.value)\n"
      "                 WHEN je.type = 'true' THEN 'true'\n"
      "                 WHEN je.type = 'false' THEN 'false'\n"
      "                 WHEN je.type = 'null' THEN 'null'\n"
      "                 ELSE CAST(je.value AS TEXT)\n"
      "               END AS elem_json\n"
      "             FROM json_each({}) AS je\n"
      "             ORDER BY CAST(je.key AS INTEGER) DESC\n"
      "           ))",
      xp);
  // The text reversed by code points: SQLite's own length() and substr()
  // would stop at the first NUL of the text.
  const std::string reversed_text =
      cypher_reverse_sql(fmt::format("CAST(json_extract({}, '$') AS TEXT)", xp));
  // The list arm is tagged, the text arm stays plain text, and a number, boolean or object gives
  // NULL.
  return fmt::format(
      "(CASE\n"
      "            WHEN {0} IS NULL THEN NULL\n"
      "            WHEN json_valid({0}) = 0 THEN NULL\n"
      "            WHEN json_type({0}) = 'array' THEN {1}\n"
      "            WHEN json_type({0}) = 'text' THEN {2}\n"
      "            ELSE NULL\n"
      "           END)",
      xp, json_value_blob_sql(reversed_list), reversed_text);
}

// Expects x to be a JSON array already and makes none of the type tests of reverse_sql. The keys
// are the zero-based positions, so [1,2,3] is read as 2, 1, 0.
std::string json_list_reverse_sql(std::string_view x) {
  return fmt::format(
      "(SELECT COALESCE(json_group_array(value), json_array())\n"
      "           FROM (SELECT value FROM json_each({}) ORDER BY key DESC))",
      x);
}

std::string scalar_range_sql(std::string_view start, std::string_view end, std::string_view step) {
  const std::string s = checked_argument_sql(start, "integer", "range() start argument");
  const std::string e = checked_argument_sql(end, "integer", "range() end argument");
  const std::string p = checked_argument_sql(step, "range step", "range() step argument");
  const std::string qs = quote_ident("__zarn_scalar_range"), qo = quote_ident("__ord"),
                    qe = quote_ident("__end"), qp = quote_ident("__step");
  // The first row exists only if start does not already lie past end in the step's direction;
  // otherwise the array is empty. Step and end travel as columns, so the recursive arm reads them
  // from its row. range(1, 10, 4) gives 1, 5, 9 and stops, as 4 exceeds 10 - 9.
  const std::string range = fmt::format(
      "(WITH RECURSIVE {0}(value, {1}, {2}, {3}) AS (\n"
      "             SELECT {4} AS value, 0 AS {1}, {5} AS {2}, {6} AS {3}\n"
      "             WHERE CASE\n"
      "                     WHEN {6} > 0 THEN {4} <= {5}\n"
      "                     ELSE {4} >= {5}\n"
      "                   END\n"
      "             UNION ALL\n"
      "             SELECT value + {3}, {1} + 1, {2}, {3}\n"
      "             FROM {0}\n"
      "             WHERE {7}\n"
      "           )\n"
      "           SELECT COALESCE(json_group_array(value), json_array())\n"
      "           FROM (SELECT value FROM {0} ORDER BY {1}))",
      qs, qo, qe, qp, s, e, p, progression_continues_sql("value", qp, qe));
  // The whole list is built, so a range past the bound fails before it is.
  return fmt::format(
      "(CASE\n"
      "             WHEN ({0}) IS NULL OR ({1}) IS NULL OR ({2}) IS NULL THEN NULL\n"
      "             WHEN ({1} - {0}) / {2} >= {3} THEN zarn_cypher_type_error({4})\n"
      "             ELSE {5}\n"
      "           END)",
      s, e, p, engine::ir::kMaxRangeElements,
      sql_quote_string(engine::ir::range_too_long_message()), json_value_blob_sql(range));
}

// With step -3 and last 0, a value of 4 goes on because -3 >= 0 - 4, and 1 stops because -3 < 0 -
// 1. `value` is inserted without parentheses after a minus, so it must be a single term such as a
// column name.
std::string progression_continues_sql(std::string_view value, std::string_view step, std::string_view last) {
  return fmt::format("CASE WHEN ({1}) > 0 THEN ({1}) <= ({2}) - {0} ELSE ({1}) >= ({2}) - {0} END", value, step,
                     last);
}

// The false arm precedes the undecided ones, so [null, false] is false while [null, true] is NULL.
// An empty list reaches the ELSE and is true.
std::string bool_list_all_sql(std::string_view x) {
  const std::string xp = fmt::format("({})", x);
  return fmt::format("{}            WHEN {} THEN X'00'\n{}            ELSE X'01'\n           END)",
                     bool_list_head(xp), exists_element_sql(xp, "je.type = 'false'"), bool_list_undecided(xp));
}

// Mirrors all(): [null, true] is true, [null, false] is NULL, and an empty list is false.
std::string bool_list_any_sql(std::string_view x) {
  const std::string xp = fmt::format("({})", x);
  return fmt::format("{}            WHEN {} THEN X'01'\n{}            ELSE X'00'\n           END)",
                     bool_list_head(xp), exists_element_sql(xp, "je.type = 'true'"), bool_list_undecided(xp));
}

// Two trues settle the answer whatever else the list holds, but one true does not while a null
// might be a second. So [true, true, null] is false and [true, null] is NULL, which is why the
// undecided arms stand between the two counts.
std::string bool_list_single_sql(std::string_view x) {
  const std::string xp = fmt::format("({})", x);
  return fmt::format(
      "{0}            WHEN {1} > 1 THEN X'00'\n{2}            WHEN {1} = 1 THEN X'01'\n"
      "            ELSE X'00'\n           END)",
      bool_list_head(xp), count_true_sql(xp), bool_list_undecided(xp));
}

}  // namespace zarn::sql
