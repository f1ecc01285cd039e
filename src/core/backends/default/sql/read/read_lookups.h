#pragma once
// Small pieces the read emitters share: the relationship-type condition of
// a join, the orientations of a relationship walk, the two plan predicates
// that decide how entity values are built, and the label groups of a label
// set.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::sql::read {

// The property key's id in decimal when the catalog knows it, else the
// key_dict subquery, so a key created after planning still reads.
std::string key_id_sql(const ReadCatalog& catalog, std::string_view key);

// " AND <alias>.type_id IN (<ids>)", or "" for no ids.
std::string edge_type_in_sql(std::string_view alias, std::span<const std::int64_t> type_ids);
// The same test as " AND +<alias>.type_id IN (<ids>)": the unary plus keeps
// the type indexes from driving the join, for a join that must be driven
// from a bound end. Without statistics SQLite takes an equality on the type
// for a handful of rows and would scan every relationship of the type for
// each row of the outer loop.
std::string edge_type_check_sql(std::string_view alias, std::span<const std::int64_t> type_ids);

// One bit per hop: 0 walks the relationship forwards (from_node to to_node),
// 1 backwards. Right: all zeros; Left: all ones; Any: all 2^hops vectors with
// the first hop varying slowest.
std::vector<std::vector<std::uint8_t>> hop_orientations(engine::ir::IRDirection direction, std::size_t hops);

// The LIMIT when it is an integer literal >= 0.
std::optional<std::int64_t> literal_limit(const engine::ir::Projection& projection);

// Entity values by correlated subqueries per output row: a literal LIMIT, no
// ordering, no grouping, no DISTINCT.
bool inline_entity_values(const engine::ir::Projection& projection);
// Entity values built after paging, over ids: whole nodes or relationships
// are returned, not grouped, a literal LIMIT, and either DISTINCT without
// ordering or ordering (not by an entity column) without DISTINCT.
bool limited_entity_shape(const engine::ir::Projection& projection);

// The ids of the label groups holding every label (duplicates ignored);
// none when some label has no id. A failing catalog read ends the statement.
std::vector<std::int64_t> label_group_ids_for(const ReadCatalog& catalog, std::span<const std::string> labels);

}  // namespace zarn::sql::read
