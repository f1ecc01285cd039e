/*
 * Gathers the variable names used in expressions and patterns, and does small lookups in slot and
 * row-source maps. The collectors that take a set only add to it, so a caller can gather from
 * several places into one. Whatever expression they are given ends up in collect_expr_vars, which
 * walks the tree and picks up pattern element names on the way. Sets are ordered, so results come
 * out sorted and without duplicates.
 */
#include "core/engine/ir/name_collection.h"

#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

// The reference points into `atom` and lives as long as it does. The lambda spells out its return
// type because a deduced one would copy the optional and leave the result dangling.
const std::optional<std::string>& atom_var(const ql::PatternAtom& atom) {
  return std::visit([](const auto& element) -> const std::optional<std::string>& { return element.var; },
                    atom);
}

std::vector<std::string> sorted_names(OrderedNames names) {
  return {std::make_move_iterator(names.begin()), std::make_move_iterator(names.end())};
}

}  // namespace

void collect_expr_vars(const ql::Expression& expression, OrderedNames& names) {
  // Element names are plain strings rather than expressions, so the walk alone would not report
  // them.
  const auto atom_names = [&names](const std::vector<ql::PatternAtom>& atoms) {
    for (const ql::PatternAtom& atom : atoms) {
      if (const auto& var = atom_var(atom)) names.insert(*var);
    }
  };
  ql::walk_expression(expression, [&](const ql::Expression& e) {
    if (const auto* var = std::get_if<ql::VarE>(&e.node)) {
      if (var->name != "*") names.insert(var->name);
    } else if (const auto* comprehension = std::get_if<Box<ql::PatternComprehension>>(&e.node)) {
      atom_names((*comprehension)->pattern);
    } else if (const auto* predicate = std::get_if<ql::PatternPredicate>(&e.node)) {
      atom_names(predicate->pattern);
    } else if (const auto* body = std::get_if<Box<ql::ExistentialBody>>(&e.node)) {
      if (const auto* pattern = std::get_if<ql::ExistentialPatternWhere>(&(*body)->node)) {
        for (const ql::PathPattern& path : pattern->pattern) atom_names(path.pattern);
      } else {
        // Any body that is not a pattern with a WHERE must be a RegularQuery: std::get throws on
        // another alternative, so a new kind of body needs its own branch.
        for (const ql::Clause& clause : std::get<ql::RegularQuery>((*body)->node).clauses) {
          if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
            for (const ql::PathPattern& path : match->pattern) atom_names(path.pattern);
          }
        }
      }
    }
    // Goes on below nodes already handled, since patterns and subqueries hold further expressions
    // with names of their own.
    return ql::WalkStep::Continue;
  });
}

void collect_expr_list_vars(const std::vector<ql::Expression>& expressions, OrderedNames& names) {
  for (const ql::Expression& expression : expressions) collect_expr_vars(expression, names);
}

OrderedNames collect_pattern_node_names(const std::vector<ql::PathPattern>& paths) {
  OrderedNames names;
  for (const ql::PathPattern& path : paths) {
    for (const ql::PatternAtom& atom : path.pattern) {
      const auto* node = std::get_if<ql::NodePattern>(&atom);
      if (node != nullptr && node->var) names.insert(*node->var);
    }
  }
  return names;
}

// Every element that is not a node counts as a relationship. (a)-[r]->(b)-->(a) gives nodes a, b
// and relationships r; the unnamed arrow adds nothing.
AtomNames pattern_atom_names(const std::vector<ql::PatternAtom>& atoms) {
  OrderedNames nodes;
  OrderedNames relationships;
  for (const ql::PatternAtom& atom : atoms) {
    if (const auto& var = atom_var(atom)) {
      (std::holds_alternative<ql::NodePattern>(atom) ? nodes : relationships).insert(*var);
    }
  }
  return {sorted_names(std::move(nodes)), sorted_names(std::move(relationships))};
}

void collect_pattern_atom_names(const std::vector<ql::PatternAtom>& atoms, OrderedNames& names) {
  for (const ql::PatternAtom& atom : atoms) {
    if (const auto& var = atom_var(atom)) names.insert(*var);
  }
  // Without this step (b {k: a.k}) would give only b and miss the a its value reads.
  ql::for_each_pattern_child(atoms, [&names](const ql::Expression& e) { collect_expr_vars(e, names); });
}

// A name without a source is left out rather than mapped to an empty string, and a repeated name
// adds nothing more.
std::unordered_map<std::string, std::string> scope_bind_sources(
    const CarriedScope& scope, const std::vector<std::string>& value_vars) {
  std::unordered_map<std::string, std::string> out;
  for (const std::string& name : value_vars) {
    if (auto found = scope.bind_sources.find(name); found != scope.bind_sources.end()) {
      out.insert(*found);
    }
  }
  return out;
}

std::optional<Slot> slot_of_name(const std::optional<std::string>& name, const NameSlots& slots) {
  if (!name) return std::nullopt;
  return slot_in(slots, *name);
}

// With no pattern, `where` is not read at all, so a condition passed along with an empty list has
// no effect.
LoweredMatch lower_match_or_empty(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                                  const std::optional<ql::Expression>& where,
                                  const NameSlots& values) {
  if (patterns.empty()) return LoweredMatch{};
  return lower_match_patterns(registry, patterns, where, values);
}

}  // namespace zarn::engine::ir
