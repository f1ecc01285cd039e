#pragma once
// SET and REMOVE items over a block's binds table. An item applies to all
// rows at once: when several binds rows write the same property of one
// entity, the row with the highest `__rn` wins, and a winning null removes
// the property. Rows whose variable is unbound (NULL id) write nothing.
// Labels move nodes between label groups. A clause whose rows depend on
// each other applies them one after the other (plan_set_clause).
//
// The writes keep the graph-shape counts explicitly: a step counts what it
// touches with -1 before it changes anything and with +1 afterwards.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The items of the SET or REMOVE clause that begins `writes` (the writes
// sharing its `clause` number); returns how many writes it planned. Each
// item applies to all rows at once (plan_set, plan_remove) unless the rows
// depend on each other: a value reads what an item of the clause writes
// (SET n.c = n.c + 1, SET n.a = n.b, n.b = 1) and, when the statement runs,
// an entity the clause writes turns out to be read or written in more than
// one row (set_row_dependencies.h).
// Such rows apply one after the other in ascending `__rn`, each row's
// items in order, every value reading what the rows and items before it
// wrote. The same for the items of a MERGE's ON CREATE or ON MATCH.
std::size_t plan_set_clause(const WriteTarget& target, std::span<const engine::ir::WriteOp> writes,
                            std::uint64_t& temp_counter, Steps& steps);
std::size_t plan_set_clause(const WriteTarget& target, std::span<const engine::ir::MergeAction> actions,
                            std::uint64_t& temp_counter, Steps& steps);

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

// The binds column of a row value over the binds row b: "{var}__value", or
// the column named `var`; none when the schema has neither.
std::optional<std::string> row_value_column_sql(const BindsSchema& schema, const std::string& var);

// The property-row delta of `from` / `where` (rows under entity.alias()),
// or nothing when the block keeps no graph-shape counts.
std::string property_rows_delta(const WriteTarget& target, const EntitySql& entity, bool add, std::string_view from,
                                std::string_view where);

// The graph-shape delta of every property of the owners that `owner_ids`
// (a SELECT of ids) yields.
std::string owner_properties_delta(const WriteTarget& target, const EntitySql& entity, bool add,
                                   std::string_view owner_ids);

// A value as SQL over the binds row b, with the property joins it needs;
// `is_null` for the null constant.
struct ValueSql {
  std::string value;
  std::string joins;
  bool is_null = false;
};
ValueSql write_value_sql(const WriteTarget& target, const engine::ir::ResolvedIRExpr& value);

// SET v = source, SET v += source (set_map_source.cpp).
void plan_set_map_from(const WriteTarget& target, const engine::ir::SetWrite::MapFrom& write,
                       std::uint64_t& temp_counter, Steps& steps);

// Moves every bound node of `node` to the label group of its labels with
// `label_ids` added (or removed); nothing for no ids (set_labels.cpp).
void plan_label_transition(const WriteTarget& target, const engine::ir::SetEntity& node,
                           std::vector<std::int64_t> label_ids, bool add, std::uint64_t& temp_counter, Steps& steps);

}  // namespace zarn::staged::stage4
