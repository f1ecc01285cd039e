#pragma once
// SET and REMOVE items over a block's binds table, set-based: when several
// binds rows write the same property of one entity, the row with the
// highest `__rn` wins, and a winning null removes the property. Rows whose
// variable is unbound (NULL id) write nothing. Labels move nodes between
// label groups.
//
// The writes keep the graph-shape counts explicitly: a step counts what it
// touches with -1 before it changes anything and with +1 afterwards.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/stage4/stage4_ops.h"
#include "core/backends/default/staged/stage4/write_expr_sql.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged::stage4 {

// What every write of a block plans against.
struct WriteTarget {
  const Stage4Context& context;
  const WriteNames& names;
  const BindsSchema& schema;
  std::string binds;  // the binds table, quoted
};

// Throws EngineError: the shape error "Stage4 map SET merge|replace from
// expression currently supports only graph property maps", the errors of
// the value lowering, Internal for a missing binds column, dictionary id or
// variable slot.
void plan_set(const WriteTarget& target, const engine::ir::SetWrite& write, std::uint64_t& temp_counter,
              Steps& steps);
void plan_remove(const WriteTarget& target, const engine::ir::RemoveWrite& write, std::uint64_t& temp_counter,
                 Steps& steps);

// ---- shared by the SET writers -------------------------------------------------------------

// The property table of a node or relationship variable and its binds id.
struct EntitySql {
  std::string name;     // the variable
  std::string id;       // b."{name}__id"
  bool is_edge = false;

  std::string_view props() const { return is_edge ? "edge_property" : "node_property"; }
  std::string_view id_column() const { return is_edge ? "edge_id" : "node_id"; }
  // The alias the graph-shape delta statements read the property rows under.
  std::string_view alias() const { return is_edge ? "ep" : "np"; }
  // The distinct bound ids of the binds table.
  std::string bound_ids(std::string_view binds) const;
};

// Internal "node var out of bounds" ("edge var ...") for a slot outside the
// plan's lists; the binds id column (for a row value, its value column)
// must exist.
EntitySql entity_sql(const WriteTarget& target, const engine::ir::SetEntity& entity);

// The property-row delta of `from` / `where` (rows under entity.alias()),
// or nothing when the block keeps no graph-shape counts.
std::string property_rows_delta(const WriteTarget& target, const EntitySql& entity, bool add, std::string_view from,
                                std::string_view where);

// The graph-shape delta of every property of the owners that `owner_ids`
// (a SELECT of ids) yields.
std::string owner_properties_delta(const WriteTarget& target, const EntitySql& entity, bool add,
                                   std::string_view owner_ids);

// Whether the value reads the property `key` of a node (relationship), or
// all of its properties: a SET of that key must then apply its rows in
// order.
bool reads_written_property(const engine::ir::ResolvedIRExpr& value, bool is_edge, const std::string& key);

// One property item of a row-ordered write: its value is SQL over the binds
// row b and its property `joins`.
struct RowOrderedItem {
  EntitySql entity;
  std::int64_t key_id = 0;
  std::string value_sql;
  std::string joins;
};

// Properties of the bound entities as one run-time step: the set-based
// statements `set_based` (SQL steps only) when no entity of the items is
// bound in two rows, else row by row in ascending `__rn`, each row's items
// in order, every value reading what earlier rows and items wrote; a NULL
// value removes the property.
void write_properties_in_row_order(const WriteTarget& target, const std::vector<RowOrderedItem>& items,
                                   bool count_deltas, const Steps& set_based, Steps& steps);

// The SET items of one clause that begin `writes` when they are property
// items and one of them reads a property another writes (SET n.a = n.a + x,
// n.h = n.a): planned as one row-ordered write. Returns how many writes it
// planned; 0 leaves every write to plan_set. The same for the items of a
// MERGE's ON CREATE or ON MATCH.
std::size_t plan_set_clause_in_row_order(const WriteTarget& target, std::span<const engine::ir::WriteOp> writes,
                                         std::uint64_t& temp_counter, Steps& steps);
std::size_t plan_set_clause_in_row_order(const WriteTarget& target, std::span<const engine::ir::MergeAction> actions,
                                         std::uint64_t& temp_counter, Steps& steps);

// SET v = source, SET v += source (set_map_source.cpp).
void plan_set_map_from(const WriteTarget& target, const engine::ir::SetWrite::MapFrom& write,
                       std::uint64_t& temp_counter, Steps& steps);

// Moves every bound node of `node` to the label group of its labels with
// `label_ids` added (or removed); nothing for no ids (set_labels.cpp).
void plan_label_transition(const WriteTarget& target, const engine::ir::SetEntity& node,
                           std::vector<std::int64_t> label_ids, bool add, std::uint64_t& temp_counter, Steps& steps);

}  // namespace zarn::staged::stage4
