#pragma once
// The tables a read statement defines per MATCH variable in its WITH list
// (node candidates n<v>, property maps n<v>_props and e<v>_props) and the
// edge_type join of a relationship in the main SELECT. <v> is the decimal
// slot of the variable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::sql::read {

using engine::ir::Slot;

// What the projection reads of the variables.
struct ValueNeeds {
  std::set<Slot> node_values;  // whole nodes: a property map n<v>_props
  std::set<Slot> edge_values;  // whole relationships: e<v>_props and the type name
  std::set<Slot> edge_types;   // relationships whose type name is read
};

// A LIMIT pushed into the candidate table of one node.
struct NodeLimitHint {
  bool enabled = false;
  Slot var = 0;
  std::int64_t count = 0;
};

// Relationship type names split into the known ids (ascending) and the names
// the catalog does not hold (in pattern order).
struct ResolvedTypes {
  std::vector<std::int64_t> known_ids;
  std::vector<std::string> missing_names;
};

ResolvedTypes edge_type_ids_split(const ReadCatalog& catalog, std::span<const std::string> types);

// True when the filter holds a NOT or an existence test anywhere: such a
// filter is never taken apart into branches of local filters.
bool filter_has_complex_leaf(const engine::ir::ResolvedWhereIR& filter);
// The most branches of a normal form a candidate table unites. The normal
// form grows exponentially (nine ANDed two-term ORs have 512 branches, and
// SQLite takes at most 500 terms in one compound SELECT); a larger filter is
// tested whole in the statement's WHERE clause instead, in SQL that grows
// with the filter.
inline constexpr std::size_t kMaxFilterBranches = 16;
// Whether the node's filter can be its candidate table n<v>f: every branch
// of its normal form holds a predicate an index can serve (a property
// compared by =, <, <=, >, >=, IN or STARTS WITH, a label test, an id test
// by = or IN) and every predicate is one the local filters take and none
// computes a value that may raise (local_filter_may_fail).
bool node_filter_cte_eligible(const engine::ir::NodeBinding& node);
// Whether the relationship's filter can be its table e<v>f, on the same
// terms but for the index.
bool edge_filter_cte_eligible(const engine::ir::EdgeBinding& edge);

// n<v> per node (its candidates, narrowed by the label groups of its labels,
// or of the labels every branch of its filter requires; "WHERE 0" when no
// group holds them), n<v>f per node in filter_nodes and n<v>_props per node
// in node_values; CTEs separated by ",\n".
void emit_node_ctes(const ReadCatalog& catalog, std::string& out, std::span<const engine::ir::NodeBinding> nodes,
                    const std::set<Slot>& node_values, const NodeLimitHint& limit_hint,
                    const std::set<Slot>& filter_nodes);
// e<v>f per relationship in filter_edges (the union of its filter's
// branches), e<v>_props per relationship in edge_values.
void emit_edge_ctes(const ReadCatalog& catalog, std::string& out, std::span<const engine::ir::EdgeBinding> edges,
                    const ValueNeeds& needs, const std::set<Slot>& filter_edges);
// The property map (key-name order) of the entities whose ids id_source selects.
void emit_props_cte(std::string& out, std::string_view cte_name, std::string_view json_column,
                    std::string_view property_table, std::string_view fk_column, std::string_view id_source_sql);
// The condition of "JOIN edge_type e<v>t ON e<v>t.id = +e<v>.type_id ...":
// restricted to the pattern's types unless restriction_done (types without an
// id are matched by name, so the known ones still match), or unrestricted
// when the type name or value is needed; otherwise no join.
std::optional<std::string> edge_type_join_condition(const engine::ir::EdgeBinding& edge, const ReadCatalog& catalog,
                                                    const ValueNeeds& needs, bool restriction_done);
// That join, when there is one.
void emit_edge_type_join(std::string& out, const engine::ir::EdgeBinding& edge, const ReadCatalog& catalog,
                         const ValueNeeds& needs, bool restriction_done);

}  // namespace zarn::sql::read
