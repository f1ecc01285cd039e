/*
 * Turns constant UNWIND operands into SQL. A whole list becomes a row source with the columns
 * "__ord" and value: a recursive progression for ranges and evenly spaced integers, one row per
 * element for other lists, and a source without rows for NULL or an empty list. Single elements
 * become SQL literals, where nested lists and maps are first written as JSON text by a recursive
 * walk. An operand that is not constant in a supported form gives an empty result, which leaves
 * the choice of another way to the caller.
 */
#include "core/backends/default/staged/stage3/unwind_literals.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/backends/default/sql/list_functions.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/engine/ir/constant_args.h"
#include "core/engine/ir/range_size.h"
#include "types/float_text.h"
#include "types/json_string.h"
#include "types/sql_literal.h"
#include "types/value_text.h"

namespace zarn::staged {

namespace unwind_literals_detail {

using engine::ir::ResolvedIRExpr;

// JSON has no spelling for NaN or infinity, so they are refused. This affects only floats inside
// JSON text; a float that is itself an element of the unwound list goes through const_literal_sql
// and does not come here.
std::string finite_json_number(double value) {
  if (!std::isfinite(value)) throw stage3_shape_error("non-finite float literal");
  return types::float_sql_literal(value);
}

template <class T, class Element>
std::string json_array_of(const std::vector<T>& items, Element&& element) {
  std::string text = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ",";
    text += element(items[i]);
  }
  return text + "]";
}

std::string prim_json_text(const ql::PrimV& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The types are compared exactly, so a bool is not taken for an integer. The last branch
        // takes NULL and would also take any alternative added to PrimV later, writing it as null.
        if constexpr (std::is_same_v<T, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<T, double>) {
          return finite_json_number(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return json_escape_text(v);
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
          return json_array_of(v, [](bool b) { return std::string(b ? "true" : "false"); });
        } else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>) {
          return json_array_of(v, [](std::int64_t i) { return std::to_string(i); });
        } else if constexpr (std::is_same_v<T, std::vector<double>>) {
          return json_array_of(v, [](double d) { return finite_json_number(d); });
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          return json_array_of(v, [](const std::string& s) { return json_escape_text(s); });
        } else {
          return "null";
        }
      },
      value);
}

std::string const_literal_sql(const ql::PrimV& value) {
  return types::const_sql_literal(engine::ir::prim_to_property_value(value)).text;
}

// One element of a typed constant list as its own constant.
std::vector<ql::PrimV> typed_list_elements(const ql::PrimV& value) {
  std::vector<ql::PrimV> out;
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::vector<bool>> || std::is_same_v<T, std::vector<std::int64_t>> ||
                      std::is_same_v<T, std::vector<double>> || std::is_same_v<T, std::vector<std::string>>) {
          // The explicit value_type makes a plain bool of a vector<bool> element, which may be a
          // proxy object, so that the variant picks its bool alternative. A constant that is not a
          // list adds nothing.
          for (const auto& element : v) out.emplace_back(typename T::value_type(element));
        }
      },
      value);
  return out;
}

// Depends on the order of PrimV's alternatives: the typed lists must start at index 5, after all
// scalar ones. Reordering the variant would break this test without a compile error.
bool is_typed_list(const ql::PrimV& value) { return value.index() >= 5; }

// "(\n" + the CTE of the progression first, first + step, ... up to last + "\n)".
// The values first, first + step, ... up to last; with `first_rows` the
// recursion stops after that many.
std::string progression_sql(std::int64_t first, std::int64_t step, std::int64_t last,
                            std::optional<std::uint64_t> first_rows = std::nullopt) {
  // With first 1, step 3 and last 10 the rows are (0, 1), (1, 4), (2, 7) and (3, 10). The caller
  // must pass a non-zero step and a last value that the steps hit exactly.
  const std::string d = std::to_string(step);
  const std::string l = std::to_string(last);
  // The LIMIT stands inside the recursive CTE, where SQLite stops the recursion itself once that
  // many rows exist, the first row included.
  const std::string limit = first_rows ? "\nLIMIT " + std::to_string(*first_rows) : "";
  return "(\nWITH RECURSIVE \"__range\"(\"__ord\", value) AS (\nSELECT 0, " + std::to_string(first) +
         "\nUNION ALL\nSELECT \"__ord\" + 1, value + (" + d + ")\nFROM \"__range\"\nWHERE " +
         sql::progression_continues_sql("value", d, l) + limit +
         "\n)\nSELECT \"__ord\", value FROM \"__range\"\n)";
}

// Keeps the two column names while WHERE 0 removes the row, so it can stand wherever another
// source would.
constexpr std::string_view kNoRows = "(SELECT NULL AS \"__ord\", NULL AS value WHERE 0)";

// The integers as a progression with a non-zero step, when they are one.
std::optional<std::string> progression_of(const std::vector<std::int64_t>& values) {
  // A single value has no step, so it is left to union_rows_sql.
  if (values.size() < 2) return std::nullopt;
  // The difference of two 64-bit integers may not fit in 64 bits, as with INT64_MAX and -1, so it
  // is taken in 128 bits and range-checked before it is narrowed. Equal neighbours such as [5, 5]
  // give step 0, which would never advance, and are refused.
  const __int128 step = static_cast<__int128>(values[1]) - values[0];
  if (step == 0 || step > INT64_MAX || step < INT64_MIN) return std::nullopt;
  // [10, 7, 4] passes with step -3, while [1, 2, 4] fails at the last pair, whose difference is 2
  // and not 1.
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (static_cast<__int128>(values[i]) - values[i - 1] != step) return std::nullopt;
  }
  return progression_sql(values.front(), static_cast<std::int64_t>(step), values.back());
}

std::optional<std::int64_t> int_const(const ResolvedIRExpr& expr) {
  const auto* constant = expr.get_if<ResolvedIRExpr::Const>();
  if (constant == nullptr) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&constant->value)) return *value;
  return std::nullopt;
}

bool is_null_const(const ResolvedIRExpr& expr) {
  const auto* constant = expr.get_if<ResolvedIRExpr::Const>();
  return constant != nullptr && std::holds_alternative<ql::NullV>(constant->value);
}

// range(start, end, step) over constants; a NULL bound or a zero step gives
// no row, as does a start already past the end.
std::optional<std::string> constant_range_sql(const ResolvedIRExpr::Range& range,
                                              std::optional<std::uint64_t> first_rows) {
  // NULL is tested before the integers are read, because int_const gives nothing for NULL and the
  // range would look non-constant. One NULL argument settles the result even when another argument
  // is not a constant.
  if (is_null_const(*range.start) || is_null_const(*range.end) || is_null_const(*range.step)) {
    return std::string(kNoRows);
  }
  const auto start = int_const(*range.start);
  const auto end = int_const(*range.end);
  const auto step = int_const(*range.step);
  if (!start || !end || !step) return std::nullopt;
  // The zero step must be caught before the division below. The direction test also makes sure
  // that distance and step have the same sign, so the count is not negative.
  if (*step == 0 || (*step > 0 ? *start > *end : *start < *end)) return std::string(kNoRows);
  // This counts steps, not elements, and rounds down: range(1, 10, 4) gives 9 / 4 = 2 steps, hence
  // last = 9 and the three values 1, 5, 9. The product is formed in 128 bits, and last lies
  // between start and end, so the narrowing loses nothing.
  const __int128 count = (static_cast<__int128>(*end) - *start) / *step;
  const auto last = static_cast<std::int64_t>(*start + count * *step);
  const std::uint64_t values = engine::ir::range_element_count(*start, *end, *step);
  const bool stops_early = first_rows && *first_rows < values;
  // The check gets the number of rows that will really be produced, so a huge range with a small
  // first_rows is judged by first_rows. When first_rows is not below the element count, no LIMIT
  // is written.
  engine::ir::check_range_element_count(stops_early ? *first_rows : values);
  return progression_sql(*start, *step, last, stops_early ? first_rows : std::nullopt);
}

// Short lists read as a UNION ALL of one-row SELECTs; longer ones as one
// multi-row VALUES, which SQLite's limit on compound SELECT terms (500) does
// not cover.
std::string union_rows_sql(const std::vector<std::string>& values) {
  // Expects at least one value, since an empty list would leave nothing between the parentheses.
  // Exactly 256 values still use UNION ALL; 257 switch to VALUES.
  constexpr std::size_t kMaxUnionRows = 256;
  std::string text = "(";
  if (values.size() > kMaxUnionRows) {
    // SQLite names the columns of VALUES column1 and column2, so they are renamed to match the
    // other form.
    text += "SELECT column1 AS \"__ord\", column2 AS value FROM (VALUES ";
    for (std::size_t i = 0; i < values.size(); ++i) {
      text += (i == 0 ? "(" : ", (") + std::to_string(i) + ", " + values[i] + ")";
    }
    return text + "))";
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += (i == 0 ? "SELECT " : "\nUNION ALL SELECT ") + std::to_string(i) + " AS \"__ord\", " + values[i] +
            " AS value";
  }
  return text + ")";
}

}  // namespace unwind_literals_detail

using namespace unwind_literals_detail;

std::string json_escape_text(std::string_view text) {
  std::string out;
  types::append_json_quoted(out, text, types::HexCase::Upper);
  return out;
}

std::string literal_json_text(const ResolvedIRExpr& expr) {
  if (const auto* constant = expr.get_if<ResolvedIRExpr::Const>()) return prim_json_text(constant->value);
  if (const auto* list = expr.get_if<ResolvedIRExpr::List>()) {
    // The recursion means one unsupported element at any depth makes the whole text fail with an
    // exception.
    return json_array_of(list->items, [](const auto& item) { return literal_json_text(*item); });
  }
  if (const auto* map = expr.get_if<ResolvedIRExpr::Map>()) {
    std::string text = "{";
    for (std::size_t i = 0; i < map->entries.size(); ++i) {
      if (i > 0) text += ",";
      text += json_escape_text(map->entries[i].first) + ":" + literal_json_text(*map->entries[i].second);
    }
    return text + "}";
  }
  if (const auto* property = expr.get_if<ResolvedIRExpr::PropertyConst>()) {
    auto text = types::property_value_to_runtime_json_text(property->value);
    if (!text) throw invalid_query(types::message(text.error()));
    return std::move(*text);
  }
  throw stage3_shape_error("UNWIND literal list has unsupported non-const nested element");
}

std::string unwind_literal_sql(const ResolvedIRExpr& expr) {
  if (expr.get_if<ResolvedIRExpr::List>() || expr.get_if<ResolvedIRExpr::Map>()) {
    std::string json = literal_json_text(expr);
    std::string escaped;
    // The text is escaped twice, first for JSON and then for the SQL string around it, where each
    // single quote is doubled: the list ["it's"] becomes json('["it''s"]').
    for (const char c : json) escaped += c == '\'' ? std::string("''") : std::string(1, c);
    return sql::json_value_blob_sql("json('" + escaped + "')");
  }
  if (const auto* constant = expr.get_if<ResolvedIRExpr::Const>()) return const_literal_sql(constant->value);
  if (const auto* property = expr.get_if<ResolvedIRExpr::PropertyConst>()) {
    auto literal = types::property_value_sql_literal(property->value);
    if (!literal) throw invalid_query(literal.error().message());
    return std::move(*literal);
  }
  throw stage3_shape_error(
      "UNWIND literal list has unsupported lowering shape (expected const/list/map constants)");
}

std::optional<std::string> static_unwind_source_sql(const ResolvedIRExpr& expr,
                                                    std::optional<std::uint64_t> first_rows) {
  // Only ranges honour first_rows; a list gives all its rows whatever the value. The range also
  // lies outside the try block below, so an error from its size check reaches the caller.
  if (const auto* range = expr.get_if<ResolvedIRExpr::Range>()) return constant_range_sql(*range, first_rows);
  std::vector<std::string> values;
  std::vector<std::int64_t> integers;
  bool all_integers = true;
  if (const auto* constant = expr.get_if<ResolvedIRExpr::Const>()) {
    if (std::holds_alternative<ql::NullV>(constant->value)) return std::string(kNoRows);
    if (!is_typed_list(constant->value)) return std::nullopt;
    for (const ql::PrimV& element : typed_list_elements(constant->value)) {
      values.push_back(const_literal_sql(element));
      if (const auto* i = std::get_if<std::int64_t>(&element)) {
        integers.push_back(*i);
      } else {
        all_integers = false;
      }
    }
  } else if (const auto* list = expr.get_if<ResolvedIRExpr::List>()) {
    // An EngineError from any element drops what was collected and gives an empty result, so a
    // list that is constant only in part is not opened here at all.
    try {
      for (const auto& item : list->items) {
        values.push_back(unwind_literal_sql(*item));
        if (const auto i = int_const(*item)) {
          integers.push_back(*i);
        } else {
          all_integers = false;
        }
      }
    } catch (const EngineError&) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Must come before union_rows_sql, which needs at least one value.
  if (values.empty()) return std::string(kNoRows);
  // A progression is tried only if each element is an integer constant. A mixed list such as [1,
  // 2.0] keeps one literal per element, so the float stays a float.
  if (all_integers) {
    if (auto progression = progression_of(integers)) return progression;
  }
  return union_rows_sql(values);
}

}  // namespace zarn::staged
