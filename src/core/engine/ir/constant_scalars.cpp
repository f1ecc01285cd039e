/*
 * Evaluates expressions without a row, giving a value only where the result is certain.
 * constant_scalar picks a helper by the form of the node, the helpers call back into it for their
 * operands with a greater depth, and the remaining forms go to fold_arith. Two outcomes must be
 * kept apart throughout: an empty optional means the value is not known, while an optional holding
 * NullV is a known null.
 */
#include "core/engine/ir/constant_scalars.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/rowless_conjuncts.h"

namespace zarn::engine::ir {

namespace {

// A scalar whose comparisons are certain: not a list, not a NaN.
std::optional<ql::PrimV> certain_scalar(ql::PrimV value) {
  // Relies on the order of PrimKind: whatever comes after StringV is treated as a list, so a
  // scalar kind added behind it would be refused.
  if (ql::prim_kind(value) > ql::PrimKind::StringV) return std::nullopt;
  const auto* real = std::get_if<double>(&value);
  // Neither side is less when one is a NaN, so three_way would give 0 and call it equal to any
  // number.
  if (real != nullptr && std::isnan(*real)) return std::nullopt;
  return value;
}

// The elements of a literal list, each a certain constant.
std::optional<std::vector<ql::PrimV>> constant_list(const ql::Expression& e, std::size_t depth) {
  std::vector<ql::PrimV> elements;
  if (const auto* literal = std::get_if<ql::PrimV>(&e.node)) {
    const bool is_list = std::visit(
        [&elements](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          // std::string has a value_type as well; without the exclusion a text would be taken for
          // a list of its characters.
          if constexpr (requires { typename T::value_type; } && !std::is_same_v<T, std::string>) {
            for (const auto& element : value) elements.emplace_back(typename T::value_type(element));
            return true;
          } else {
            return false;
          }
        },
        *literal);
    if (!is_list) return std::nullopt;
  } else if (const auto* list = std::get_if<ql::ListV>(&e.node)) {
    for (const ql::Expression& element : list->elements) {
      std::optional<ql::PrimV> value = constant_scalar(element, depth + 1);
      if (!value) return std::nullopt;
      elements.push_back(std::move(*value));
    }
  } else {
    return std::nullopt;
  }
  // Elements of a ListV have already passed constant_scalar; this check matters for typed
  // literals, whose doubles may include a NaN. One uncertain element rejects the whole list.
  for (const ql::PrimV& element : elements) {
    if (!certain_scalar(element)) return std::nullopt;
  }
  return elements;
}

// The code points of UTF-8 text: its bytes but continuation bytes.
std::int64_t code_points(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx. The two bytes C3 A9 of é count as one, because A9 &
  // C0 is 80.
  const auto leading = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; };
  return static_cast<std::int64_t>(std::count_if(text.begin(), text.end(), leading));
}

// size() of a string literal, or of a list literal none of whose elements
// may fail.
std::optional<ql::PrimV> constant_size(const ql::Expression& operand) {
  if (const auto* literal = std::get_if<ql::PrimV>(&operand.node)) {
    if (const auto* text = std::get_if<std::string>(literal)) return ql::PrimV(code_points(*text));
    // Depth 0 is enough, as the elements of a PrimV list are read without recursion.
    const std::optional<std::vector<ql::PrimV>> list = constant_list(operand, 0);
    return list ? std::optional<ql::PrimV>(ql::PrimV(static_cast<std::int64_t>(list->size()))) : std::nullopt;
  }
  const auto* list = std::get_if<ql::ListV>(&operand.node);
  // Only the number of elements is needed, so their values may stay unknown as long as computing
  // them cannot fail.
  if (list == nullptr || std::any_of(list->elements.begin(), list->elements.end(), condition_may_fail)) {
    return std::nullopt;
  }
  return ql::PrimV(static_cast<std::int64_t>(list->elements.size()));
}

std::optional<ql::PrimV> constant_call(const ql::FunctionE& call, std::size_t depth) {
  if (call.distinct || call.args.size() != 1) return std::nullopt;
  if (ascii_iequals(call.name, "size")) return constant_size(call.args.front());
  const bool head = ascii_iequals(call.name, "head");
  if (!head && !ascii_iequals(call.name, "last")) return std::nullopt;
  const std::optional<std::vector<ql::PrimV>> list = constant_list(call.args.front(), depth + 1);
  if (!list) return std::nullopt;
  // front() and back() below need an element, so an empty list is answered first, with a known
  // null.
  if (list->empty()) return ql::PrimV(ql::NullV{});
  return head ? list->front() : list->back();
}

// list[index]: null for a null index or one out of range, counted from the
// end when negative.
std::optional<ql::PrimV> constant_element(const ql::ListAccess& access, std::size_t depth) {
  const std::optional<std::vector<ql::PrimV>> list = constant_list(*access.list, depth + 1);
  const std::optional<ql::PrimV> index = list ? constant_scalar(*access.index, depth + 1) : std::nullopt;
  if (!index) return std::nullopt;
  if (std::holds_alternative<ql::NullV>(*index)) return index;
  const auto* position = std::get_if<std::int64_t>(&*index);
  // A known index that is neither null nor an integer, such as 1.0, gives no value rather than
  // null.
  if (position == nullptr) return std::nullopt;
  const auto size = static_cast<std::int64_t>(list->size());
  // With [10, 20, 30], index -1 becomes 2 and gives 30, while -4 becomes -1 and gives null. The
  // size is added to negative positions only, so the sum cannot overflow.
  const std::int64_t at = *position < 0 ? *position + size : *position;
  if (at < 0 || at >= size) return ql::PrimV(ql::NullV{});
  return (*list)[static_cast<std::size_t>(at)];
}

template <class T>
int three_way(const T& a, const T& b) {
  // Gives -1, 0 or 1 using only the less-than operator: for 1 and 2 it is 0 - 1 = -1.
  return static_cast<int>(b < a) - static_cast<int>(a < b);
}

constexpr int kUnordered = 2;  // values of different kinds

// The order of two non-null certain scalars: -1, 0, 1, or kUnordered for
// values of different kinds; nothing where a double cannot hold the integer
// beside it exactly.
std::optional<int> order(const ql::PrimV& a, const ql::PrimV& b) {
  const auto* a_int = std::get_if<std::int64_t>(&a);
  const auto* b_int = std::get_if<std::int64_t>(&b);
  const auto* a_real = std::get_if<double>(&a);
  const auto* b_real = std::get_if<double>(&b);
  if ((a_int != nullptr || a_real != nullptr) && (b_int != nullptr || b_real != nullptr)) {
    if (a_int != nullptr && b_int != nullptr) return three_way(*a_int, *b_int);
    // Beyond 2^53 the conversion to double can round: 9007199254740993 would become
    // 9007199254740992 and wrongly equal that float. Two integers were compared directly above and
    // have no such limit.
    constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;
    const std::int64_t* integer = a_int != nullptr ? a_int : b_int;
    if (integer != nullptr && (*integer > kExactInDouble || *integer < -kExactInDouble)) return std::nullopt;
    return three_way(a_real != nullptr ? *a_real : static_cast<double>(*a_int),
                     b_real != nullptr ? *b_real : static_cast<double>(*b_int));
  }
  // Integer beside float has been handled by now, so differing indexes mean truly different kinds,
  // such as 1 beside '1'.
  if (a.index() != b.index()) return kUnordered;
  if (const auto* a_text = std::get_if<std::string>(&a)) {
    // char_traits<char> compares bytes as unsigned: UTF-8 in code point order.
    return three_way(a_text->compare(std::get<std::string>(b)), 0);
  }
  // Only two booleans can get here, provided the caller has removed nulls and lists; std::get
  // throws for anything else.
  return three_way(std::get<bool>(a), std::get<bool>(b));
}

std::optional<ql::PrimV> compare(ql::ComparisonOp op, const ql::PrimV& a, const ql::PrimV& b) {
  // Null is settled before order(), which has no case for it; even null = null gives null, not
  // true.
  if (std::holds_alternative<ql::NullV>(a) || std::holds_alternative<ql::NullV>(b)) return ql::PrimV(ql::NullV{});
  const std::optional<int> sign = order(a, b);
  if (!sign) return std::nullopt;
  // Must be tested before the switch, where the value 2 would read as greater.
  if (*sign == kUnordered) {
    if (op == ql::ComparisonOp::Equals) return ql::PrimV(false);
    if (op == ql::ComparisonOp::NotEquals) return ql::PrimV(true);
    return ql::PrimV(ql::NullV{});
  }
  switch (op) {
    case ql::ComparisonOp::Equals: return ql::PrimV(*sign == 0);
    case ql::ComparisonOp::NotEquals: return ql::PrimV(*sign != 0);
    case ql::ComparisonOp::LessThan: return ql::PrimV(*sign < 0);
    case ql::ComparisonOp::LessThanOrEqual: return ql::PrimV(*sign <= 0);
    case ql::ComparisonOp::GreaterThan: return ql::PrimV(*sign > 0);
    case ql::ComparisonOp::GreaterThanOrEqual: return ql::PrimV(*sign >= 0);
    default: return std::nullopt;
  }
}

std::optional<ql::PrimV> constant_comparison(const ql::ComparisonExpr& comparison, std::size_t depth) {
  const std::optional<ql::PrimV> left = constant_scalar(*comparison.left, depth + 1);
  if (!left) return std::nullopt;
  const bool is_null = std::holds_alternative<ql::NullV>(*left);
  // Null tests are answered before the right operand is looked at, since they need only the left
  // one. An unknown left operand has already ended the call, so IS NULL is never guessed.
  if (comparison.op == ql::ComparisonOp::IsNull) return ql::PrimV(is_null);
  if (comparison.op == ql::ComparisonOp::IsNotNull) return ql::PrimV(!is_null);
  if (!comparison.right) return std::nullopt;
  const std::optional<ql::PrimV> right = constant_scalar(**comparison.right, depth + 1);
  return right ? compare(comparison.op, *left, *right) : std::nullopt;
}

std::optional<ql::PrimV> constant_negation(const ql::BooleanExpr& op, std::size_t depth) {
  // AND and OR get no value here, even when both sides are constant.
  if (op.op != ql::BooleanOp::Not) return std::nullopt;
  const std::optional<ql::PrimV> operand = constant_scalar(*op.left, depth + 1);
  // Passes on both an unknown operand and a known null unchanged: NOT null is null.
  if (!operand || std::holds_alternative<ql::NullV>(*operand)) return operand;
  const auto* truth = std::get_if<bool>(&*operand);
  return truth != nullptr ? std::optional<ql::PrimV>(ql::PrimV(!*truth)) : std::nullopt;
}

}  // namespace

std::optional<ql::PrimV> constant_scalar(const ql::Expression& e, std::size_t depth) {
  // A tree that is too deep counts as not constant instead of raising an error.
  if (depth >= kMaxIrDepth || machine_stack_low()) return std::nullopt;
  if (const auto* literal = std::get_if<ql::PrimV>(&e.node)) return certain_scalar(*literal);
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) return constant_call(*call, depth);
  if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&e.node)) return constant_comparison(*comparison, depth);
  if (const auto* op = std::get_if<ql::BooleanExpr>(&e.node)) return constant_negation(*op, depth);
  if (const auto* general = std::get_if<ql::GeneralExpr>(&e.node)) {
    const auto* access = std::get_if<ql::ListAccess>(general);
    return access != nullptr ? constant_element(*access, depth) : std::nullopt;
  }
  const std::optional<ql::PrimV> folded = fold_arith(e);
  // A folded result goes through the same filter as a literal, so a NaN is turned down here too.
  return folded ? certain_scalar(*folded) : std::nullopt;
}

}  // namespace zarn::engine::ir
