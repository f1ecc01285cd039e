// SET of single properties and of map literals, REMOVE of properties, and
// the dispatch of the other SET and REMOVE items.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/set_write.h"
#include "core/backends/default/staged/stage4/write_constants.h"

namespace zarn::staged::stage4 {

using engine::ir::RemoveWrite;
using engine::ir::ResolvedIRExpr;
using engine::ir::SetWrite;

namespace set_properties_detail {

// A constant has the same text for all rows, so set_map_literal leaves it inline and does not
// compute it into a table first.
bool is_constant(const ResolvedIRExpr& value) {
  return value.get_if<ResolvedIRExpr::Const>() != nullptr || value.get_if<ResolvedIRExpr::PropertyConst>() != nullptr;
}

// For an entity held in a row value: its id is an expression over the value column, not a column
// of its own. That text is what bound_ids, the winner table and the deltas filter with IS NOT
// NULL. A missing column means the stages disagree on the schema, hence an internal error and not
// a shape error.
EntitySql row_entity_sql(const BindsSchema& schema, const std::string& var, bool is_edge) {
  if (const auto column = row_value_column_sql(schema, var)) {
    return EntitySql{var, sql::entity_id_of_kind_sql(*column, is_edge), is_edge};
  }
  throw internal_error(fmt::format("bind column '{}__value' missing from Stage3 schema for entity SET target", var));
}

// Removes the keys from every bound entity.
void remove_keys(const WriteTarget& target, const EntitySql& entity, const std::vector<std::int64_t>& key_ids,
                 bool count_deltas, Steps& steps) {
  // REMOVE of keys that have no stored id ends here, with no step pushed.
  if (key_ids.empty()) return;
  // The same condition as in the DELETE below, but qualified by the alias that the delta reads the
  // property table under. Both must pick the same rows, or the counts would drift from what is
  // deleted.
  const std::string rows =
      fmt::format("{0}.key_id IN ({1}) AND {0}.{2} IN ({3})", entity.alias(), fmt::join(key_ids, ", "),
                  entity.id_column(), entity.bound_ids(target.binds));
  std::string sql;
  if (count_deltas) {
    // Read before the DELETE, because the delta is computed from the very rows that are about to
    // go. No adding delta follows, since nothing is written back.
    sql += property_rows_delta(target, entity, false, fmt::format("FROM {} AS {}", entity.props(), entity.alias()),
                               rows);
  }
  sql += fmt::format("DELETE FROM {0} WHERE key_id IN ({1}) AND {2} IN ({3});", entity.props(),
                     fmt::join(key_ids, ", "), entity.id_column(), entity.bound_ids(target.binds));
  push_sql(steps, std::move(sql));
}

// One property of every bound entity, the last binds row winning. The value
// is computed before the rows are numbered: the numbering sorts its input,
// which would otherwise hold every column the value reads (on rows unwound
// from a collected list, the whole list per row).
void write_property(const WriteTarget& target, const EntitySql& entity, std::int64_t key_id, const ValueSql& value,
                    bool count_deltas, std::uint64_t& counter, Steps& steps) {
  const std::string w = next_temp_name("__set_prop_win", counter);
  const std::string_view id = entity.id_column();
  // Leaves at most one row per entity. With binds rows (__rn 1, id 7, 'a') and (__rn 2, id 7,
  // 'b'), the numbering gives 'b' _w = 1 and the table holds just (7, key_id, 'b'). Rows with a
  // null id are dropped inside, before they could break the NOT NULL column. The joins of the
  // value are appended right behind alias b, whose columns the value refers to.
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS {0};\n"
      "CREATE TEMP TABLE {0}(\n{1} INTEGER NOT NULL,\nkey_id INTEGER NOT NULL,\nvalue,\nPRIMARY KEY({1}, key_id)\n"
      ") WITHOUT ROWID;\n"
      "INSERT INTO {0}({1}, key_id, value)\n"
      "WITH w AS (\nSELECT\n{1},\nkey_id,\nvalue,\n"
      "ROW_NUMBER() OVER (\nPARTITION BY {1}\nORDER BY __rn DESC\n) AS _w\n"
      "FROM (\nSELECT\n{2} AS {1},\n{3} AS key_id,\n({4}) AS value,\nb.__rn AS __rn\n"
      "FROM {5} b{6}\nWHERE {2} IS NOT NULL\n)\n)\n"
      "SELECT {1}, key_id, value\nFROM w\nWHERE _w = 1;\n",
      w, id, entity.id, key_id, canonical_value_sql(value.value), target.binds, value.joins);
  // One FROM text for both deltas: old rows of these (entity, key) pairs are subtracted before the
  // write, and the rows then present are added after it. It reads the winner table, which
  // therefore has to stay until the last step.
  const std::string touched = touched_properties_from_sql(w, entity.props(), entity.alias(), id, id, "w.key_id");
  if (count_deltas) sql += property_rows_delta(target, entity, false, touched, "");
  // The null flag checked in set_property is known for constants alone. A computed value can still
  // be null in some rows, and where such a row wins, the stored property is deleted here: a winner
  // (7, key_id, NULL) removes that key from entity 7.
  sql += fmt::format("DELETE FROM {0}\nWHERE ({1}, key_id) IN (SELECT {1}, key_id FROM {2} WHERE value IS NULL);",
                     entity.props(), id, w);
  push_sql(steps, std::move(sql));
  const std::string source = fmt::format("SELECT\nw.{},\nw.key_id,\nw.value\nFROM {} w", id, w);
  if (entity.is_edge) {
    upsert_edge_props(steps, source);
  } else {
    upsert_node_props(steps, source);
  }
  std::string after;
  // Has to follow the upsert, so that it sees the new values, and precede the DROP of the table it
  // joins.
  if (count_deltas) after += property_rows_delta(target, entity, true, touched, "");
  push_sql(steps, after + fmt::format("DROP TABLE IF EXISTS {};", w));
}

void set_property(const WriteTarget& target, const EntitySql& entity, const std::string& key, const ValueSql& value,
                  bool count_deltas, std::uint64_t& counter, Steps& steps) {
  // A constant null is a plain removal and needs no winner table. The key is merely looked up
  // here; if it has no stored id, no step is pushed.
  if (value.is_null) {
    if (const auto key_id = stored_key_id(target.context, key)) remove_keys(target, entity, {*key_id}, count_deltas, steps);
    return;
  }
  write_property(target, entity, stage4_key_id_of(target.context, key), value, count_deltas, counter, steps);
}

// v = {...} drops every property of the bound entities first; v += {...}
// writes the map's keys, a null entry removing its key. Entries that are no
// constants are evaluated for every row before the map writes anything, so
// that they read the entity as it was (SET m = {c: m.c + 1}).
void set_map_literal(const WriteTarget& target, const SetWrite::MapLiteral& write, std::uint64_t& counter,
                     Steps& steps) {
  // All entries are checked before a temp name is drawn or a step pushed, so a rejected map leaves
  // the plan as it was. The check also means that computed entries come without joins and can
  // share one SELECT over b below.
  for (const auto& [key, value] : write.entries) {
    if (needs_row_aware_lowering(value)) {
      throw stage4_shape_error(fmt::format("SET map entry '{}' must be a const value for now", key));
    }
  }
  const EntitySql entity = entity_sql(target, write.target);
  // This is a query over the binds, not a saved list. It runs again in both deltas and in the
  // DELETE, and gives the same owners as long as the binds table stays unchanged.
  const std::string owners = entity.bound_ids(target.binds);
  std::string computed;  // the table of the computed entries, once there is one
  std::vector<ValueSql> values;
  std::vector<std::string> columns;
  std::vector<std::string> computed_values;
  for (const auto& [key, value] : write.entries) {
    ValueSql sql = write_value_sql(target, value);
    // Swaps the expression for a lookup of its saved result by row number. For {a: 1, b: m.c + 1,
    // d: m.e}, a stays inline, b becomes column v0 and d becomes v1: the numbers count computed
    // entries, not map entries.
    if (!is_constant(value)) {
      if (computed.empty()) computed = next_temp_name("__set_map_values", counter);
      const std::string column = fmt::format("v{}", columns.size());
      columns.push_back(column);
      computed_values.push_back(fmt::format("({})", sql.value));
      sql.value = fmt::format("(SELECT s.{} FROM {} s WHERE s.__rn = b.__rn)", column, computed);
    }
    // Kept in step with write.entries, because the loop that writes the properties pairs the two
    // by index.
    values.push_back(std::move(sql));
  }
  std::string before;
  // The INSERT names no columns, so the selected values must follow the order of the created ones.
  // __rn is the primary key, which needs row numbers to be unique in the binds. Rows without an
  // entity are left out; write_property skips them as well, so no lookup misses its row.
  if (!columns.empty()) {
    before += fmt::format(
        "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(__rn INTEGER PRIMARY KEY, {1});\n"
        "INSERT INTO {0}\nSELECT b.__rn, {2}\nFROM {3} b\nWHERE {4} IS NOT NULL;\n",
        computed, fmt::join(columns, ", "), fmt::join(computed_values, ", "), target.binds, entity.id);
  }
  // Subtracts all properties of the owners here and adds all of them back at the end. If an entity
  // has 3 properties and the map changes one and adds one, 3 rows are taken off and 4 put back.
  before += owner_properties_delta(target, entity, false, owners);
  // Comes after the computed values are saved and the old rows are counted, since both read what
  // this deletes.
  if (write.replace) {
    before += fmt::format("DELETE FROM {} WHERE {} IN ({});", entity.props(), entity.id_column(), owners);
  }
  push_sql(steps, std::move(before));
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Deltas are off, because the owner-wide pair around this loop already covers these rows and
    // they would be counted twice. Entries are written in order, so for a repeated key the later
    // one stays.
    set_property(target, entity, write.entries[i].first, values[i], false, counter, steps);
  }
  std::string after = owner_properties_delta(target, entity, true, owners);
  if (!columns.empty()) after += fmt::format("DROP TABLE IF EXISTS {};", computed);
  push_sql(steps, std::move(after));
}

}  // namespace set_properties_detail

using namespace set_properties_detail;

// The __value column is preferred over one with the bare name. No column is a normal answer here:
// row_entity_sql turns it into an error, while the row dependency reads take it as no entity. The
// result is tied to alias b for the binds table.
std::optional<std::string> row_value_column_sql(const BindsSchema& schema, const std::string& var) {
  for (const std::string& column : {var + "__value", var}) {
    if (schema_has_column(schema, column)) return "b." + sql::quote_ident(column);
  }
  return std::nullopt;
}

// Takes the cheapest form that fits: constant text, an expression over the binds row, or one that
// needs extra joins. A caller must add the joins to its FROM clause behind b.
ValueSql write_value_sql(const WriteTarget& target, const ResolvedIRExpr& value) {
  if (is_constant(value)) {
    ConstSql constant = const_value_sql(value);
    return ValueSql{std::move(constant.text), {}, constant.is_null};
  }
  if (!needs_row_aware_lowering(value)) return ValueSql{binds_write_expr_sql(target.names, target.schema, value), {}};
  RowJoins joins;
  // Fills joins while it builds the text, so joins.sql() may be read only afterwards.
  std::string sql = row_write_expr_sql(target.context, target.names, target.schema, "b", joins, value);
  return ValueSql{std::move(sql), joins.sql()};
}

// The ids 7, 7 and NULL give just 7. The table is aliased b because the id text refers to that
// alias.
std::string EntitySql::bound_ids(std::string_view binds) const {
  return fmt::format("SELECT DISTINCT {0} FROM {1} b WHERE {0} IS NOT NULL", id, binds);
}

// A row name, when given, takes precedence over the slot. The slot is an index into the edge or
// node names, and the name found there leads to the id column of the binds.
EntitySql entity_sql(const WriteTarget& target, const engine::ir::SetEntity& entity) {
  if (!entity.row.empty()) return row_entity_sql(target.schema, entity.row, entity.is_edge);
  const auto& list = entity.is_edge ? target.names.edges : target.names.nodes;
  if (entity.slot < 0 || static_cast<std::size_t>(entity.slot) >= list.size()) {
    throw internal_error(entity.is_edge ? "edge var out of bounds" : "node var out of bounds");
  }
  const std::string& name = list[static_cast<std::size_t>(entity.slot)];
  const std::string column = id_column_of(name);
  require_bind_column(target.schema, column);
  return EntitySql{name, "b." + sql::quote_ident(column), entity.is_edge};
}

// Gives empty text when no graph shape is kept, so callers can append the result without a check.
// The rows in `from` must carry the alias of the entity. Call it with add = false before a write
// and add = true after it.
std::string property_rows_delta(const WriteTarget& target, const EntitySql& entity, bool add, std::string_view from,
                                std::string_view where) {
  if (!target.context.keep_graph_shape) return {};
  const DeltaSign sign = add ? DeltaSign::Add : DeltaSign::Remove;
  return entity.is_edge ? edge_properties_delta_sql(sign, from, where) : node_properties_delta_sql(sign, from, where);
}

std::string owner_properties_delta(const WriteTarget& target, const EntitySql& entity, bool add,
                                   std::string_view owner_ids) {
  return property_rows_delta(target, entity, add, fmt::format("FROM {} AS {}", entity.props(), entity.alias()),
                             fmt::format("{}.{} IN ({})", entity.alias(), entity.id_column(), owner_ids));
}

void plan_set(const WriteTarget& target, const SetWrite& write, std::uint64_t& temp_counter, Steps& steps) {
  if (const auto* property = std::get_if<SetWrite::Property>(&write.node)) {
    set_property(target, entity_sql(target, property->target), property->key,
                 write_value_sql(target, property->value), true, temp_counter, steps);
  } else if (const auto* map = std::get_if<SetWrite::MapLiteral>(&write.node)) {
    set_map_literal(target, *map, temp_counter, steps);
  } else if (const auto* from = std::get_if<SetWrite::MapFrom>(&write.node)) {
    plan_set_map_from(target, *from, temp_counter, steps);
  } else {
    const auto& labels = std::get<SetWrite::Labels>(write.node);
    std::vector<std::int64_t> ids;
    // SET needs an id for each label it adds, whereas plan_remove skips labels that have no stored
    // id.
    for (const std::string& label : labels.labels) ids.push_back(label_id_of(target.context, label));
    plan_label_transition(target, labels.node, std::move(ids), true, temp_counter, steps);
  }
}

void plan_remove(const WriteTarget& target, const RemoveWrite& write, std::uint64_t& temp_counter, Steps& steps) {
  if (const auto* properties = std::get_if<RemoveWrite::Properties>(&write.node)) {
    const EntitySql entity = entity_sql(target, properties->target);
    std::vector<std::int64_t> ids;
    for (const std::string& key : properties->keys) {
      if (const auto id = stored_key_id(target.context, key)) ids.push_back(*id);
    }
    // Sorted so that the SQL does not depend on the order in which the keys were written: REMOVE
    // n.a, n.b and REMOVE n.b, n.a give the same text.
    std::sort(ids.begin(), ids.end());
    remove_keys(target, entity, ids, true, steps);
    return;
  }
  const auto& labels = std::get<RemoveWrite::Labels>(write.node);
  std::vector<std::int64_t> ids;
  for (const std::string& label : labels.labels) {
    if (const auto id = stored_label_id(target.context, label)) ids.push_back(*id);
  }
  plan_label_transition(target, labels.node, std::move(ids), false, temp_counter, steps);
}

}  // namespace zarn::staged::stage4
