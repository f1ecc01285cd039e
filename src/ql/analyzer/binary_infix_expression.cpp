/*
 * Works out what a two-operand operator yields during analysis, and builds the expression node for
 * it. infix_result_type bundles the context, both operands and the locator, picks a group for the
 * operator and hands over to that group's function, which checks operand kinds and folds when both
 * values are known. Mismatches and folding errors go into the shared context instead of stopping
 * the work, so a type comes back even from bad operands. infix_expression does not depend on these
 * results; it only maps the operator to a node and moves the operands into it.
 */
#include "ql/analyzer/binary_infix_expression.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "types/overload.h"

namespace zarn::ql {
namespace {

using OptBool = std::optional<bool>;

// Operators of one group share their operand checks and the kind of result they give;
// infix_result_type dispatches on the group, and the group's function then looks at the single
// operator.
enum class Group : std::uint8_t { Connective, StringPredicate, In, Equality, Ordering, Arithmetic };

Group group_of(InfixOperator op) noexcept {
  switch (op) {
    case InfixOperator::Or:
    case InfixOperator::Xor:
    case InfixOperator::And:
      return Group::Connective;
    case InfixOperator::Equal:
    case InfixOperator::NotEqual:
      return Group::Equality;
    case InfixOperator::LessThan:
    case InfixOperator::GreaterThan:
    case InfixOperator::LessThanOrEqual:
    case InfixOperator::GreaterThanOrEqual:
      return Group::Ordering;
    case InfixOperator::StartsWith:
    case InfixOperator::EndsWith:
    case InfixOperator::Contains:
      return Group::StringPredicate;
    case InfixOperator::In:
      return Group::In;
    // Takes the arithmetic operators, ^ included, and would also take an operator that has no case
    // above, which would then be checked and folded as arithmetic.
    default:
      return Group::Arithmetic;
  }
}

// The atomic kind index (0 Integer ... 4 Null), or -1 for a non-atomic type.
int atomic_index(const AnalysisType& t) noexcept {
  const auto* atomic = std::get_if<AtomicType>(&t);
  return atomic == nullptr ? -1 : static_cast<int>(atomic->index());
}
// These are positions in the AtomicType variant, because atomic_index returns the variant's own
// index. Reordering the alternatives without changing these numbers would make the kind tests
// below pick the wrong types.
constexpr int kInteger = 0, kReal = 1, kString = 2, kBool = 3, kNull = 4;

// The unknown-valued type of an atomic kind.
AnalysisType kind_type(int kind) {
  switch (kind) {
    case kInteger:
      return integer_type();
    case kReal:
      return real_type();
    case kString:
      return string_type();
    case kBool:
      return bool_type();
    default:
      return null_type();
  }
}

bool has_known_value(const AtomicType& a) noexcept {
  // NullType has no value member, so it needs an overload of its own; the generic one would not
  // compile for it.
  return std::visit(types::Overload{[](const NullType&) { return false; }, [](const auto& t) { return t.value.has_value(); }},
                    a);
}

std::vector<AnalysisType> six_types() {
  return {NodeType{}, EdgeType{}, integer_type(), real_type(), string_type(), bool_type()};
}
std::vector<AnalysisType> three_types() { return {integer_type(), real_type(), string_type()}; }

// Holds references only, so an instance must not outlive the operands and locator it was made
// from. Both mismatch methods pass the operand's own type and locator, with the locator of the
// whole operation as context.
struct Operands {
  AnalysisContext& ctx;
  const AnalyzedExpr& left;
  const AnalyzedExpr& right;
  const SourceLocator& at;

  void mismatch_left(std::vector<AnalysisType> expected) const {
    push_type_mismatch(ctx, std::move(expected), left.type, at, left.locator);
  }
  void mismatch_right(std::vector<AnalysisType> expected) const {
    push_type_mismatch(ctx, std::move(expected), right.type, at, right.locator);
  }
};

// Both values of one atomic kind, when both are known.
template <class A>
bool both_known(const Operands& o, decltype(A::value)& l, decltype(A::value)& r) {
  const A* a = atomic_as<A>(o.left.type);
  const A* b = atomic_as<A>(o.right.type);
  // A null pointer means the operand is not atomic or is of another kind, so a mixed pair such as
  // 1 and 2.5 gives false. In that case l and r stay as the caller left them.
  if (a == nullptr || b == nullptr || !a->value || !b->value) return false;
  l = a->value;
  r = b->value;
  return true;
}

// ---- boolean connectives and string predicates -----------------------------------

template <class A>
bool check_operands_of_kind(const Operands& o, int kind) {
  // An operand of unknown type passes, since it may turn out to be of the right kind. The left
  // side is checked first and the first refusal ends the check, so 1 AND 'a' reports only the 1.
  const auto accepts = [&](const AnalysisType& t) { return atomic_index(t) == kind || is_dyn(t); };
  if (!accepts(o.left.type)) {
    o.mismatch_left({kind_type(kind)});
    return false;
  }
  if (!accepts(o.right.type)) {
    o.mismatch_right({kind_type(kind)});
    return false;
  }
  return true;
}

AnalysisType connective(const Operands& o, InfixOperator op) {
  if (!check_operands_of_kind<BoolType>(o, kBool)) return bool_type();
  std::optional<bool> l, r;
  // Folding needs both values: false AND x stays an unknown Boolean when x is unknown, even though
  // the left side alone would decide it.
  if (!both_known<BoolType>(o, l, r)) return bool_type();
  switch (op) {
    case InfixOperator::Or:
      return bool_type(*l || *r);
    case InfixOperator::Xor:
      return bool_type(*l != *r);
    default:
      return bool_type(*l && *r);
  }
}

AnalysisType string_predicate(const Operands& o, InfixOperator op) {
  if (!check_operands_of_kind<StringType>(o, kString)) return bool_type();
  std::optional<std::string> l, r;
  if (!both_known<StringType>(o, l, r)) return bool_type();
  // The view points into l, a local copy of the operand's text that lives until the function
  // returns.
  const std::string_view text = *l;
  switch (op) {
    case InfixOperator::StartsWith:
      return bool_type(text.starts_with(*r));
    case InfixOperator::EndsWith:
      return bool_type(text.ends_with(*r));
    default:
      // An empty right side is found at position 0, so 'abc' CONTAINS '' folds to true; the prefix
      // and suffix tests also accept it.
      return bool_type(text.find(*r) != std::string_view::npos);
  }
}

// ---- comparisons -------------------------------------------------------------------

OptBool same_kind_equal(const AtomicType& a, const AtomicType& b) {
  // Both arguments must hold the same alternative, as std::get throws otherwise; equality compares
  // the kind indexes before it calls this. Reals compare with the plain double ==, so a NaN from
  // an earlier fold is unequal even to itself.
  return std::visit(
      [&](const auto& x) -> OptBool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, NullType>) {
          return std::nullopt;
        } else {
          const T& y = std::get<T>(b);
          if (!x.value || !y.value) return std::nullopt;
          return *x.value == *y.value;
        }
      },
      a);
}

// An empty result means the answer is unknown until the query runs, either because a value is
// missing or because a mismatch was pushed. The branches go by the left type, and each path pushes
// at most one mismatch.
OptBool equality(const Operands& o) {
  const AnalysisType& l = o.left.type;
  const AnalysisType& r = o.right.type;
  const int lk = atomic_index(l);
  const int rk = atomic_index(r);
  // Two nulls give a known true, and null against a known scalar gives a known false, which
  // infix_result_type turns into true for null <> 5. Against other types the answer stays unknown,
  // without a mismatch.
  if (lk == kNull) {
    if (rk == kNull) return true;
    if (rk >= 0 && has_known_value(std::get<AtomicType>(r))) return false;
    return std::nullopt;
  }
  if (lk >= 0) {
    const auto& la = std::get<AtomicType>(l);
    if (rk == kNull) return has_known_value(la) ? OptBool(false) : std::nullopt;
    if (rk == lk) return same_kind_equal(la, std::get<AtomicType>(r));
    // Integer and Real count as different kinds here: 1 = 1.0 reports the right side with Integer
    // expected, and its value stays unknown.
    if (!is_dyn(r)) o.mismatch_right({kind_type(lk)});
    return std::nullopt;
  }
  if (std::holds_alternative<NodeType>(l) || std::holds_alternative<EdgeType>(l)) {
    if (l.index() == r.index() || rk == kNull) return std::nullopt;
    o.mismatch_right({l});
    return std::nullopt;
  }
  if (is_dyn(l)) {
    if (rk < 0 && !is_dyn(r)) o.mismatch_right(six_types());
    return std::nullopt;
  }
  // Lists, maps, paths, variables and void types on the left end up here; the right side is not
  // looked at.
  o.mismatch_left(six_types());
  return std::nullopt;
}

// Expects one of the four ordering operators, as whatever is not matched by a case is treated as
// >=. With a NaN on either side all four comparisons give false.
template <class T>
OptBool order(InfixOperator op, const T& l, const T& r) {
  switch (op) {
    case InfixOperator::LessThan:
      return l < r;
    case InfixOperator::GreaterThan:
      return l > r;
    case InfixOperator::LessThanOrEqual:
      return l <= r;
    default:
      return l >= r;
  }
}

OptBool ordering(const Operands& o, InfixOperator op) {
  const int lk = atomic_index(o.left.type);
  const int rk = atomic_index(o.right.type);
  if (lk == kInteger || lk == kReal || lk == kString) {
    if (rk == lk) {
      const auto& la = std::get<AtomicType>(o.left.type);
      const auto& ra = std::get<AtomicType>(o.right.type);
      return std::visit(
          [&](const auto& x) -> OptBool {
            using T = std::decay_t<decltype(x)>;
            // std::visit instantiates the lambda for each alternative, and NullType has no value
            // to read, so the test must be made at compile time. The other branch is not reached
            // at run time, because the left kind was checked above.
            if constexpr (std::is_same_v<T, IntegerType> || std::is_same_v<T, RealType> ||
                          std::is_same_v<T, StringType>) {
              const T& y = std::get<T>(ra);
              if (!x.value || !y.value) return std::nullopt;
              return order(op, *x.value, *y.value);  // texts compare byte-wise, unsigned
            } else {
              return std::nullopt;
            }
          },
          la);
    }
    // The left side sets the expected kind, so 1 < 2.5 reports the right operand with Integer
    // expected and leaves the result unknown.
    if (!is_dyn(o.right.type)) o.mismatch_right({kind_type(lk)});
    return std::nullopt;
  }
  if (is_dyn(o.left.type)) {
    if (!is_dyn(o.right.type) && rk != kInteger && rk != kReal && rk != kString) o.mismatch_right(three_types());
    return std::nullopt;
  }
  o.mismatch_left(three_types());
  return std::nullopt;
}

// ---- arithmetic --------------------------------------------------------------------

AnalysisType fold_integers(const Operands& o, InfixOperator op, std::int64_t l, std::int64_t r) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // After an error the result is an Integer without value, so an enclosing operation has no number
  // to fold and does not report the same fault again.
  const auto error = [&](SemanticErrorKind kind) {
    push_error(o.ctx, kind, locator_span(o.at));
    return integer_type();
  };
  std::int64_t result = 0;
  switch (op) {
    case InfixOperator::Plus:
      // The builtin returns true when the exact sum does not fit, as in 9223372036854775807 + 1. A
      // plain signed addition would be undefined behaviour there, so the test has to be part of
      // the operation.
      if (__builtin_add_overflow(l, r, &result)) return error(SemanticErrorKind::IntegerNumericOverflow);
      return integer_type(result);
    case InfixOperator::Minus:
      if (__builtin_sub_overflow(l, r, &result)) return error(SemanticErrorKind::IntegerNumericOverflow);
      return integer_type(result);
    case InfixOperator::Multiply:
      if (__builtin_mul_overflow(l, r, &result)) return error(SemanticErrorKind::IntegerNumericOverflow);
      return integer_type(result);
    case InfixOperator::Divide:
      if (r == 0) return error(SemanticErrorKind::IntegerDivisionByZero);
      // Negating the smallest value gives 2^63, one more than the type can hold. The modulo case
      // needs the same guard, since C++ leaves the remainder undefined when the quotient does not
      // fit.
      if (l == kMin && r == -1) return error(SemanticErrorKind::IntegerNumericOverflow);
      return integer_type(l / r);
    case InfixOperator::Modulo:
      if (r == 0) return error(SemanticErrorKind::IntegerModuloByZero);
      if (l == kMin && r == -1) return error(SemanticErrorKind::IntegerNumericOverflow);
      // The remainder takes the sign of the left operand: -7 % 3 gives -1.
      return integer_type(l % r);
    default:
      return integer_type();  // ^ is folded as a float, see arithmetic()
  }
}

AnalysisType fold_reals(const Operands& o, InfixOperator op, double l, double r) {
  // Unlike the integer fold, this keeps the value even when it is infinite or NaN. The value still
  // counts as known, so 1.0 / 0.0 + 1.0 records the division and then an overflow for the sum.
  const auto finite_or_warn = [&](double value) {
    if (!std::isfinite(value)) push_error(o.ctx, SemanticErrorKind::RealNumericOverflow, locator_span(o.at));
    return real_type(value);
  };
  switch (op) {
    case InfixOperator::Plus:
      return finite_or_warn(l + r);
    case InfixOperator::Minus:
      return finite_or_warn(l - r);
    case InfixOperator::Multiply:
      return finite_or_warn(l * r);
    case InfixOperator::Divide:
      // Negative zero also compares equal to 0.0, so it is caught here as well.
      if (r == 0.0) {
        push_error(o.ctx, SemanticErrorKind::RealDivideByZero, locator_span(o.at));
        return real_type(std::numeric_limits<double>::quiet_NaN());
      }
      return finite_or_warn(l / r);
    case InfixOperator::Modulo:
      if (r == 0.0) {
        push_error(o.ctx, SemanticErrorKind::RealModuloByZero, locator_span(o.at));
        return real_type(std::numeric_limits<double>::quiet_NaN());
      }
      return finite_or_warn(std::fmod(l, r));
    default:
      // Only ^ is left. A NaN from pow, such as a negative base with a fractional exponent, is
      // recorded as an overflow too, because the check asks only whether the result is finite.
      return finite_or_warn(std::pow(l, r));
  }
}

AnalysisType arithmetic_by_kind(const Operands& o, InfixOperator op) {
  const int lk = atomic_index(o.left.type);
  const int rk = atomic_index(o.right.type);
  if (lk == kInteger || lk == kReal) {
    if (rk == lk) {
      if (lk == kInteger) {
        std::optional<std::int64_t> l, r;
        return both_known<IntegerType>(o, l, r) ? fold_integers(o, op, *l, *r) : integer_type();
      }
      std::optional<double> l, r;
      return both_known<RealType>(o, l, r) ? fold_reals(o, op, *l, *r) : real_type();
    }
    // No widening takes place: 1 + 2.5 reports the right side with Integer expected, and the
    // result stays Integer.
    if (!is_dyn(o.right.type)) o.mismatch_right({kind_type(lk)});
    return kind_type(lk);
  }
  if (is_dyn(o.left.type)) {
    if (is_dyn(o.right.type)) return DynVarType{};
    // The known side decides the kind, so x + 1 with an unknown x is an Integer without value.
    if (rk == kInteger || rk == kReal) return kind_type(rk);
    o.mismatch_right({real_type(), integer_type()});
    return DynVarType{};
  }
  if (rk == kInteger || rk == kReal) {
    o.mismatch_left({kind_type(rk)});
    return kind_type(rk);
  }
  o.mismatch_left({real_type(), integer_type()});
  // Here neither side is a number, and both may be reported: two Booleans give two mismatches,
  // while an unknown right side leaves only the one for the left.
  if (!is_dyn(o.right.type)) o.mismatch_right({real_type(), integer_type()});
  return DynVarType{};
}

AnalysisType arithmetic(const Operands& o, InfixOperator op) {
  AnalysisType result = arithmetic_by_kind(o, op);
  // The operand checks above run for ^ as well, so its mismatches are already recorded. For 2 ^ 3
  // they yield an Integer without value, which is replaced below by the Real 8.0; Real and unknown
  // results are returned as they are.
  if (op != InfixOperator::Power || atomic_as<IntegerType>(result) == nullptr) return result;
  // ^ gives a float whatever its operands: 2 ^ -1 is 0.5 and 2 ^ 63 is no
  // integer overflow.
  std::optional<std::int64_t> l, r;
  if (!both_known<IntegerType>(o, l, r)) return real_type();
  return fold_reals(o, op, static_cast<double>(*l), static_cast<double>(*r));
}

}  // namespace

AnalysisType infix_result_type(AnalysisContext& ctx, InfixOperator op, const AnalyzedExpr& left,
                               const AnalyzedExpr& right, const SourceLocator& at) {
  const Operands o{ctx, left, right, at};
  switch (group_of(op)) {
    case Group::Connective:
      return connective(o, op);
    case Group::StringPredicate:
      return string_predicate(o, op);
    case Group::In:
      // The operands of IN are not checked or folded.
      return bool_type();
    case Group::Equality: {
      OptBool equal = equality(o);
      // Only a known answer can be negated; an unknown equality stays unknown for <> too.
      if (equal && op == InfixOperator::NotEqual) equal = !*equal;
      return bool_type(equal);
    }
    case Group::Ordering:
      return bool_type(ordering(o, op));
    case Group::Arithmetic:
      return arithmetic(o, op);
  }
  return DynVarType{};
}

Expression infix_expression(InfixOperator op, Expression left, Expression right) {
  // The operands are boxed once, before the operator is known. The three lambdas capture l and r
  // by reference and move them out, so just one may run per call; a second would build a node from
  // emptied operands.
  auto l = Box<Expression>(std::move(left));
  std::optional<Box<Expression>> r = Box<Expression>(std::move(right));
  const auto boolean = [&](BooleanOp b) { return Expression(BooleanExpr{b, std::move(l), std::move(r)}); };
  const auto compare = [&](ComparisonOp c) { return Expression(ComparisonExpr{c, std::move(l), std::move(r)}); };
  const auto arith = [&](ArithmeticOp a) { return Expression(ArithmeticExpr{a, std::move(l), std::move(r)}); };
  switch (op) {
    case InfixOperator::Or:
      return boolean(BooleanOp::Or);
    case InfixOperator::Xor:
      return boolean(BooleanOp::Xor);
    case InfixOperator::And:
      return boolean(BooleanOp::And);
    case InfixOperator::Equal:
      return compare(ComparisonOp::Equals);
    case InfixOperator::NotEqual:
      return compare(ComparisonOp::NotEquals);
    case InfixOperator::LessThan:
      return compare(ComparisonOp::LessThan);
    case InfixOperator::GreaterThan:
      return compare(ComparisonOp::GreaterThan);
    case InfixOperator::LessThanOrEqual:
      return compare(ComparisonOp::LessThanOrEqual);
    case InfixOperator::GreaterThanOrEqual:
      return compare(ComparisonOp::GreaterThanOrEqual);
    // The text predicates and IN become Boolean nodes, not comparison nodes, although they compare
    // two operands.
    case InfixOperator::StartsWith:
      return boolean(BooleanOp::StartsWith);
    case InfixOperator::EndsWith:
      return boolean(BooleanOp::EndsWith);
    case InfixOperator::Contains:
      return boolean(BooleanOp::Contains);
    case InfixOperator::In:
      return boolean(BooleanOp::In);
    case InfixOperator::Plus:
      return arith(ArithmeticOp::Plus);
    case InfixOperator::Minus:
      return arith(ArithmeticOp::Minus);
    case InfixOperator::Multiply:
      return arith(ArithmeticOp::Mul);
    case InfixOperator::Divide:
      return arith(ArithmeticOp::Div);
    case InfixOperator::Modulo:
      return arith(ArithmeticOp::Mod);
    case InfixOperator::Power:
      return arith(ArithmeticOp::Pow);
  }
  return arith(ArithmeticOp::Plus);
}

}  // namespace zarn::ql
