// SET v = source and SET v += source, where the source is a map held by a
// row value (its keys known only at run time) or the properties of another
// node or relationship.

#include <fmt/format.h>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage4/property_upserts.h"
#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

using engine::ir::ResolvedIRExpr;
using engine::ir::SetWrite;

namespace set_map_source_detail {

// One entry of a map read by json_each (alias je) as a stored value: JSON
// booleans become stored booleans, arrays canonical lists where they can
// be, objects temporal values or JSON-backed values.
std::string json_entry_value_sql() {
  const std::string element = sql::json_element_value_sql("je.value");
  return fmt::format(
      "(CASE\nWHEN je.type = 'null' THEN NULL\nWHEN je.type = 'true' THEN X'01'\nWHEN je.type = 'false' THEN X'00'\n"
      "WHEN je.type = 'array' THEN {}\nWHEN je.type = 'object' THEN {}\nELSE je.value\nEND)",
      canonical_value_sql(element), element);
}

void upsert(const EntitySql& entity, Steps& steps, std::string_view source) {
  if (entity.is_edge) {
    upsert_edge_props(steps, source);
  } else {
    upsert_node_props(steps, source);
  }
}

// The map of every bound row as JSON text in a table (owner_id, js, __rn);
// a bound row whose value is no map fails the statement on the CHECK
// constraint zarn_stage4_set_map_expr_must_be_object.
std::string collect_row_maps(const WriteTarget& target, const EntitySql& entity, const ResolvedIRExpr& source,
                             std::uint64_t& counter, Steps& steps) {
  const std::string value = fmt::format("({})", binds_write_expr_sql(target.names, target.schema, source));
  // A temporal value is no map, though its JSON text is an object.
  const std::string js = fmt::format("(CASE WHEN typeof({0}) = 'blob' AND NOT ({1}) THEN zarn_value_to_json_text({0}) END)",
                                     value, sql::temporal_operand_test_sql(value));
  const std::string m = next_temp_name("__set_map_src", counter);
  const std::string c = next_temp_name("__set_map_check", counter);
  push_sql(steps,
           fmt::format("DROP TABLE IF EXISTS {0};\n"
                       "CREATE TEMP TABLE {0}(\nowner_id INTEGER NOT NULL,\njs TEXT,\n__rn INTEGER NOT NULL\n);\n"
                       "INSERT INTO {0}(owner_id, js, __rn)\nSELECT\n{1} AS owner_id,\n{2} AS js,\nb.__rn AS __rn\n"
                       "FROM {3} b\nWHERE {1} IS NOT NULL;\n"
                       "DROP TABLE IF EXISTS {4};\n"
                       "CREATE TEMP TABLE {4}(\nok INTEGER CONSTRAINT zarn_stage4_set_map_expr_must_be_object "
                       "CHECK (ok = 1)\n);\n"
                       "INSERT INTO {4}(ok)\nSELECT 0\nFROM {0}\n"
                       "WHERE js IS NULL\nOR json_valid(js) != 1\nOR json_type(js) <> 'object'\nLIMIT 1;\n"
                       "DROP TABLE {4};",
                       m, entity.id, js, target.binds, c));
  return m;
}

// "=": the winning row's map replaces every property; "+=": maps combine
// key by key, the later row winning per key, a null entry removing its key.
void set_map_from_row(const WriteTarget& target, const EntitySql& entity, const SetWrite::MapFrom& write,
                      std::uint64_t& counter, Steps& steps) {
  const std::string m = collect_row_maps(target, entity, write.source, counter, steps);
  const std::string owners = fmt::format("SELECT owner_id FROM {}", m);
  const std::string w = next_temp_name(write.replace ? "__set_map_owner_win" : "__set_map_win", counter);
  std::string sql = owner_properties_delta(target, entity, false, owners);
  sql += fmt::format("INSERT OR IGNORE INTO key_dict(name)\nSELECT DISTINCT CAST(je.key AS TEXT)\nFROM {} m\n"
                     "JOIN json_each(m.js) AS je;\nDROP TABLE IF EXISTS {};\n",
                     m, w);
  std::string source;
  if (write.replace) {
    sql += fmt::format(
        "CREATE TEMP TABLE {0} AS\nSELECT owner_id, js\nFROM (\nSELECT\nowner_id,\njs,\nROW_NUMBER() OVER (\n"
        "PARTITION BY owner_id\nORDER BY __rn DESC\n) AS _w\nFROM {1}\n)\nWHERE _w = 1;\n"
        "DELETE FROM {2}\nWHERE {3} IN (\nSELECT owner_id FROM {0}\n);",
        w, m, entity.props(), entity.id_column());
    source = fmt::format(
        "SELECT\nm.owner_id AS {},\nkd.id AS key_id,\n{} AS value\nFROM {} m\nJOIN json_each(m.js) AS je\n"
        "JOIN key_dict kd ON kd.name = CAST(je.key AS TEXT)",
        entity.id_column(), json_entry_value_sql(), w);
  } else {
    sql += fmt::format(
        "CREATE TEMP TABLE {0} AS\nSELECT owner_id, key_id, value\nFROM (\nSELECT\nm.owner_id AS owner_id,\n"
        "kd.id AS key_id,\n{1} AS value,\nROW_NUMBER() OVER (\nPARTITION BY m.owner_id, kd.id\n"
        "ORDER BY m.__rn DESC\n) AS _w\nFROM {2} m\nJOIN json_each(m.js) AS je\n"
        "JOIN key_dict kd ON kd.name = CAST(je.key AS TEXT)\n)\nWHERE _w = 1;\n"
        "DELETE FROM {3}\nWHERE ({4}, key_id) IN (SELECT owner_id, key_id FROM {0} WHERE value IS NULL);",
        w, json_entry_value_sql(), m, entity.props(), entity.id_column());
    source = fmt::format("SELECT\nw.owner_id AS {},\nw.key_id AS key_id,\nw.value AS value\nFROM {} w",
                         entity.id_column(), w);
  }
  push_sql(steps, std::move(sql));
  upsert(entity, steps, source);
  push_sql(steps, owner_properties_delta(target, entity, true, owners) +
                      fmt::format("DROP TABLE IF EXISTS {};\nDROP TABLE IF EXISTS {};", w, m));
}

// properties(m): "=" copies the source of each target's last row, after
// dropping the target's properties; "+=" copies the sources of all its
// rows, the later row winning per key. An unbound source copies nothing.
// What is copied is read before anything is written, so that a target that
// is its own source (SET n = properties(n)) keeps its properties.
void copy_props_from_entity(const WriteTarget& target, const EntitySql& entity,
                            const engine::ir::ResolvedGraphSelector::Properties& source, bool replace,
                            std::uint64_t& counter, Steps& steps) {
  const EntitySql from =
      entity_sql(target, engine::ir::SetEntity{source.var, source.kind == engine::ir::VarKind::Edge, {}});
  const std::string p = next_temp_name("__set_map_copy_props", counter);
  std::string sql = fmt::format("DROP TABLE IF EXISTS {};\n", p);
  std::string owners;
  std::string drop = fmt::format("DROP TABLE IF EXISTS {};", p);
  if (replace) {
    const std::string w = next_temp_name("__set_map_copy_win", counter);
    sql += fmt::format(
        "DROP TABLE IF EXISTS {0};\n"
        "CREATE TEMP TABLE {0} AS\nSELECT owner_id, src_id\nFROM (\nSELECT\n{1} AS owner_id,\n{2} AS src_id,\n"
        "ROW_NUMBER() OVER (\nPARTITION BY {1}\nORDER BY b.__rn DESC\n) AS _w\nFROM {3} b\nWHERE {1} IS NOT NULL\n)\n"
        "WHERE _w = 1;\n"
        "CREATE TEMP TABLE {4} AS\nSELECT w.owner_id, src.key_id, src.value\nFROM {0} w\n"
        "JOIN {5} src ON src.{6} = w.src_id;\n",
        w, entity.id, from.id, target.binds, p, from.props(), from.id_column());
    owners = fmt::format("SELECT owner_id FROM {}", w);
    drop += fmt::format("\nDROP TABLE IF EXISTS {};", w);
  } else {
    sql += fmt::format(
        "CREATE TEMP TABLE {0} AS\nSELECT owner_id, key_id, value\nFROM (\nSELECT\n{1} AS owner_id,\n"
        "src.key_id AS key_id,\nsrc.value AS value,\nROW_NUMBER() OVER (\nPARTITION BY {1}, src.key_id\n"
        "ORDER BY b.__rn DESC\n) AS _w\nFROM {2} b\nJOIN {3} src ON src.{4} = {5}\nWHERE {1} IS NOT NULL\n)\n"
        "WHERE _w = 1;\n",
        p, entity.id, target.binds, from.props(), from.id_column(), from.id);
    owners = fmt::format("SELECT DISTINCT owner_id FROM {}", p);
  }
  sql += owner_properties_delta(target, entity, false, owners);
  if (replace) sql += fmt::format("DELETE FROM {} WHERE {} IN ({});", entity.props(), entity.id_column(), owners);
  push_sql(steps, std::move(sql));
  upsert(entity, steps,
         fmt::format("SELECT\np.owner_id AS {},\np.key_id AS key_id,\np.value AS value\nFROM {} p",
                     entity.id_column(), p));
  push_sql(steps, owner_properties_delta(target, entity, true, owners) + drop);
}

}  // namespace set_map_source_detail

using namespace set_map_source_detail;

void plan_set_map_from(const WriteTarget& target, const SetWrite::MapFrom& write, std::uint64_t& temp_counter,
                       Steps& steps) {
  const EntitySql entity = entity_sql(target, write.target);
  if (write.source.get_if<ResolvedIRExpr::RowField>() != nullptr ||
      write.source.get_if<ResolvedIRExpr::Var>() != nullptr) {
    set_map_from_row(target, entity, write, temp_counter, steps);
    return;
  }
  if (const auto* graph = write.source.get_if<ResolvedIRExpr::Graph>()) {
    using Selector = engine::ir::ResolvedGraphSelector;
    if (const auto* properties = std::get_if<Selector::Properties>(&graph->selector.node)) {
      copy_props_from_entity(target, entity, *properties, write.replace, temp_counter, steps);
      return;
    }
  }
  throw stage4_shape_error(fmt::format("Stage4 map SET {} from expression currently supports only graph property maps",
                                       write.replace ? "replace" : "merge"));
}

}  // namespace zarn::staged::stage4
