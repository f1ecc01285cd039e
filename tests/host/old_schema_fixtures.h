#pragma once
// Database files at the older schema versions 3 to 8, built from a current
// file by taking away what later versions added:
//   8: the two index catalogs key index_name as a nullable TEXT PRIMARY KEY;
//   7: besides, the five index catalog tables accept only 'NODE' entities;
//   6: no vector catalog tables;
//   5: no full-text catalog tables either;
//   4: graph-shape counts kept by triggers under a control table (the counts
//      here are stale, as a recount must replace them);
//   3: no graph-shape tables at all.
// Every fixture holds the same small graph (seed_graph) and, where the tables
// exist, one row in each index catalog table.

#include <string>

#include "raw_sqlite.h"
#include "zarn.h"

namespace zarn_test {

// Three nodes (Person; Admin+Person; unlabelled) and two KNOWS relationships,
// with text, blob, real and integer properties.
inline void seed_graph(RawDb& raw) {
  raw.exec(R"sql(
    INSERT INTO key_dict (id, name) VALUES (1, 'name'), (2, 'blob'), (3, 'weight');
    INSERT INTO label_type (id, type) VALUES (1, 'Person'), (2, 'Admin');
    INSERT INTO label_group (id, signature, labels_json)
      VALUES (2, 'Person', '["Person"]'), (3, 'Admin|Person', '["Admin","Person"]');
    INSERT INTO label_group_member (group_id, type_id, ordinal) VALUES (2, 1, 0), (3, 2, 0), (3, 1, 1);
    INSERT INTO node (id, label_group_id) VALUES (1, 2), (2, 3), (3, 1);
    INSERT INTO node_property (node_id, key_id, value)
      VALUES (1, 1, 'ann'), (2, 1, 'bob'), (2, 2, X'1001'), (3, 3, 1.5);
    INSERT INTO edge_type (id, type) VALUES (1, 'KNOWS');
    INSERT INTO edge (id, from_node, to_node, type_id) VALUES (1, 1, 2, 1), (2, 3, 1, 1);
    INSERT INTO edge_property (edge_id, key_id, value) VALUES (1, 3, 7), (2, 2, X'20');
  )sql");
}

// The graph-shape counts of seed_graph, one dump per count table.
inline constexpr const char* kSeedNodeScope = "0|1,1|2,2|1";
inline constexpr const char* kSeedNodeProperty =
    "0|3|real||1,1|1|text||2,1|2|blob|10|1,2|1|text||1,2|2|blob|10|1";
inline constexpr const char* kSeedEdgeScope = "1|0|1|1,1|1|1|1,1|1|2|1";
inline constexpr const char* kSeedEdgeProperty = "1|0|1|2|blob|20|1,1|1|1|3|integer||1,1|1|2|3|integer||1";

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Recreates the five (empty) index catalog tables in an older form.
inline void recreate_catalogs(RawDb& raw, bool node_only) {
  static const char* const kParentsFirst[] = {"zarn_fulltext_index_catalog", "zarn_fulltext_dirty",
                                              "zarn_vector_index_catalog", "zarn_vector_dirty",
                                              "zarn_vector_embedding_row_cache"};
  std::string create;
  for (const char* table : kParentsFirst) {
    std::string sql = raw.rows(std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'");
    sql = replace_all(sql, "index_name TEXT NOT NULL PRIMARY KEY", "index_name TEXT PRIMARY KEY");
    if (node_only) {
      sql = replace_all(sql, "CHECK(entity_kind IN ('NODE', 'RELATIONSHIP'))",
                        "CHECK(entity_kind IN ('NODE'))");
    }
    create += sql + ";\n";
  }
  raw.exec(
      "DROP TABLE zarn_vector_embedding_row_cache; DROP TABLE zarn_vector_dirty;"
      "DROP TABLE zarn_vector_index_catalog; DROP TABLE zarn_fulltext_dirty;"
      "DROP TABLE zarn_fulltext_index_catalog;" +
      create);
}

inline void seed_fulltext_catalog(RawDb& raw) {
  raw.exec(R"sql(
    INSERT INTO zarn_fulltext_index_catalog
      (index_name, entity_kind, labels_json, properties_json, analyzer, state)
      VALUES ('ft_people', 'NODE', '["Person"]', '["name"]', 'standard', 'ONLINE');
    INSERT INTO zarn_fulltext_dirty (entity_kind, entity_id) VALUES ('NODE', 2);
  )sql");
}

inline void seed_vector_catalog(RawDb& raw) {
  raw.exec(R"sql(
    INSERT INTO zarn_vector_index_catalog
      (index_name, entity_kind, labels_json, properties_json, embedder, dimensions, metric, state)
      VALUES ('vec_people', 'NODE', '["Person"]', '["name"]', 'mini', 3, 'cosine', 'NEEDS_EMBEDDER');
    INSERT INTO zarn_vector_dirty (index_name, entity_kind, entity_id) VALUES ('vec_people', 'NODE', 1);
    INSERT INTO zarn_vector_embedding_row_cache
      (index_name, entity_kind, entity_id, source_hash, vector_blob, encoding)
      VALUES ('vec_people', 'NODE', 2, 'h2', X'0000803F', 'f32le');
  )sql");
}

// Stand-ins for the maintenance triggers of a version-4 file: only their
// names and tables matter to the migration, which drops them.
inline void add_version4_shape_triggers(RawDb& raw) {
  raw.exec(R"sql(
    CREATE TABLE graph_shape_maintenance_control (
      id INTEGER PRIMARY KEY CHECK(id = 1),
      triggers_enabled INTEGER NOT NULL CHECK(triggers_enabled IN (0, 1)));
    INSERT INTO graph_shape_maintenance_control VALUES (1, 1);
  )sql");
  static const char* const kTriggers[][2] = {
      {"graph_shape_node_insert", "AFTER INSERT ON node"},
      {"graph_shape_node_delete", "BEFORE DELETE ON node"},
      {"graph_shape_node_label_update", "AFTER UPDATE OF label_group_id ON node"},
      {"graph_shape_node_property_insert", "AFTER INSERT ON node_property"},
      {"graph_shape_node_property_delete", "BEFORE DELETE ON node_property"},
      {"graph_shape_node_property_update", "AFTER UPDATE OF node_id, key_id, value ON node_property"},
      {"graph_shape_edge_insert", "AFTER INSERT ON edge"},
      {"graph_shape_edge_delete", "BEFORE DELETE ON edge"},
      {"graph_shape_edge_property_insert", "AFTER INSERT ON edge_property"},
      {"graph_shape_edge_property_delete", "BEFORE DELETE ON edge_property"},
      {"graph_shape_edge_property_update", "AFTER UPDATE OF edge_id, key_id, value ON edge_property"},
  };
  for (const auto& [name, event] : kTriggers) {
    raw.exec(std::string("CREATE TRIGGER ") + name + " " + event +
             " WHEN (SELECT triggers_enabled FROM graph_shape_maintenance_control WHERE id = 1) = 1"
             " BEGIN SELECT 1; END;");
  }
  raw.exec(
      "INSERT INTO graph_shape_node_scope VALUES (7, 99);"
      "INSERT INTO graph_shape_edge_scope VALUES (1, 7, 7, 5);");
}

// Writes a database file at `version` (3 to 9) to `path`.
inline void build_schema_fixture(const std::string& path, int version) {
  zarn_db* db = nullptr;
  ASSERT_EQ(zarn_open(path.c_str(), &db, nullptr), ZARN_OK);
  zarn_close(db);

  RawDb raw(path);
  seed_graph(raw);
  if (version <= 8) recreate_catalogs(raw, /*node_only=*/version <= 7);
  if (version <= 6) {
    raw.exec(
        "DROP TABLE zarn_vector_embedding_row_cache; DROP TABLE zarn_vector_dirty;"
        "DROP TABLE zarn_vector_index_catalog;");
  }
  if (version <= 5) raw.exec("DROP TABLE zarn_fulltext_dirty; DROP TABLE zarn_fulltext_index_catalog;");
  if (version == 4) add_version4_shape_triggers(raw);
  if (version <= 3) {
    raw.exec(
        "DROP TABLE graph_shape_node_scope; DROP TABLE graph_shape_node_property;"
        "DROP TABLE graph_shape_edge_scope; DROP TABLE graph_shape_edge_property;");
  }
  if (version >= 6) seed_fulltext_catalog(raw);
  if (version >= 7) seed_vector_catalog(raw);
  raw.exec("PRAGMA user_version = " + std::to_string(version) + ";");
}

}  // namespace zarn_test
