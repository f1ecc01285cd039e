/*
 * Answers questions about expressions and patterns for the block segmenter: which variables are
 * read, whether an aggregate occurs, which names a pattern binds. The variable queries share one
 * scoped walk, which tracks the names list comprehensions bind; queries that ignore variable names
 * use the plain expression walk. Both walks report false once a visitor stops, so a search stops
 * at its first hit and negates the result. Nothing is kept between calls, and results point at
 * nothing in the syntax tree.
 */
#include "core/engine/segment_visitors.h"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>

#include "core/engine/rowless_conjuncts.h"
#include "ql/analyzer/function_names.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine {
namespace {

using ql::WalkStep;

// Names bound by enclosing list comprehensions: a chain of frames shared by
// the pending nodes of one walk.
struct Scope {
  // Borrowed from the comprehension node, so the tree must stay alive and unchanged during the
  // walk.
  const std::string* name;
  const Scope* parent;
  bool binds(std::string_view n) const noexcept {
    for (const Scope* s = this; s != nullptr; s = s->parent) {
      if (*s->name == n) return true;
    }
    return false;
  }
};

struct Pending {
  const ql::Expression* e;
  const Scope* scope;
};

// Walks e in pre-order with the comprehension scope of every node. visit(e,
// scope) returns the step; the list of a comprehension stays in the outer
// scope, its WHERE and projection are in the inner one.
template <class Visit>
bool walk_scoped(const ql::Expression& root, Visit&& visit) {
  // Pending nodes hold pointers to frames, so a frame must neither move when another is added nor
  // go away before the walk ends.
  std::deque<Scope> frames;  // stable addresses
  std::vector<Pending> stack{{&root, nullptr}};
  std::vector<Pending> children;
  while (!stack.empty()) {
    const Pending at = stack.back();
    stack.pop_back();
    const WalkStep step = visit(*at.e, at.scope);
    // False means a visitor stopped the walk; true means it ran to the end, skipped subtrees
    // aside.
    if (step == WalkStep::Stop) return false;
    if (step == WalkStep::SkipChildren) continue;
    children.clear();
    if (const auto* lc = std::get_if<ql::ListComprehension>(&at.e->node)) {
      const Scope* inner = &frames.emplace_back(Scope{&lc->iterator.var, at.scope});
      // In [x IN x WHERE x > 0 | x + 1] the x after IN is an outer variable, while those in the
      // condition and the projection are bound by the frame.
      children.push_back({&*lc->iterator.expression, at.scope});
      if (lc->condition) children.push_back({&**lc->condition, inner});
      if (lc->transform) children.push_back({&**lc->transform, inner});
    } else {
      ql::for_each_child(*at.e, [&](const ql::Expression& child) { children.push_back({&child, at.scope}); });
    }
    // The stack pops from its back, so children go on in reverse to be visited in source order.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return true;
}

// Returns a node inside e rather than a copy, as expr_uses_names_nested compares its address.
const ql::Expression& unwrap_aliases(const ql::Expression& e) {
  const ql::Expression* at = &e;
  while (const auto* alias = std::get_if<ql::Alias>(&at->node)) at = &*alias->expr;
  return *at;
}

void add_atom_variables(const std::vector<ql::PatternAtom>& atoms, NameSet& out) {
  for (const ql::PatternAtom& atom : atoms) {
    const std::optional<std::string>& var = std::holds_alternative<ql::NodePattern>(atom)
                                                ? std::get<ql::NodePattern>(atom).var
                                                : std::get<ql::RelationPattern>(atom).var;
    if (var) out.insert(*var);
  }
}

}  // namespace

// Adds to `out` without clearing it. False means the reads can't be listed in full and `out` may
// be partly filled, so a caller must then assume that any variable may be read.
bool expr_free_variables(const ql::Expression& e, NameSet& out, const NameSet& bound) {
  return walk_scoped(e, [&](const ql::Expression& node, const Scope* scope) {
    switch (node.kind()) {
      case ql::ExpressionKind::PatternComprehensionE:
      case ql::ExpressionKind::PatternPredicateE:
      case ql::ExpressionKind::ExistentialSubqueryE:
        return WalkStep::Stop;
      case ql::ExpressionKind::VarE: {
        const std::string& name = std::get<ql::VarE>(node.node).name;
        if (name != "*" && !bound.contains(name) && (scope == nullptr || !scope->binds(name))) out.insert(name);
        return WalkStep::Continue;
      }
      case ql::ExpressionKind::GeneralOpE: {
        // A property access whose key is_named_property_key rejects ends the walk too, making the
        // answer unknown.
        const auto* access = std::get_if<ql::PropertyAccess>(&std::get<ql::GeneralExpr>(node.node));
        return access != nullptr && !ql::is_named_property_key(*access->key) ? WalkStep::Stop : WalkStep::Continue;
      }
      default:
        return WalkStep::Continue;
    }
  });
}

// Subtrees under CASE and the pattern forms are skipped, so a false result says nothing about
// names read inside them.
bool expr_references_name(const ql::Expression& e, std::string_view name) {
  const bool clear = walk_scoped(e, [&](const ql::Expression& node, const Scope* scope) {
    switch (node.kind()) {
      case ql::ExpressionKind::CaseE:
      case ql::ExpressionKind::PatternComprehensionE:
      case ql::ExpressionKind::PatternPredicateE:
      case ql::ExpressionKind::ExistentialSubqueryE:
        return WalkStep::SkipChildren;
      case ql::ExpressionKind::VarE: {
        const bool hit = std::get<ql::VarE>(node.node).name == name && (scope == nullptr || !scope->binds(name));
        return hit ? WalkStep::Stop : WalkStep::Continue;
      }
      default:
        return WalkStep::Continue;
    }
  });
  return !clear;
}

bool is_aggregate_call(const ql::FunctionE& call) noexcept {
  // stDev and stDevP are aggregates the engine refuses: a WITH calling them
  // groups rows like any aggregate, so that the call is lowered (and
  // refused) whether or not a later clause reads it.
  return ql::is_aggregate_function(call.name) || ql::names_function(call.name, "stDev") ||
         ql::names_function(call.name, "stDevP");
}

// Finds an aggregate at any depth: count(n) + 1 counts as well as a bare count(n).
bool expr_has_aggregate(const ql::Expression& e) {
  return !ql::walk_expression(e, [](const ql::Expression& node) {
    const auto* call = std::get_if<ql::FunctionE>(&node.node);
    return call != nullptr && is_aggregate_call(*call) ? WalkStep::Stop : WalkStep::Continue;
  });
}

bool expr_has_list_comprehension(const ql::Expression& e) {
  return !ql::walk_expression(e, [](const ql::Expression& node) {
    return node.kind() == ql::ExpressionKind::ListComprehensionE ? WalkStep::Stop : WalkStep::Continue;
  });
}

NameSet pattern_variables(const std::vector<ql::PathPattern>& paths) {
  NameSet out;
  for (const ql::PathPattern& path : paths) add_atom_variables(path.pattern, out);
  return out;
}

NameSet single_entity_variables(const std::vector<ql::PathPattern>& paths) {
  NameSet out;
  for (const ql::PathPattern& path : paths) {
    for (const ql::PatternAtom& atom : path.pattern) {
      const auto* rel = std::get_if<ql::RelationPattern>(&atom);
      const std::optional<std::string>& var = rel != nullptr ? rel->var : std::get<ql::NodePattern>(atom).var;
      // A relationship with a range, such as [r*1..3], binds a list of relationships, so its
      // variable isn't sure to hold a single entity.
      if (var && (rel == nullptr || !rel->range)) out.insert(*var);
    }
  }
  return out;
}

// If x aliases an item that may fail, ORDER BY x alone gives false, while ORDER BY x + 1 gives
// true.
bool sort_key_reads_failing_alias_within(const std::vector<ql::SortItem>& keys, const ql::WithClause& with,
                                         const std::function<bool(const std::string&)>& holds_entity) {
  NameSet failing;
  for (const ql::Expression& item : with.exprs) {
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    if (alias != nullptr && item_may_fail(item, holds_entity)) failing.insert(alias->name);
  }
  return !failing.empty() && std::any_of(keys.begin(), keys.end(), [&](const ql::SortItem& key) {
    return expr_uses_names_nested(key.expr, failing, true);
  });
}

bool expr_uses_names_nested(const ql::Expression& e, const NameSet& names, bool top_level) {
  // With top_level set, a key that is nothing but a variable, aliased or not, is no hit: for the
  // name x, `x` and `x AS y` give false, `x + 1` gives true. Otherwise every unbound occurrence
  // counts.
  const ql::Expression* top = top_level ? &unwrap_aliases(e) : nullptr;
  const bool clear = walk_scoped(e, [&](const ql::Expression& node, const Scope* scope) {
    const auto* var = std::get_if<ql::VarE>(&node.node);
    // Compares addresses, not values, so only that one node is exempt and an equal variable deeper
    // down still counts.
    if (var == nullptr || &node == top) return WalkStep::Continue;
    const bool hit = names.contains(var->name) && (scope == nullptr || !scope->binds(var->name));
    return hit ? WalkStep::Stop : WalkStep::Continue;
  });
  return !clear;
}

std::optional<LiteralNumber> literal_number(const ql::PrimV& literal) noexcept {
  if (const auto* i = std::get_if<std::int64_t>(&literal)) {
    // A double holds integers exactly only up to 2^53, so 9007199254740993 becomes
    // 9007199254740992; the mark still records that the literal was an integer.
    return LiteralNumber{static_cast<double>(*i), NumberMark::Integer};
  }
  if (const auto* f = std::get_if<double>(&literal)) return LiteralNumber{*f, NumberMark::Float};
  return std::nullopt;
}

}  // namespace zarn::engine
