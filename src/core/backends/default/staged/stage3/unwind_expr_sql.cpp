/*
 * Writes the SQL text of a resolved expression as it is evaluated for one row, together with the
 * SQL that opens a list as rows. The writer class supplies the hooks its base calls for variables,
 * row fields, graph values and references, and each hook finds its columns by name in the column
 * map. Paths take one of two routes: a path handed over by an earlier block is read from its value
 * column, a path of the current block from the path tables by the row's key. The row-source
 * functions return nothing when the expression does not have their form, so a caller can try
 * another way. Expressions that cannot be written are refused by exception while the SQL is built,
 * before it runs.
 */
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"

#include <fmt/format.h>

#include <optional>

#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/graph_lookups.h"
#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/stage3/filter_helpers.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/stage3_scalar_writer.h"
#include "core/backends/default/staged/stage3/unwind_expr_entities.h"

namespace zarn::staged {

namespace unwind_expr_detail {

using engine::ir::ResolvedIRExpr;

// Keeps references to the analysis and the column map, so both must outlive the writer;
// unwind_expr_sql creates one per call and drops it once the text is returned. The hooks share no
// state of their own beyond these two. The pointers that the lookups return point into the column
// map, so the map must not change while a writer is in use.
class UnwindExprWriter final : public Stage3ScalarWriter {
 public:
  UnwindExprWriter(const Stage3Analysis& analysis, const ColumnSqlMap& columns)
      : Stage3ScalarWriter(
            {.pattern_count_refusal = "pattern counts are not supported in Stage3 UNWIND expression lowering"},
            "__ulc"),
        analysis_(analysis),
        columns_(columns) {}

 protected:
  std::string var_sql(const engine::ir::Slot& slot) override {
    // The sign is tested before the cast, which would otherwise turn -1 into a huge index and
    // report it as out of bounds.
    if (slot < 0) throw stage3_shape_error("dynamic UNWIND expression does not support negative scalar env ids");
    if (static_cast<std::size_t>(slot) >= analysis_.scalar_names.size()) {
      throw stage3_shape_error("dynamic UNWIND expression var id out of bounds");
    }
    const std::string& name = analysis_.scalar_names[static_cast<std::size_t>(slot)];
    // The order decides which meaning a name gets: its own entry in the map, then the variable of
    // an enclosing comprehension, then the "__value" column. With only "x__value" in the map, a
    // comprehension variable x is therefore read instead of the column.
    if (const std::string* found = lookup(name)) return *found;
    if (const std::string* element = iterator_element(name)) return *element;
    if (const std::string* found = lookup(name + "__value")) return *found;
    throw invalid_query(
        fmt::format("dynamic UNWIND expression cannot reference scalar alias '{}' in this Stage3 path", name));
  }
  std::string row_field_sql(const std::string& alias, const std::string& field) override {
    const bool whole = is_whole_value_field(field);
    // A comprehension's variable shadows the row's columns of that name.
    if (const std::string* element = iterator_element(alias)) {
      return whole ? *element : row_value_field_sql(*element, field, analysis_.block_ids);
    }
    // A field is looked up as a column of its own only when it is the whole value or one of the
    // fields known to have one. For alias a, the whole value reads "a__value" and such a field f
    // reads "a__f"; if that column is absent, f is read out of "a__value" below. The whole value
    // has no second try, since "a__value" was already the column looked for.
    const bool own_column = whole || field_has_own_column(field);
    const std::string* found = own_column ? lookup(alias + "__" + (whole ? std::string("value") : field)) : nullptr;
    if (found != nullptr) return *found;
    if (!whole) {
      if (const std::string* value = lookup(alias + "__value")) {
        return row_value_field_sql(*value, field, analysis_.block_ids);
      }
    }
    throw invalid_query(fmt::format(
        "dynamic UNWIND expression cannot resolve row field '{}.{}' in this Stage3 path", alias, field));
  }
  // Graph values read the row's id columns; names come from the block's
  // snapshot (property key ids) or the statement's name tables.
  std::string graph_sql(const Selector& selector) override {
    // Overload resolution picks the selector_sql for the selector's kind; kinds without an
    // overload of their own land in the template at the end of the group, which refuses them.
    return std::visit([this](const auto& s) { return selector_sql(s); }, selector.node);
  }
  std::string runtime_ref_sql(engine::ir::IRExprKind kind, const engine::ir::Slot& slot) override {
    using K = engine::ir::IRExprKind;
    // A path without a carried value and without a row key leaves this branch and reaches the
    // throw at the end, as does an entity whose id column is not found.
    if (kind == K::RuntimePathRef) {
      if (const std::string* value = carried_path_value(slot)) return *value;
      // Read as its value: a row value may reach any expression of a later
      // clause, and the functions it reaches see only what the SQL hands them.
      const std::string* row = lookup(std::string(kPathRowKeyColumn));
      if (row != nullptr && slot >= 0) return unwind_path_value_sql(path_index(slot), *row);
    } else if (const std::string* id = entity_id(kind == K::RuntimeEdgeRef, slot)) {
      return kind == K::RuntimeEdgeRef ? sql::runtime_edge_ref_sql(*id) : sql::runtime_node_ref_sql(*id);
    }
    throw stage3_shape_error("graph references in a dynamic UNWIND expression");
  }
  std::optional<std::string> path_row_key(engine::ir::Slot path) const override {
    const std::string* row = lookup(std::string(kPathRowKeyColumn));
    // Gives no key for a carried path, because that path is read from its value and not from the
    // path tables. Unlike the private overload without arguments, this one reports a missing key
    // as an empty result instead of throwing.
    if (row == nullptr || path < 0 || carried_path_value(path) != nullptr) return std::nullopt;
    return *row;
  }
  // A path of the block's own rows, or one an earlier block carried.
  std::optional<engine::ir::Slot> path_read_by_parts(const Expr& operand) override {
    // A slot is returned only when one of the two sources, the carried value or the row key, is
    // present. The path selectors below rely on the same two sources, so a path accepted here can
    // be read by them.
    const auto* ref = operand.get_if<Expr::RuntimePathRef>();
    if (ref == nullptr || ref->var < 0) return std::nullopt;
    if (carried_path_value(ref->var) == nullptr && lookup(std::string(kPathRowKeyColumn)) == nullptr) return std::nullopt;
    return ref->var;
  }
  // References are not values JSON holds: an entity goes in as its
  // kind-marked object, a path of this block as its value read from the
  // row's path rows, and a row value that may be a reference (an entity
  // unwound before) as what it names.
  std::string element_sql(const Expr& item) override {
    using K = engine::ir::IRExprKind;
    if (item.kind() == K::RuntimeNodeRef || item.kind() == K::RuntimeEdgeRef) {
      const bool edge = item.kind() == K::RuntimeEdgeRef;
      const engine::ir::Slot slot = edge ? item.get_if<Expr::RuntimeEdgeRef>()->var : item.get_if<Expr::RuntimeNodeRef>()->var;
      // An entity without an id column is not refused here but falls through to the base writer at
      // the end.
      if (const std::string* id = entity_id(edge, slot)) {
        // The json() call marks the text as JSON, so that a JSON function taking it embeds an
        // object; without it the object would go in as a quoted string.
        return fmt::format("json({})", unwind_entity_json_sql(edge, *id));
      }
    }
    // A carried path skips this branch and is left to the base writer. A negative slot does enter
    // it, because it never counts as carried, and path_index then refuses it.
    if (const auto* path = item.get_if<Expr::RuntimePathRef>(); path != nullptr && carried_path_value(path->var) == nullptr) {
      return sql::marked_json_element_sql(unwind_path_value_sql(path_index(path->var), path_row_key()),
                                          unwind_entity_json_sql);
    }
    // Whether a variable holds a reference is not known while the SQL is written, so the decision
    // is left to the SQL, which gets unwind_entity_json_sql as the means to write out an entity.
    if (item.kind() == K::Var) return sql::marked_json_element_sql(sql(item), unwind_entity_json_sql);
    return Stage3ScalarWriter::element_sql(item);
  }

 private:
  using S = engine::ir::ResolvedGraphSelector;

  std::string selector_sql(const S::NodeId& s) { return id_sql(false, s.var); }
  std::string selector_sql(const S::EdgeId& s) { return id_sql(true, s.var); }
  std::string selector_sql(const S::StartNodeId& s) { return edge_end_sql(s.var, "from_node"); }
  std::string selector_sql(const S::EndNodeId& s) { return edge_end_sql(s.var, "to_node"); }
  // The end node's id is a subquery on the edge table, and it is passed on as the id expression of
  // an ordinary node property read. The key id comes from the block's snapshot while the SQL is
  // written, so the SQL holds a number and not the key's name.
  std::string selector_sql(const S::StartNodeProp& s) {
    return sql::node_property_value_sql(edge_end_sql(s.var, "from_node"), snapshot_key_id_sql(analysis_.block_ids, s.key));
  }
  std::string selector_sql(const S::EndNodeProp& s) {
    return sql::node_property_value_sql(edge_end_sql(s.var, "to_node"), snapshot_key_id_sql(analysis_.block_ids, s.key));
  }
  std::string selector_sql(const S::Prop& s) {
    const bool edge = s.kind == engine::ir::VarKind::Edge;
    const std::string id = id_sql(edge, s.var);
    const std::string key = snapshot_key_id_sql(analysis_.block_ids, s.key);
    return edge ? sql::edge_property_value_sql(id, key) : sql::node_property_value_sql(id, key);
  }
  std::string selector_sql(const S::EdgeType& s) { return rel_type_name_sql(id_sql(true, s.var)); }
  std::string selector_sql(const S::HasLabel& s) {
    return node_has_label_sql(id_sql(false, s.var), cached_label_id(analysis_.block_ids, s.label));
  }
  std::string selector_sql(const S::Labels& s) { return sql::node_labels_sql(id_sql(false, s.var)); }
  std::string selector_sql(const S::Keys& s) {
    const bool edge = s.kind == engine::ir::VarKind::Edge;
    return entity_key_names_sql(edge, id_sql(edge, s.var));
  }
  std::string selector_sql(const S::Properties& s) {
    const bool edge = s.kind == engine::ir::VarKind::Edge;
    return unwind_entity_properties_sql(edge, id_sql(edge, s.var));
  }
  std::string selector_sql(const S::PathNodes& s) {
    // In the three path selectors the carried value is tried first. Only a path without one goes
    // on to the path tables, where path_row_key() throws if the map has no row key.
    if (const std::string* value = carried_path_value(s.var)) return path_value_part_sql(*value, PathPart::Nodes);
    return unwind_path_elements_sql(path_index(s.var), path_row_key(), true);
  }
  std::string selector_sql(const S::PathRels& s) {
    if (const std::string* value = carried_path_value(s.var)) {
      return path_value_part_sql(*value, PathPart::Relationships);
    }
    return unwind_path_elements_sql(path_index(s.var), path_row_key(), false);
  }
  std::string selector_sql(const S::PathLength& s) {
    if (const std::string* value = carried_path_value(s.var)) return path_value_part_sql(*value, PathPart::Length);
    return path_length_from_table_sql(path_index(s.var), path_row_key());
  }
  // Catches each selector kind that has no overload above. A kind added to the variant therefore
  // still compiles and is refused only when an expression uses it.
  template <class Other>
  std::string selector_sql(const Other&) {
    throw stage3_shape_error("graph values in a dynamic UNWIND expression");
  }

  // The value column of a path an earlier block handed over; null for a
  // path of this block.
  const std::string* carried_path_value(engine::ir::Slot slot) const {
    if (slot < 0) return nullptr;
    // Finding a carried path takes two steps: the slot gives the name under which it was handed
    // over, and that name plus "__value" gives the column. The result is also null when the slot
    // is recorded but the map has no such column.
    const auto carried = analysis_.carried_paths.find(static_cast<std::uint64_t>(slot));
    return carried == analysis_.carried_paths.end() ? nullptr : lookup(carried->second + "__value");
  }

  // The key of the row in the block's path tables.
  const std::string& path_row_key() const {
    const std::string* row = lookup(std::string(kPathRowKeyColumn));
    if (row == nullptr) throw stage3_shape_error("graph values in a dynamic UNWIND expression");
    return *row;
  }
  static std::uint64_t path_index(engine::ir::Slot slot) {
    if (slot < 0) throw stage3_shape_error("dynamic UNWIND expression path id out of bounds");
    return static_cast<std::uint64_t>(slot);
  }

  // The id column of the row's node (or relationship) at `slot`.
  std::string id_sql(bool edge, engine::ir::Slot slot) const {
    if (const std::string* id = entity_id(edge, slot)) return *id;
    throw stage3_shape_error("graph values in a dynamic UNWIND expression");
  }

  std::string edge_end_sql(engine::ir::Slot slot, std::string_view end) const {
    // A scalar subquery gives NULL when no edge has the id, so a NULL relationship yields a NULL
    // end without a test of its own. `end` is pasted in as a column name and must be one of the
    // fixed names the selectors pass.
    return fmt::format("(SELECT e_end.{} FROM edge e_end WHERE e_end.id = ({}))", end, id_sql(true, slot));
  }

  // The id column of the MATCH's node (or relationship) variable at `slot`.
  const std::string* entity_id(bool edge, engine::ir::Slot slot) const {
    // Null covers several cases: no read shape, a slot out of range, a slot with an empty name, or
    // a column the map lacks. id_sql turns all of them into an error, while element_sql takes them
    // as a sign to fall back. A node named n is read from "n__id".
    if (!analysis_.read_shape || slot < 0) return nullptr;
    const std::vector<std::string>& names = edge ? analysis_.read_shape->edge_names : analysis_.read_shape->node_names;
    const auto index = static_cast<std::size_t>(slot);
    if (index >= names.size() || names[index].empty()) return nullptr;
    return lookup(names[index] + "__id");
  }

  const std::string* lookup(const std::string& name) const {
    const auto found = columns_.find(name);
    return found == columns_.end() ? nullptr : &found->second;
  }

  const Stage3Analysis& analysis_;
  const ColumnSqlMap& columns_;
};

}  // namespace unwind_expr_detail

std::string unwind_expr_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                            const engine::ir::ResolvedIRExpr& expr) {
  return unwind_expr_detail::UnwindExprWriter(analysis, columns).sql(expr);
}

std::optional<PathElementRows> list_literal_rows_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                                                     const engine::ir::ResolvedIRExpr& expr, std::string_view alias) {
  const auto* list = expr.get_if<engine::ir::ResolvedIRExpr::List>();
  // An empty list must not go on, since the join below would contain a subquery without any
  // SELECT.
  if (list == nullptr || list->items.empty()) return std::nullopt;
  // One row per position; the element is picked by position in the row.
  std::string positions;
  // For two items a and b under alias u, the join is (SELECT 0 AS __ord UNION ALL SELECT 1) u and
  // the element is (CASE u.__ord WHEN 0 THEN (a) WHEN 1 THEN (b) END). An item that cannot be
  // written throws out of this function; it does not give an empty result.
  std::string element = "(CASE " + std::string(alias) + ".__ord";
  for (std::size_t i = 0; i < list->items.size(); ++i) {
    // Only the first SELECT names the column, because a compound SELECT takes its column names
    // from its first term.
    positions += i == 0 ? fmt::format("SELECT {} AS __ord", i) : fmt::format(" UNION ALL SELECT {}", i);
    element += fmt::format(" WHEN {} THEN ({})", i, unwind_expr_sql(analysis, columns, *list->items[i]));
  }
  element += " END)";
  return PathElementRows{fmt::format("CROSS JOIN ({}) {}\n", positions, alias), std::move(element),
                         std::string(alias) + ".__ord"};
}

std::optional<PathElementRows> path_elements_source_sql(const Stage3Analysis& analysis, const ColumnSqlMap& columns,
                                                        const engine::ir::ResolvedIRExpr& expr, std::string_view alias) {
  using S = engine::ir::ResolvedGraphSelector;
  const auto row = columns.find(std::string(kPathRowKeyColumn));
  const auto* graph = expr.get_if<engine::ir::ResolvedIRExpr::Graph>();
  if (row == columns.end() || graph == nullptr) return std::nullopt;
  const auto at = [&](engine::ir::Slot var, bool nodes) -> std::optional<PathElementRows> {
    // Carried paths are tested by slot alone, whether or not the map has their value column, so
    // none of them is ever opened through the path tables here.
    if (var < 0 || analysis.carried_paths.contains(static_cast<std::uint64_t>(var))) return std::nullopt;
    return path_element_rows_sql(static_cast<std::uint64_t>(var), row->second, nodes, alias);
  };
  if (const auto* nodes = std::get_if<S::PathNodes>(&graph->selector.node)) return at(nodes->var, true);
  if (const auto* rels = std::get_if<S::PathRels>(&graph->selector.node)) return at(rels->var, false);
  return std::nullopt;
}

std::string snapshot_key_id_sql(const BlockIds* block_ids, const std::string& key) {
  if (block_ids != nullptr) {
    const auto found = block_ids->key_ids.find(key);
    if (found != block_ids->key_ids.end()) return std::to_string(found->second);
  }
  return std::to_string(backend::catalog::kMissingId);
}

std::string row_value_field_sql(std::string_view value, std::string_view field, const BlockIds* block_ids) {
  // The field is passed both as a quoted name and as a key id, because whether the value is a map
  // or an entity shows only when the SQL runs.
  return sql::property_access_by_key_id_sql(value, sql::sql_quote_string(field),
                                            snapshot_key_id_sql(block_ids, std::string(field)));
}

// A path read back out of a list is told from a list by its shape: nodes and relationships
// alternate, so two relationships with their three nodes give 5 elements, always an odd number.
// The tests on json_type use IS because a missing member gives NULL; with = the whole condition
// could become NULL, its NOT too, and an ordinary list would be wrapped as a single element.
std::string value_list_json_sql(std::string_view value) {
  // The value is computed once: the test reads it several times, and a list
  // built from lists would grow the SQL exponentially. A path's JSON is an
  // array too, but the path is one value and gives one element: its payload,
  // or the array read back out of a list, whose first element is a node's
  // object without the kind marker entities held in a list carry.
  const std::string held_path = fmt::format(
      "(typeof(__zarn_list.v) = 'blob' AND (substr(__zarn_list.v, 1, 1) = {1} OR (substr(__zarn_list.v, 1, 1) = {2} "
      "AND json_type({0}, '$[0].labels') IS 'array' AND json_type({0}, '$[0].identity') IS 'integer' "
      "AND json_type({0}, '$[0].\"__zarn$type\"') IS NULL AND json_array_length({0}) % 2 = 1)))",
      "__zarn_list.j", sql::tag_byte_literal(types::kPathTag), sql::tag_byte_literal(types::kJsonValueTag));
  // The inner subquery names the value v, the next one derives its JSON text j from v, and the
  // CASE reads both. NULL gives '[]', the list [1,2] passes through unchanged, and the number 5
  // becomes '[5]'.
  return fmt::format(
      "(SELECT CASE WHEN __zarn_list.v IS NULL THEN '[]' WHEN json_valid(__zarn_list.j) = 1 "
      "AND json_type(__zarn_list.j) = 'array' AND NOT {2} THEN __zarn_list.j ELSE json_array(json(__zarn_list.j)) END "
      "FROM (SELECT __zarn_v.v AS v, {1} AS j FROM (SELECT ({0}) AS v) AS __zarn_v) AS __zarn_list)",
      value, sql::value_to_json_text_paren_sql("__zarn_v.v"), held_path);
}


}  // namespace zarn::staged
