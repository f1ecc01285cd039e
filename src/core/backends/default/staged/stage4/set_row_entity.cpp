// SET x.key = value where x is a row value: each row's value may hold a node
// or a relationship, so the entity's kind and id are read at run time and
// both property tables are written. Per entity the last binds row wins, and
// the value is computed over that row.

#include <fmt/format.h>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage4/graph_shape_deltas.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

namespace set_row_entity_detail {

// The binds column holding the row value.
std::string row_value_column(const BindsSchema& schema, const std::string& var) {
  // Tries the suffixed column first, so when the schema has both x__value and x, x__value is read.
  // With neither there is no entity to write to, and planning stops with an internal error.
  for (const std::string& column : {var + "__value", var}) {
    if (schema_has_column(schema, column)) return column;
  }
  throw internal_error(fmt::format("bind column '{}__value' missing from Stage3 schema for entity SET target", var));
}

// Pairs the run-time kind with the property table it selects: 1 goes with node_property, 2 with
// edge_property. The same numbers are spelled out in the SQL below, so they have to change
// together.
struct EntityKindTables {
  int kind;  // as zarn_cypher_graph_entity_kind gives it
  EntitySql entity;
};

}  // namespace set_row_entity_detail

using namespace set_row_entity_detail;

// Two temporary tables carry the work: the first keeps one binds row per entity, the second that
// entity's id, key and computed value. The kind is part of the partition because a node and a
// relationship can share an id: if rows 1 and 3 hold node 7 and row 2 holds relationship 7, row 3
// wins for (1, 7) and row 2 for (2, 7). Rows holding anything else are filtered out.
void plan_set_row_entity_property(const WriteTarget& target, const engine::ir::SetWrite::RowProperty& write,
                                  std::uint64_t& temp_counter, Steps& steps) {
  const std::int64_t key_id = stage4_key_id_of(target.context, write.key);
  const std::string r = "b." + sql::quote_ident(row_value_column(target.schema, write.var));
  const std::string winners = next_temp_name("__set_entity_winners", temp_counter);
  const std::string win = next_temp_name("__set_entity_win", temp_counter);
  // The value is lowered against alias w, which the INSERT gives the winners table, so it is
  // computed for winning rows only. The joins collected here must follow that same FROM.
  RowJoins joins;
  const std::string value = row_write_expr_sql(target.context, target.names, target.schema, "w", joins, write.value);
  std::string sql = fmt::format(
      "DROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0} AS\nWITH raw AS (\nSELECT\nb.*,\n"
      "(zarn_cypher_graph_entity_kind({1})) AS __entity_kind,\n(zarn_cypher_graph_entity_id({1})) AS __entity_id\n"
      "FROM {2} b\n),\nranked AS (\nSELECT\nraw.*,\nROW_NUMBER() OVER (\n"
      "PARTITION BY raw.__entity_kind, raw.__entity_id\nORDER BY raw.__rn DESC\n) AS _w\nFROM raw\n"
      "WHERE raw.__entity_kind IN (1, 2)\nAND raw.__entity_id IS NOT NULL\n)\nSELECT *\nFROM ranked\nWHERE _w = 1;\n"
      "DROP TABLE IF EXISTS {3};\nCREATE TEMP TABLE {3}(\nentity_kind INTEGER NOT NULL,\n"
      "entity_id INTEGER NOT NULL,\nkey_id INTEGER NOT NULL,\nvalue,\n"
      "PRIMARY KEY(entity_kind, entity_id, key_id)\n) WITHOUT ROWID;\n"
      "INSERT INTO {3}(entity_kind, entity_id, key_id, value)\nSELECT\nw.__entity_kind AS entity_kind,\n"
      "w.__entity_id AS entity_id,\n{4} AS key_id,\n({5}) AS value\nFROM {0} w{6};\n",
      winners, r, target.binds, win, key_id, canonical_value_sql(value), joins.sql());
  const EntityKindTables kinds[] = {{1, EntitySql{write.var, {}, false}}, {2, EntitySql{write.var, {}, true}}};
  for (const auto& [kind, entity] : kinds) {
    sql += property_rows_delta(
        target, entity, false,
        touched_properties_from_sql(win, entity.props(), entity.alias(), entity.id_column(), "entity_id", "w.key_id"),
        fmt::format("w.entity_kind = {}", kind));
    // Null winners are deleted only after the -1 count above, which has to see the old rows.
    sql += fmt::format(
        "DELETE FROM {0}\nWHERE ({1}, key_id) IN (SELECT entity_id, key_id FROM {2} WHERE entity_kind = {3} AND "
        "value IS NULL);\n",
        entity.props(), entity.id_column(), win, kind);
  }
  push_sql(steps, std::move(sql));
  upsert_node_props(steps, fmt::format("SELECT\nw.entity_id AS node_id,\nw.key_id AS key_id,\nw.value AS value\n"
                                       "FROM {} w\nWHERE w.entity_kind = 1",
                                       win));
  upsert_edge_props(steps, fmt::format("SELECT\nw.entity_id AS edge_id,\nw.key_id AS key_id,\nw.value AS value\n"
                                       "FROM {} w\nWHERE w.entity_kind = 2",
                                       win));
  std::string after;
  // Kept apart from the first text because this count must run after both upserts. It still reads
  // the second temporary table, so the drops come last.
  for (const auto& [kind, entity] : kinds) {
    after += property_rows_delta(
        target, entity, true,
        touched_properties_from_sql(win, entity.props(), entity.alias(), entity.id_column(), "entity_id", "w.key_id"),
        fmt::format("w.entity_kind = {}", kind));
  }
  push_sql(steps, after + fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};", winners, win));
}

}  // namespace zarn::staged::stage4
