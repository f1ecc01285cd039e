#pragma once
// The node elements and property maps of CREATE patterns: whether a node
// element names an existing node or makes a new one, the record of each new
// node (a variable written twice in one CREATE is one node), and the split
// of a property map into values known now and values computed per row.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

// The names a CREATE clause's values may read, each name to its slot. The
// node map grows as the clause makes named nodes, so that a later value of
// the same clause can read them.
struct CreateValueScope {
  const NameSlots& rows;   // value variables of the block
  NameSlots& nodes;        // nodes bound before the clause, then those it made
  const NameSlots& edges;  // relationships bound before the clause
};

// What one CREATE clause has built so far.
struct CreateClauseState {
  std::vector<CreateNodeSpec> nodes;
  std::unordered_map<std::string, std::size_t> created_index;  // name to position in `nodes`
  std::uint32_t anonymous_counter = 0;
  std::set<std::string> referenced_existing;
};

struct CreateProps {
  LiteralProps literal_props;
  DynamicProps dynamic_props;
};

// Literals (nulls left out) and constant arithmetic go to literal_props;
// folded temporal constants and per-row values (lower_clause_expr.h) to
// dynamic_props, in written order.
CreateProps split_create_props(const std::vector<ql::MapEntry>& props, const CreateValueScope& scope);

// The node elements' identity. A name in `bound_nodes` or among the row
// variables is Existing; writing labels or properties on it is refused (a
// bound variable cannot be declared again). A new named node takes its slot
// from `planned_slots` into the scope's node map.
CreateNodeRef lower_create_node(const ql::NodePattern& element, const std::set<std::string>& bound_nodes,
                                const NameSlots& planned_slots, CreateValueScope& scope,
                                CreateClauseState& state);

// The variable of the first named node element, patterns and elements in
// order.
std::optional<std::string> first_named_node(const std::vector<ql::PathPattern>& patterns);

}  // namespace zarn::engine::ir
