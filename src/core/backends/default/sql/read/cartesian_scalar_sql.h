#pragma once
// Scalar expressions and aggregate calls of a cartesian read: a MATCH of
// lone node patterns that share no variable, each pattern compiled into its
// own table cart_<i> whose columns n<v> (the node value) and n<v>_id (its
// id) carry node slot v. The SELECT over their product reads variables from
// those columns; a property is read through the join cartesian_prop_alias
// names, one per (node, key).

#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::sql::read {

using engine::ir::Slot;

// Where the node variables of a cartesian read live.
class CartesianNodes {
 public:
  // node_names: the whole MATCH's names by slot ("" when anonymous);
  // component_of: node slot -> number i of its table cart_<i>.
  CartesianNodes(std::span<const std::string> node_names, std::map<Slot, std::size_t> component_of);

  // "cart_<i>.n<v>_id" and "cart_<i>.n<v>"; an unknown slot is an internal
  // error ("var not found in any component").
  std::string id_column(Slot v) const;
  std::string value_column(Slot v) const;
  // The slot of a named node variable; none for any other name.
  std::optional<Slot> slot_of(const std::string& name) const;
  const std::map<Slot, std::size_t>& components() const { return component_of_; }

 private:
  std::string table_of(Slot v) const;

  std::span<const std::string> node_names_;
  std::map<Slot, std::size_t> component_of_;
};

// The alias of the node_property join that reads key of node v; the same
// text for every read of that pair.
std::string cartesian_prop_alias(Slot v, std::string_view key);

// A projection expression over the component tables: a node variable is
// its id column, the alias of an aggregate item of the projection is that
// aggregate's call, any other name a column of the SELECT (quoted). A list
// constant ends the statement ("List constants are not supported in
// json_extract context"), as do runtime references, pattern counts, list
// comprehensions, relationships and paths (internal errors).
std::string cartesian_scalar_sql(const engine::ir::IRExpr& expr, const CartesianNodes& nodes,
                                 const engine::ir::Projection& projection);

// "COUNT(*)", "<function>([DISTINCT ]<arg>)" or "<function>(<arg>, <percentile>)".
// collect() of a node gathers its value column, every other aggregate its id.
std::string cartesian_agg_call_sql(const engine::ir::AggItem& item, const CartesianNodes& nodes,
                                   const engine::ir::Projection& projection);

// Why the projection cannot be written over the component tables (a node
// variable used as a value inside an expression, a list constant, a pattern
// count, a runtime reference): the read then takes the general SELECT,
// which gives the same rows. None when it can.
std::optional<std::string> cartesian_projection_unsupported_reason(const engine::ir::Projection& projection,
                                                                   std::span<const std::string> node_names);

}  // namespace zarn::sql::read
