#pragma once
// The property reads of the filters in a read statement's WHERE clause. Each
// distinct (variable, key) pair is LEFT JOINed once under its own alias,
// keyed by (node_id or edge_id, key_id), instead of a correlated subquery per
// read; a missing property reads as NULL through the LEFT JOIN. Past
// kMaxFilterJoins pairs the rest are read by correlated subqueries, since
// SQLite joins at most 64 tables.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "core/backends/default/sql/node_aliases.h"
#include "core/backends/default/sql/read/read_catalog.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::sql::read {

using engine::ir::Slot;

// A property ('n' node, 'e' relationship), label ('l') or row field ('r')
// read of a filter; ordered by kind, variable, key.
struct GfPropRef {
  char kind = 'n';
  std::optional<Slot> var;
  std::string key;
  auto operator<=>(const GfPropRef&) const = default;
};

// Join key texts: "n:<v>:<key>" and "e:<v>:<key>".
std::string global_node_key(Slot v, std::string_view key);
std::string global_edge_key(Slot v, std::string_view key);

// The reads of one operand / one filter. A variable outside node_ids or
// edge_ids (for its kind) is an internal error.
void collect_gf_prop_refs(const engine::ir::ResolvedPredAccess& access, const std::set<Slot>& node_ids,
                          const std::set<Slot>& edge_ids, std::set<GfPropRef>& refs);
void collect_where_gf_prop_refs(const engine::ir::ResolvedWhereIR& filter, const std::set<Slot>& node_ids,
                                const std::set<Slot>& edge_ids, std::set<GfPropRef>& refs);

inline constexpr std::size_t kMaxFilterJoins = 24;

// Writes "LEFT JOIN node_property <alias> ON ..." / "LEFT JOIN edge_property
// ..." per property read of the filters (the first kMaxFilterJoins) and
// returns join key -> the SQL of the property's value. node_id_sql gives the
// id column of a node slot.
std::map<std::string, std::string> write_gf_joins(const ReadCatalog& catalog, std::string& out,
                                                  std::span<const engine::ir::ResolvedWhereIR* const> filters,
                                                  const std::set<Slot>& node_ids, const std::set<Slot>& edge_ids,
                                                  const std::function<std::string(Slot)>& node_id_sql);

}  // namespace zarn::sql::read
