#pragma once
// The variable names that expressions and patterns of a block refer to, and
// small lookups of names in a block's maps.

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/ir/lower_match.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

using OrderedNames = std::set<std::string>;

// Adds every variable the expression names, except the RETURN * marker:
// operands, arguments, CASE parts, list and map values, subscripts, property
// bases, comprehensions (their iterator included), the element names,
// properties, range bounds, WHERE and projection of pattern comprehensions,
// the element names of pattern predicates, and the element names and
// clauses of EXISTS subqueries. A property key is not a variable.
void collect_expr_vars(const ql::Expression& expression, OrderedNames& names);
void collect_expr_list_vars(const std::vector<ql::Expression>& expressions, OrderedNames& names);

// The names of the named node elements of all paths.
OrderedNames collect_pattern_node_names(const std::vector<ql::PathPattern>& paths);

struct AtomNames {
  std::vector<std::string> nodes;  // sorted, without duplicates
  std::vector<std::string> relationships;
};
AtomNames pattern_atom_names(const std::vector<ql::PatternAtom>& atoms);

// Adds each element's variable and the variables its property values and
// range bounds read.
void collect_pattern_atom_names(const std::vector<ql::PatternAtom>& atoms, OrderedNames& names);

// The row sources of `scope` that iterate one of `value_vars`.
std::unordered_map<std::string, std::string> scope_bind_sources(
    const CarriedScope& scope, const std::vector<std::string>& value_vars);

// The slot of `name` in `slots`; nothing for no name or an unmapped one.
std::optional<Slot> slot_of_name(const std::optional<std::string>& name, const NameSlots& slots);

// lower_match_patterns, or an empty match (no bindings, no filter) when
// there is no pattern.
LoweredMatch lower_match_or_empty(const FunctionRegistry& registry, const std::vector<ql::PathPattern>& patterns,
                                  const std::optional<ql::Expression>& where,
                                  const NameSlots& values);

}  // namespace zarn::engine::ir
