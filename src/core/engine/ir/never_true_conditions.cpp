#include "core/engine/ir/never_true_conditions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/constant_scalars.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/projection_rewrites.h"
#include "core/engine/rowless_conjuncts.h"
#include "core/engine/statement_clauses.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine::ir {

namespace never_true_parts {

// Whether `e` holds a node of kind Node (a variable, a parameter).
template <class Node>
bool reads(const ql::Expression& e) {
  bool found = false;
  ql::walk_expression(e, [&found](const ql::Expression& node) {
    found = std::holds_alternative<Node>(node.node);
    return found ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
  return found;
}

// Numeric functions defined on every number and on null.
constexpr std::string_view kTotalNumericFunctions[] = {"abs", "ceil", "floor", "sign"};

bool is_total_numeric_function(std::string_view name) {
  return std::any_of(std::begin(kTotalNumericFunctions), std::end(kTotalNumericFunctions),
                     [name](std::string_view total) { return ascii_iequals(name, total); });
}

bool number_or_null(const ql::PrimV& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return *integer != std::numeric_limits<std::int64_t>::min();  // abs() of it overflows
  }
  return std::holds_alternative<double>(value) || std::holds_alternative<ql::NullV>(value);
}

// A number or null computed without failing: a literal, constant arithmetic,
// or a total numeric function of one.
bool constant_number(const ql::Expression& e, std::size_t depth) {
  if (depth >= kMaxIrDepth || machine_stack_low()) return false;
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) {
    return !call->distinct && call->args.size() == 1 && is_total_numeric_function(call->name) &&
           constant_number(call->args.front(), depth + 1);
  }
  const std::optional<ql::PrimV> folded = fold_arith(e);
  return folded && number_or_null(*folded);
}

// An operand that cannot fail on any row.
bool cannot_fail(const ql::Expression& e) { return !condition_may_fail(e) || constant_number(e, 0); }

bool integer_or_null_bound(const std::optional<types::Box<ql::Expression>>& bound) {
  if (!bound) return true;
  const std::optional<ql::PrimV> folded = fold_arith(**bound);
  return folded && (std::holds_alternative<std::int64_t>(*folded) || std::holds_alternative<ql::NullV>(*folded));
}

// The empty list or null, computed without failing: [], null, or a slice of
// one by integer or null bounds.
bool empty_list_or_null(const ql::Expression& e, std::size_t depth) {
  if (depth >= kMaxIrDepth || machine_stack_low()) return false;
  if (const auto* list = std::get_if<ql::ListV>(&e.node)) return list->elements.empty();
  if (const auto* literal = std::get_if<ql::PrimV>(&e.node)) {
    return std::visit(
        [](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, ql::NullV>) {
            return true;
          } else if constexpr (requires { value.empty(); } && !std::is_same_v<T, std::string>) {
            return value.empty();
          } else {
            return false;
          }
        },
        *literal);
  }
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* slice = general == nullptr ? nullptr : std::get_if<ql::ListSlice>(general);
  return slice != nullptr && empty_list_or_null(*slice->list, depth + 1) && integer_or_null_bound(slice->range.start) &&
         integer_or_null_bound(slice->range.end);
}

// The integer `e` gives on every row without failing.
std::optional<std::int64_t> constant_integer(const ql::Expression& e) {
  const std::optional<ql::PrimV> value = constant_scalar(e);
  const auto* integer = value ? std::get_if<std::int64_t>(&*value) : nullptr;
  return integer != nullptr ? std::optional<std::int64_t>(*integer) : std::nullopt;
}

// Whether a literal list of non-null scalars holds no element equal to
// `value`: numbers compare across kinds, other scalars never equal a number.
bool lacks_integer(const ql::Expression& list, std::int64_t value) {
  const auto* literal = std::get_if<ql::PrimV>(&list.node);
  if (literal == nullptr) return false;
  if (const auto* integers = std::get_if<std::vector<std::int64_t>>(literal)) {
    return std::find(integers->begin(), integers->end(), value) == integers->end();
  }
  if (const auto* floats = std::get_if<std::vector<double>>(literal)) {
    return std::none_of(floats->begin(), floats->end(),
                        [value](double element) { return element == static_cast<double>(value); });
  }
  return std::holds_alternative<std::vector<std::string>>(*literal) ||
         std::holds_alternative<std::vector<bool>>(*literal);
}

// x IN list false (or null) on every row without failing.
bool never_in(const ql::Expression& x, const ql::Expression& list, std::size_t depth) {
  if (empty_list_or_null(list, depth)) return !reads<ql::VarE>(x) && cannot_fail(x);
  const std::optional<std::int64_t> value = constant_integer(x);
  return value && lacks_integer(list, *value);
}

// Whether `e` is false or null on every row without failing. Of a
// conjunction one such operand is enough: the others are not raised on
// (see the header).
bool never_true(const ql::Expression& e, std::size_t depth) {
  if (depth >= kMaxIrDepth || machine_stack_low()) return false;
  if (const std::optional<ql::PrimV> value = constant_scalar(e, depth)) {
    const auto* truth = std::get_if<bool>(&*value);
    return std::holds_alternative<ql::NullV>(*value) || (truth != nullptr && !*truth);
  }
  if (const auto* op = std::get_if<ql::BooleanExpr>(&e.node)) {
    if (!op->right) return false;
    if (op->op == ql::BooleanOp::And) return never_true(*op->left, depth + 1) || never_true(**op->right, depth + 1);
    return op->op == ql::BooleanOp::In && never_in(*op->left, **op->right, depth + 1);
  }
  const auto* cases = std::get_if<ql::CaseExpr>(&e.node);
  const auto* generic = cases == nullptr ? nullptr : std::get_if<ql::GCase>(cases);
  if (generic == nullptr || !never_true(*generic->else_, depth + 1)) return false;
  return std::all_of(generic->when.begin(), generic->when.end(),
                     [depth](const ql::When& arm) { return never_true(*arm.result, depth + 1); });
}

// A WHERE holding a pattern stays whole: lowering decides which pattern forms
// it takes, and one it refuses stays refused beside a false conjunct.
bool drop_if_never_true(std::optional<ql::Where>& where) {
  const ql::Expression no_row(ql::PrimV(false));
  if (!where || where->predicate == no_row || reads<ql::ParameterE>(where->predicate) ||
      expr_has_pattern(where->predicate) || !never_true(where->predicate, 0))
    return false;
  where->predicate = no_row;
  return true;
}

}  // namespace never_true_parts

bool drop_never_true_conditions(ql::Statement& statement) {
  using never_true_parts::drop_if_never_true;
  bool dropped = false;
  for_each_clause_list(statement, [&dropped](std::vector<ql::Clause>& clauses) {
    for (ql::Clause& clause : clauses) {
      if (auto* match = std::get_if<ql::MatchClause>(&clause)) dropped |= drop_if_never_true(match->where_);
      if (auto* optional = std::get_if<ql::OptionalMatchClause>(&clause))
        dropped |= drop_if_never_true(optional->match_.where_);
      if (auto* with = std::get_if<ql::WithClause>(&clause)) dropped |= drop_if_never_true(with->where_);
    }
  });
  return dropped;
}

}  // namespace zarn::engine::ir
