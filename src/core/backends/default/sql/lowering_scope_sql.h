#pragma once
// Small helpers of the emitters that meet lowering: which kind of graph
// variable a name is in a lowering scope, temporal constructor arguments of a
// WHERE, and the right operand of STARTS WITH under OPTIONAL MATCH.

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/engine/ir/ir_filter.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::sql {

// A lowering scope: up to three single names and three sets of names.
struct LoweringScope {
  std::optional<std::string> first;   // a relationship
  std::optional<std::string> second;  // a node
  std::optional<std::string> third;   // a node
  std::set<std::string> first_set;    // relationships
  std::set<std::string> second_set;   // nodes
  std::set<std::string> third_set;    // nodes
};

enum class ScopeVarKind : std::uint8_t { Node = 0, Relationship = 1, NotGraph = 2 };

// The single names first, then the sets, in order; the first hit decides.
ScopeVarKind scope_contains_var(const LoweringScope& scope, const std::string& name);

// The argument lowered for the WHERE, kept with its entry; an argument that
// does not lower fails with InvalidQuery "unsupported temporal constructor
// argument in WHERE: <argument>".
std::pair<std::string, engine::ir::IRExpr> lower_temporal_where_arg(std::string entry,
                                                                    const ql::Expression& argument,
                                                                    const engine::ir::VarScopes& scopes);

// The quoted text of a constant-string right operand; InvalidQuery for a
// missing or any other operand.
template <class V>
std::string optional_starts_with_rhs_sql(const engine::ir::IRPredicateT<V>& predicate);

}  // namespace zarn::sql
