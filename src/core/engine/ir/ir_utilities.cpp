/*
 * Collects helpers for lowering a query: replacing bound variables in the syntax tree, quoting
 * texts for SQL, gathering CREATE patterns into a clause and hashing strings. Substitution does
 * the tree work on a copy, and both substitute functions rely on it. The remaining helpers are
 * independent of it and of each other.
 */
#include "core/engine/ir/ir_utilities.h"

#include "core/engine/ir/ir_depth.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

using types::Box;
using types::Overload;

// Replaces free variables in an expression in place. Patterns and EXISTS bodies are left as they
// are, so a bound name inside them is not replaced.
class Substitution {
 public:
  explicit Substitution(const BoundExpressions& bound) : bound_(bound) {}

  void rewrite(ql::Expression& e) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    if (const auto* var = std::get_if<ql::VarE>(&e.node)) {
      // Not walking the replacement keeps a binding that mentions its own name from expanding
      // forever: with x bound to x + 1, x becomes x + 1 once. The assignment destroys the node
      // `var` points into, so `var` must not be used after it.
      if (const auto it = bound_.find(var->name); it != bound_.end()) e = it->second;
      return;  // the bound expression is taken as it is
    }
    // Serves the operator types, whose right side is absent for unary forms.
    const auto operands = [this](auto& op) {
      rewrite(*op.left);
      if (op.right) rewrite(**op.right);
    };
    const auto optional = [this](std::optional<Box<ql::Expression>>& child) {
      if (child) rewrite(**child);
    };
    std::visit(
        Overload{
            [&](ql::StringOpExpr& op) { operands(op); },
            [&](ql::ListOpExpr& op) { operands(op); },
            [&](ql::PrimV&) {},
            [&](ql::ListV& list) {
              for (auto& element : list.elements) rewrite(element);
            },
            [&](ql::ListComprehension& c) {
              // The source list is evaluated outside the iterator's scope, so it is rewritten
              // before the shadowing test. With x bound to xs, [x IN x WHERE x > 1] becomes [x IN
              // xs WHERE x > 1].
              rewrite(*c.iterator.expression);
              if (bound_.contains(c.iterator.var)) return;  // the iterator shadows the bound name
              optional(c.condition);
              optional(c.transform);
            },
            [&](Box<ql::PatternComprehension>&) {},
            [&](ql::CaseExpr& case_expr) {
              // The two forms differ in that only SCase has a test expression; arms and ELSE are
              // treated alike.
              std::visit(Overload{
                             [&](ql::SCase& c) {
                               rewrite(*c.test);
                               whens(c.when);
                               rewrite(*c.else_);
                             },
                             [&](ql::GCase& c) {
                               whens(c.when);
                               rewrite(*c.else_);
                             },
                         },
                         case_expr);
            },
            [&](ql::Alias& alias) { rewrite(*alias.expr); },
            [&](ql::ComparisonExpr& op) { operands(op); },
            [&](ql::BooleanExpr& op) { operands(op); },
            [&](ql::ArithmeticExpr& op) { operands(op); },
            [&](ql::VarE&) {},
            [&](ql::FunctionE& call) {
              for (auto& arg : call.args) rewrite(arg);
            },
            [&](ql::GeneralExpr& general) { rewrite_general(general); },
            [&](ql::ParameterE&) {},
            [&](ql::ArithFoldError&) {},
            [&](ql::MapE& map) {
              for (auto& entry : map.entries) rewrite(entry.value);
            },
            [&](ql::PatternPredicate&) {},
            [&](Box<ql::ExistentialBody>&) {},
        },
        e.node);
  }

 private:
  // The first part of an arm is a value to compare in one CASE form and a predicate in the other;
  // both may hold bound names.
  void whens(std::vector<ql::When>& arms) {
    for (auto& arm : arms) {
      rewrite(*arm.predicate_or_value);
      rewrite(*arm.result);
    }
  }
  void rewrite_general(ql::GeneralExpr& general) {
    std::visit(Overload{
                   [&](ql::PlusPrime& e) {
                     rewrite(*e.left);
                     rewrite(*e.right);
                   },
                   [&](ql::PropertyAccess& e) { rewrite(*e.base); },  // the key names a property
                   [&](ql::ListAccess& e) {
                     rewrite(*e.list);
                     rewrite(*e.index);
                   },
                   [&](ql::ListSlice& e) {
                     rewrite(*e.list);
                     // Either bound of a slice may be absent.
                     if (e.range.start) rewrite(**e.range.start);
                     if (e.range.end) rewrite(**e.range.end);
                   },
                   [&](ql::Assign& e) {
                     rewrite(*e.target);
                     rewrite(*e.value);
                   },
                   [&](ql::PlusAssign& e) {
                     rewrite(*e.target);
                     rewrite(*e.value);
                   },
                   [&](ql::AddLabels& e) { rewrite(*e.target); },
                   [&](ql::RemoveLabels& e) { rewrite(*e.target); },
               },
               general);
  }

  const BoundExpressions& bound_;
  std::size_t depth_ = 0;
};

}  // namespace

ql::Expression substitute_bound_vars_in_expr(const ql::Expression& expression,
                                             const BoundExpressions& bound) {
  // The rewrite works on a copy, so the caller's expression stays unchanged.
  ql::Expression copy = expression;
  Substitution(bound).rewrite(copy);
  return copy;
}

std::vector<ql::Expression> substitute_bound_vars(const std::vector<ql::Expression>& expressions,
                                                  const BoundExpressions& bound) {
  std::vector<ql::Expression> out;
  out.reserve(expressions.size());
  for (const auto& e : expressions) {
    const auto* var = std::get_if<ql::VarE>(&e.node);
    const auto it = var != nullptr ? bound.find(var->name) : bound.end();
    // An item that is just a bound variable keeps its name through an alias: with x bound to
    // n.age, x becomes n.age AS x. Inside a larger item, as in x + 1, the value is put in without
    // an alias.
    if (it != bound.end()) {
      out.emplace_back(ql::Alias{it->second, var->name});
    } else {
      out.push_back(substitute_bound_vars_in_expr(e, bound));
    }
  }
  return out;
}

// Wraps each text in single quotes and doubles the quotes inside it: O'Brien becomes 'O''Brien'.
// An empty text gives '', and order and count are kept.
std::vector<std::string> quote_sql_string_list(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    std::string quoted = "'";
    for (const char c : text) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    out.push_back(quoted + "'");
  }
  return out;
}

// Gathers all pending patterns into one CREATE clause at the end of `clauses`. Without the early
// return, an empty list would add a clause with no patterns.
void flush_pending_create(std::vector<ql::PathPattern>& pending, std::vector<ql::Clause>& clauses) {
  if (pending.empty()) return;
  clauses.emplace_back(ql::CreateClause{std::move(pending)});
  // A moved-from vector has no guaranteed content, so it is cleared before the caller collects
  // patterns again.
  pending.clear();
}

// Takes the running state as a parameter, so several strings can be chained into one hash. The
// multiplication wraps modulo 2^64, which is well defined for unsigned integers.
std::uint64_t fnv1a_hash_str(std::uint64_t state, std::string_view text) noexcept {
  constexpr std::uint64_t kPrime = 1099511628211ull;
  // Without the cast, a char above 0x7f could be sign-extended and flip the upper bits, making the
  // hash depend on the platform.
  for (const char c : text) state = (state ^ static_cast<unsigned char>(c)) * kPrime;
  // Mixes in an end marker, a byte that does not occur in UTF-8. Chaining "ab", "c" thus feeds in
  // different bytes than "a", "bc", and an empty string still adds a step.
  return (state ^ 0xffu) * kPrime;
}

}  // namespace zarn::engine::ir
