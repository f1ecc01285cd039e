// Cypher's +, -, *, /, %, ^, sqrt(), ceil() and round(). Addition covers
// list concatenation, string concatenation (a text and a number concatenate
// too) and temporal addition as well as numbers; division, remainder and
// power give the runtime NaN value where SQLite would lose a NaN. Integer
// division and remainder by zero fail, and so does an integer result beyond
// 64 bits; with a float operand they give an infinity or NaN.

#include <cmath>
#include <limits>
#include <variant>

#include "types/float_text.h"
#include "types/number_text.h"
#include "types/overload.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/text_ops.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

using Number = std::variant<std::int64_t, double>;

StoredCell nan_result() { return CellBlob{std::string(1, static_cast<char>(kNanTag))}; }

StoredCell number_result(Number n) {
  if (const auto* d = std::get_if<double>(&n); d != nullptr && std::isnan(*d)) return nan_result();
  return std::visit([](auto v) -> StoredCell { return v; }, n);
}

double as_double(Number n) {
  return std::visit([](auto v) { return static_cast<double>(v); }, n);
}

constexpr const char* kIntegerOverflow = "Integer numeric overflow";

// Integers stay integers: a result beyond 64 bits fails rather than turning
// into a float.
Number numeric_add(Number a, Number b) {
  const auto* x = std::get_if<std::int64_t>(&a);
  const auto* y = std::get_if<std::int64_t>(&b);
  if (x && y) {
    std::int64_t sum;
    if (__builtin_add_overflow(*x, *y, &sum)) fail_arithmetic(kIntegerOverflow);
    return sum;
  }
  return as_double(a) + as_double(b);
}

bool is_nan_value(const StoredCellRef& cell) {
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  return blob != nullptr && !blob->bytes.empty() && static_cast<std::uint8_t>(blob->bytes[0]) == kNanTag;
}

// Integers and reals, and the runtime NaN value as NaN.
std::optional<Number> plain_number(const StoredCellRef& cell) {
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i;
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (is_nan_value(cell)) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// A number as it reads inside a concatenated text: integers in decimal,
// floats with their fraction even when it is zero ('a' + 1.0 is "a1.0").
void append_number_text(std::string& out, Number n) {
  std::visit(Overload{
                 [&](std::int64_t i) { append_int(out, i); },
                 [&](double d) { append_sql_float(out, d); },
             },
             n);
}

// 'a' + 1 is "a1" and 1 + 'a' is "1a": a text and a number concatenate, the
// number in its text form (a number that is not finite has none). Nothing
// when the operands are not a text and a number.
std::optional<StoredCell> text_number_concat(const StoredCellRef& a, const StoredCellRef& b) {
  const auto* ta = std::get_if<CellTextRef>(&a);
  const auto* tb = std::get_if<CellTextRef>(&b);
  const std::optional<Number> na = plain_number(a);
  const std::optional<Number> nb = plain_number(b);
  if (!(ta && nb) && !(na && tb)) return std::nullopt;
  const Number n = ta ? *nb : *na;
  if (const auto* d = std::get_if<double>(&n); d != nullptr && !std::isfinite(*d)) fail_argument(kNonFiniteValue);
  std::string joined;
  if (ta) {
    joined.append(ta->bytes);
    append_number_text(joined, n);
  } else {
    append_number_text(joined, n);
    joined.append(tb->bytes);
  }
  return CellText{std::move(joined)};
}

constexpr const char* kAdditionOperands = "addition operands must be numeric, string, list or temporal";

// Nodes, relationships and paths, as payloads or references, and a path
// read back out of a list. A path's JSON is an array, but the path is no
// list: it joins a list as one element.
bool is_graph_value(const StoredCellRef& cell) {
  const auto tag = blob_tag(cell);
  if (tag && *tag == kJsonValueTag) return path_json_length(cell_json_value(cell)).has_value();
  return tag && ((*tag >= kNodeTag && *tag <= kPathTag) || (*tag >= kNodeRefTag && *tag <= kPathRefTag));
}

// The items of an operand that is a list; nothing for any other value.
std::optional<JsonArray> list_items(const StoredCellRef& cell) {
  if (!std::holds_alternative<CellBlobRef>(cell) || is_nan_value(cell) || is_graph_value(cell) ||
      is_temporal_blob(cell)) {
    return std::nullopt;
  }
  JsonValue json = cell_json_value(cell);
  if (auto* items = std::get_if<JsonArray>(&json.data)) return std::move(*items);
  return std::nullopt;
}

StoredCell list_concat(std::optional<JsonArray>&& items_a, const StoredCellRef& a,
                       std::optional<JsonArray>&& items_b, const StoredCellRef& b) {
  JsonValue list{JsonArray{}};
  auto& items = std::get<JsonArray>(list.data);
  const auto append = [&items](std::optional<JsonArray>&& own, const StoredCellRef& cell) {
    if (!own) {
      items.push_back(cell_json_value(cell));  // a path: its entities, unmarked, as inside a list literal
      return;
    }
    for (auto& item : *own) items.push_back(std::move(item));
  };
  append(std::move(items_a), a);
  append(std::move(items_b), b);
  return json_backed(list);
}

// Numbers add, texts concatenate (a text and a number too), lists
// concatenate (any other value joins a list as an element) and temporal
// values add durations. Booleans, maps, nodes, relationships and paths
// are no operands of their own.
StoredCell cypher_add(const StoredCellRef& a, const StoredCellRef& b) {
  if (std::holds_alternative<std::monostate>(a) || std::holds_alternative<std::monostate>(b)) {
    return std::monostate{};
  }
  std::optional<JsonArray> items_a = list_items(a);
  std::optional<JsonArray> items_b = list_items(b);
  if (items_a || items_b) return list_concat(std::move(items_a), a, std::move(items_b), b);
  if (is_temporal_blob(a) || is_temporal_blob(b)) return temporal_arith_cells(TemporalArith::Add, a, b);
  const std::optional<Number> x = plain_number(a);
  const std::optional<Number> y = plain_number(b);
  if (x && y) return number_result(numeric_add(*x, *y));
  if (const auto* ta = std::get_if<CellTextRef>(&a)) {
    if (const auto* tb = std::get_if<CellTextRef>(&b)) {
      std::string joined;
      joined.reserve(ta->bytes.size() + tb->bytes.size());
      joined.append(ta->bytes).append(tb->bytes);
      return CellText{std::move(joined)};
    }
  }
  if (auto joined = text_number_concat(a, b)) return std::move(*joined);
  fail_type(kAdditionOperands);
}

constexpr const char* kDivisionOperands = "division operands must be numeric";
constexpr const char* kModuloOperands = "modulo operands must be numeric";
constexpr const char* kIntegerDivisionByZero = "Integer division by zero";
constexpr const char* kIntegerModuloByZero = "Integer modulo by zero";

// NULL gives nothing; integers and reals are numbers; the rest fails with
// the operator's message.
std::optional<Number> division_operand(sqlite3_value* value, const char* message = kDivisionOperands) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (auto n = plain_number(cell)) return n;
  fail_type(message);
}

bool is_zero(Number n) { return as_double(n) == 0.0; }

bool arith_both_int(Number a, Number b) {
  return std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b);
}

// An operand of - and *: NULL gives nothing, the runtime NaN value is NaN,
// integers and reals are numbers; the rest fails with `message`.
std::optional<Number> arith_operand(sqlite3_value* value, const char* message) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (auto n = plain_number(cell)) return n;
  const auto* blob = std::get_if<CellBlobRef>(&cell);
  if (blob != nullptr && !blob->bytes.empty() && static_cast<std::uint8_t>(blob->bytes[0]) == kNanTag) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  fail_type(message);
}

StoredCell arith_real_result(double d) {
  if (std::isnan(d)) return nan_result();
  return d;
}

// NULL for a NULL operand, temporal arithmetic when either operand is
// temporal; else integers stay integers (a result beyond 64 bits fails).
template <class IntOp, class RealOp>
StoredCell arith_numeric_binary(FunctionArgs args, TemporalArith temporal, const char* message, IntOp int_op,
                          RealOp real_op) {
  const StoredCellRef left = stored_cell_ref(args[0]);
  const StoredCellRef right = stored_cell_ref(args[1]);
  if (std::holds_alternative<std::monostate>(left) || std::holds_alternative<std::monostate>(right)) {
    return std::monostate{};
  }
  if (is_temporal_blob(left) || is_temporal_blob(right)) {
    return temporal_arith_cells(temporal, arg_cell(args[0]), arg_cell(args[1]));
  }
  const std::optional<Number> a = arith_operand(args[0], message);
  if (!a) return std::monostate{};
  const std::optional<Number> b = arith_operand(args[1], message);
  if (!b) return std::monostate{};
  if (arith_both_int(*a, *b)) {
    std::int64_t out;
    if (int_op(std::get<std::int64_t>(*a), std::get<std::int64_t>(*b), &out)) fail_arithmetic(kIntegerOverflow);
    return out;
  }
  return arith_real_result(real_op(as_double(*a), as_double(*b)));
}

// 10^precision by repeated squaring, the way the reference rounding scales.
double power_of_ten(std::int64_t precision) {
  std::int64_t e = std::min<std::int64_t>(precision, 2'147'483'647);
  double base = 10.0, result = 1.0;
  while (e > 0) {
    if (e & 1) result *= base;
    base *= base;
    e >>= 1;
  }
  return result;
}

}  // namespace

StoredCell cypher_plus(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef a = arg_cell(args[0]);
  const StoredCellRef b = arg_cell(args[1]);
  return cypher_add(a, b);
}

StoredCell cypher_plus_chain(sqlite3_context*, FunctionArgs args) {
  if (args.empty()) return std::monostate{};
  StoredCell running = owned_cell(stored_cell_ref(args[0]));
  for (std::size_t i = 1; i < args.size(); ++i) {
    const StoredCellRef left = checked_cell(stored_cell_as_ref(running));
    const StoredCellRef right = arg_cell(args[i]);
    running = cypher_add(left, right);
  }
  return running;
}

StoredCell cypher_sub(sqlite3_context*, FunctionArgs args) {
  return arith_numeric_binary(
      args, TemporalArith::Sub, "subtraction operands must be numeric",
      [](std::int64_t x, std::int64_t y, std::int64_t* out) { return __builtin_sub_overflow(x, y, out); },
      [](double x, double y) { return x - y; });
}

StoredCell cypher_mul(sqlite3_context*, FunctionArgs args) {
  return arith_numeric_binary(
      args, TemporalArith::Mul, "multiplication operands must be numeric",
      [](std::int64_t x, std::int64_t y, std::int64_t* out) { return __builtin_mul_overflow(x, y, out); },
      [](double x, double y) { return x * y; });
}

StoredCell cypher_div(sqlite3_context*, FunctionArgs args) {
  if (is_temporal_blob(stored_cell_ref(args[0])) || is_temporal_blob(stored_cell_ref(args[1]))) {
    const StoredCellRef a = arg_cell(args[0]);
    const StoredCellRef b = arg_cell(args[1]);
    return temporal_arith_cells(TemporalArith::Div, a, b);
  }
  const std::optional<Number> a = division_operand(args[0]);
  if (!a) return std::monostate{};
  const std::optional<Number> b = division_operand(args[1]);
  if (!b) return std::monostate{};
  if (arith_both_int(*a, *b) && is_zero(*b)) fail_arithmetic(kIntegerDivisionByZero);
  if (is_zero(*a) && is_zero(*b)) return nan_result();
  const auto* x = std::get_if<std::int64_t>(&*a);
  const auto* y = std::get_if<std::int64_t>(&*b);
  if (!x || !y || *y == 0) return as_double(*a) / as_double(*b);
  if (*x == std::numeric_limits<std::int64_t>::min() && *y == -1) fail_arithmetic(kIntegerOverflow);
  return *x / *y;
}

StoredCell cypher_mod(sqlite3_context*, FunctionArgs args) {
  const std::optional<Number> a = division_operand(args[0], kModuloOperands);
  if (!a) return std::monostate{};
  const std::optional<Number> b = division_operand(args[1], kModuloOperands);
  if (!b) return std::monostate{};
  if (arith_both_int(*a, *b) && is_zero(*b)) fail_arithmetic(kIntegerModuloByZero);
  if (is_zero(*b)) return nan_result();
  const auto* x = std::get_if<std::int64_t>(&*a);
  const auto* y = std::get_if<std::int64_t>(&*b);
  if (x && y) {
    // As the analysis of a constant has it, and as INT64_MIN / -1 fails.
    if (*x == std::numeric_limits<std::int64_t>::min() && *y == -1) fail_arithmetic(kIntegerOverflow);
    return *x % *y;  // truncated: the sign of the dividend
  }
  const double result = std::fmod(as_double(*a), as_double(*b));
  if (std::isnan(result)) return nan_result();  // an infinite dividend
  return result;
}

StoredCell cypher_pow(sqlite3_context*, FunctionArgs args) {
  const std::optional<Number> a = division_operand(args[0]);
  if (!a) return std::monostate{};
  const std::optional<Number> b = division_operand(args[1]);
  if (!b) return std::monostate{};
  const double result = std::pow(as_double(*a), as_double(*b));
  if (std::isnan(result)) return nan_result();
  return result;
}

StoredCell cypher_sqrt(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::optional<Number> x = plain_number(cell);
  if (!x) fail_type("sqrt() argument must be numeric");
  return arith_real_result(std::sqrt(as_double(*x)));  // a negative argument gives NaN
}

// abs() keeps an integer an integer; the smallest one has no positive twin.
StoredCell cypher_abs(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::optional<Number> x = plain_number(cell);
  if (!x) fail_type("abs() argument must be numeric");
  if (const auto* i = std::get_if<std::int64_t>(&*x)) {
    if (*i == std::numeric_limits<std::int64_t>::min()) fail_arithmetic(kIntegerOverflow);
    return *i < 0 ? -*i : *i;
  }
  return arith_real_result(std::fabs(std::get<double>(*x)));
}

// ceil() always gives a float, like the other rounding functions.
StoredCell cypher_ceil(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef cell = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::optional<Number> x = plain_number(cell);
  if (!x) fail_type("ceil() argument must be numeric");
  return std::ceil(as_double(*x));
}

StoredCell cypher_round(sqlite3_context*, FunctionArgs args) {
  const StoredCellRef value = stored_cell_ref(args[0]);
  if (std::holds_alternative<std::monostate>(value)) return std::monostate{};
  const std::optional<Number> x_number = plain_number(value);
  if (!x_number) fail_type("round() value must be numeric");
  const double x = as_double(*x_number);

  std::int64_t precision = 0;
  if (args.size() > 1) {
    const StoredCellRef p = stored_cell_ref(args[1]);
    if (std::holds_alternative<std::monostate>(p)) return std::monostate{};
    if (const auto* i = std::get_if<std::int64_t>(&p)) {
      precision = *i;
    } else if (const auto* d = std::get_if<double>(&p); d != nullptr && std::isfinite(*d)) {
      precision = saturating_float_to_int(std::trunc(*d));
    } else {
      fail_type("round() precision must be numeric");
    }
  }
  if (precision < 0) fail_argument("InvalidArgumentValue: round() precision must be non-negative");

  const double scale = power_of_ten(precision);
  const double scaled = x * scale;
  if (x == 0.0 || !std::isfinite(scale) || !std::isfinite(scaled)) return x;
  // Precision 0 rounds halves up (-2.5 gives -2.0); a positive precision
  // rounds them away from zero (-0.25 to one place gives -0.3).
  if (precision == 0) return std::floor(scaled + 0.5) / scale;
  return std::round(scaled) / scale;
}

}  // namespace zarn::types::sql_functions
