// floor(), exp(), log(), log10(), e(), pi(), the trigonometric functions,
// haversin(), degrees() and radians(). Every result is a float; NULL gives
// NULL, a non-number fails, and a result without a value (log(-1), asin(2))
// is the runtime NaN value, as division gives it.

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// SQLite turns a NaN result into NULL, so NaN is returned as a one-byte blob holding its tag.
// Infinities pass through as floats: log(0) gives negative infinity.
StoredCell math_float_result(double value) {
  if (std::isnan(value)) return CellBlob{std::string(1, static_cast<char>(kNanTag))};
  return value;
}

// A number argument: nothing for NULL; integers and reals read as doubles,
// the runtime NaN value as NaN.
std::optional<double> math_operand(sqlite3_value* value, MathFunction function) {
  const StoredCellRef cell = stored_cell_ref(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  // The tagged NaN that math_float_result produces is read back here, so one function's NaN result
  // can be the operand of the next.
  if (blob_tag(cell) == kNanTag) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Reached by whatever is neither NULL, a number nor the tagged NaN. The error names the
  // function, as in "floor() argument must be numeric".
  fail_type("" + std::string(math_function_name(function)) + "() argument must be numeric");
}

// Computes the one-operand functions, with angles in radians for the trigonometric ones. Domain
// errors are not tested here: they come out as NaN, which math_float_result converts.
double apply_unary(MathFunction function, double x) {
  switch (function) {
    case MathFunction::Floor: return std::floor(x);
    case MathFunction::Exp: return std::exp(x);
    case MathFunction::Log: return std::log(x);
    case MathFunction::Log10: return std::log10(x);
    case MathFunction::Sin: return std::sin(x);
    case MathFunction::Cos: return std::cos(x);
    case MathFunction::Tan: return std::tan(x);
    // At 0 the tangent is 0, so the division gives infinity, not an error.
    case MathFunction::Cot: return 1.0 / std::tan(x);
    case MathFunction::Asin: return std::asin(x);
    case MathFunction::Acos: return std::acos(x);
    case MathFunction::Atan: return std::atan(x);
    // Half of one minus the cosine, so 0 gives 0 and pi gives (1 - (-1)) / 2 = 1.
    case MathFunction::Haversin: return (1.0 - std::cos(x)) / 2.0;
    case MathFunction::Degrees: return x * 180.0 / std::numbers::pi;
    case MathFunction::Radians: return x * std::numbers::pi / 180.0;
    // The constants ignore x; cypher_math passes 0.0 for them.
    case MathFunction::E: return std::numbers::e;
    case MathFunction::Pi: return std::numbers::pi;
    // atan2 needs two operands and is computed in cypher_math, so this case only leaves the
    // switch.
    case MathFunction::Atan2: break;
  }
  return x;
}

}  // namespace

// The names are string literals, so the returned view stays valid for the whole run. math_operand
// puts them in its error text.
std::string_view math_function_name(MathFunction function) noexcept {
  switch (function) {
    case MathFunction::Floor: return "floor";
    case MathFunction::Exp: return "exp";
    case MathFunction::Log: return "log";
    case MathFunction::Log10: return "log10";
    case MathFunction::E: return "e";
    case MathFunction::Pi: return "pi";
    case MathFunction::Sin: return "sin";
    case MathFunction::Cos: return "cos";
    case MathFunction::Tan: return "tan";
    case MathFunction::Cot: return "cot";
    case MathFunction::Asin: return "asin";
    case MathFunction::Acos: return "acos";
    case MathFunction::Atan: return "atan";
    case MathFunction::Atan2: return "atan2";
    case MathFunction::Haversin: return "haversin";
    case MathFunction::Degrees: return "degrees";
    // The last case leaves the switch for the return below it, which gives the function a value on
    // every path.
    case MathFunction::Radians: break;
  }
  return "radians";
}

// The function is chosen at compile time, so each instantiation reads just the arguments it needs:
// none for the constants, two for atan2 and one for the rest.
template <MathFunction F>
StoredCell cypher_math(sqlite3_context*, FunctionArgs args) {
  if constexpr (F == MathFunction::E || F == MathFunction::Pi) {
    // No argument is touched, so an empty argument list is fine, and a constant needs no NaN
    // conversion.
    return apply_unary(F, 0.0);
  } else if constexpr (F == MathFunction::Atan2) {
    // The first argument is y and the second x, so atan2(1, 1) is pi / 4. Both are read before
    // either is tested for NULL, so a non-number beside a NULL still fails instead of giving NULL.
    const std::optional<double> y = math_operand(args[0], F);
    const std::optional<double> x = math_operand(args[1], F);
    if (!y || !x) return std::monostate{};
    return math_float_result(std::atan2(*y, *x));
  } else {
    // For log(-1) the operand is -1.0, std::log gives NaN and the result is the tagged blob. A NaN
    // operand stays NaN through each of these functions and ends the same way.
    const std::optional<double> x = math_operand(args[0], F);
    if (!x) return std::monostate{};
    return math_float_result(apply_unary(F, *x));
  }
}

// The template is defined in this file, so each function needs an instantiation here for other
// files to link to. A new MathFunction value needs a line here as well as its cases in apply_unary
// and math_function_name.
template StoredCell cypher_math<MathFunction::Floor>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Exp>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Log>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Log10>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::E>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Pi>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Sin>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Cos>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Tan>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Cot>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Asin>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Acos>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Atan>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Atan2>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Haversin>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Degrees>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_math<MathFunction::Radians>(sqlite3_context*, FunctionArgs);

}  // namespace zarn::types::sql_functions
