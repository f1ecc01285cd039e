#include "core/backends/default/migration.h"

#include <string_view>

#include <sqlite3.h>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/connection.h"
#include "core/backends/default/index_catalog_migration.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/transaction_scope.h"

namespace zarn {
namespace {

// Recounts the graph-shape tables from the graph. A node counts once under
// each of its labels (label id 0 when it has none); a relationship once for
// each pair of endpoint labels; storage_class is typeof(value) and tag the
// hex of a blob's first byte ('' otherwise).
constexpr const char* kGraphShapeRecountSql = R"sql(
DELETE FROM graph_shape_edge_property;
DELETE FROM graph_shape_edge_scope;
DELETE FROM graph_shape_node_property;
DELETE FROM graph_shape_node_scope;

INSERT INTO graph_shape_node_scope (label_id, owner_count)
SELECT COALESCE(lgm.type_id, 0), COUNT(*)
  FROM node AS n
  LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id
 GROUP BY COALESCE(lgm.type_id, 0);

INSERT INTO graph_shape_node_property (label_id, key_id, storage_class, tag, present_count)
SELECT COALESCE(lgm.type_id, 0), np.key_id, typeof(np.value),
       CASE WHEN typeof(np.value) = 'blob' THEN hex(substr(np.value, 1, 1)) ELSE '' END, COUNT(*)
  FROM node AS n
  JOIN node_property AS np ON np.node_id = n.id
  LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id
 GROUP BY 1, 2, 3, 4;

INSERT INTO graph_shape_edge_scope (type_id, source_label_id, target_label_id, owner_count)
SELECT e.type_id, COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), COUNT(*)
  FROM edge AS e
  JOIN node AS src ON src.id = e.from_node
  JOIN node AS dst ON dst.id = e.to_node
  LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = src.label_group_id
  LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id
 GROUP BY 1, 2, 3;

INSERT INTO graph_shape_edge_property
       (type_id, source_label_id, target_label_id, key_id, storage_class, tag, present_count)
SELECT e.type_id, COALESCE(src_lgm.type_id, 0), COALESCE(dst_lgm.type_id, 0), ep.key_id,
       typeof(ep.value),
       CASE WHEN typeof(ep.value) = 'blob' THEN hex(substr(ep.value, 1, 1)) ELSE '' END, COUNT(*)
  FROM edge AS e
  JOIN edge_property AS ep ON ep.edge_id = e.id
  JOIN node AS src ON src.id = e.from_node
  JOIN node AS dst ON dst.id = e.to_node
  LEFT JOIN label_group_member AS src_lgm ON src_lgm.group_id = src.label_group_id
  LEFT JOIN label_group_member AS dst_lgm ON dst_lgm.group_id = dst.label_group_id
 GROUP BY 1, 2, 3, 4, 5, 6;
)sql";

void run_section(sqlite3* db, std::string_view section) {
  sqlite::exec_batch(db, std::string(section).c_str());
}

struct MigrationStep {
  std::string_view name;
  std::int32_t listed_up_to;  // reported for databases at this version or below
  std::int32_t runs_up_to;    // executed for databases at this version or below
  void (*run)(sqlite3* db);
};

// A version-4 database runs the graph-shape section too: over its schema the
// section finds everything in place, so the step is not reported.
constexpr MigrationStep kSteps[] = {
    {"v3_to_v4", 3, 4, [](sqlite3* db) { run_section(db, schema::graph_shape_schema_section()); }},
    {"v4_to_v5_planner_graph_shape_deltas", 4, 4,
     [](sqlite3* db) {
       sqlite::exec_batch(db, kGraphShapeRecountSql);
       sqlite::exec_batch(db, schema::kGraphShapeTriggerDropSql);
     }},
    {"v5_to_v6_fulltext_catalog", 5, 5,
     [](sqlite3* db) { run_section(db, schema::fulltext_schema_section()); }},
    {"v6_to_v7_vector_catalog", 6, 6, [](sqlite3* db) { run_section(db, schema::vector_schema_section()); }},
    {"v7_to_v8_relationship_semantic_indexes", 7, 7, backend::rebuild_index_catalogs_relaxed},
    {"v8_to_v9_semantic_index_catalog_not_null_primary_keys", 8, 8,
     backend::rebuild_index_catalogs_not_null_pk},
};

// Runs the steps for `version` and writes the new version; throws on failure.
std::vector<std::string> apply_steps(sqlite3* db, std::int32_t version) {
  std::vector<std::string> applied;
  for (const MigrationStep& step : kSteps) {
    if (version > step.runs_up_to) continue;
    step.run(db);
    if (version <= step.listed_up_to) applied.emplace_back(step.name);
  }
  sqlite::exec_batch(db, "PRAGMA user_version = 9;");
  return applied;
}

}  // namespace

MigrationReport migrate_database(sqlite3* db, std::int32_t& stored_version) {
  if (backend::in_transaction(db)) {
    throw message_error("MIGRATE DATABASE cannot run inside an open transaction");
  }
  const std::int32_t from = backend::read_user_version(db);
  if (from == schema::kCurrentSchemaVersion) {
    stored_version = from;
    return MigrationReport{{}, from, from, false};
  }
  if (from < schema::kMinimumSchemaVersion) throw incompatible_database(schema::older_version_message(from));
  if (from > schema::kCurrentSchemaVersion) throw incompatible_database(schema::newer_version_message(from));

  // Any failure, a refused COMMIT included, rolls back: the database stays
  // at its old version and the handle stays usable.
  std::vector<std::string> applied;
  try {
    backend::TransactionScope transaction(db);
    applied = apply_steps(db, from);
    transaction.commit();
  } catch (const EngineError& e) {
    if (e.kind() != ErrorKind::Sqlite || (e.code() & 0xFF) != SQLITE_CONSTRAINT) throw;
    throw incompatible_database("a constraint of the file's own tables refused MIGRATE DATABASE, such as a foreign "
                                "key onto a table the upgrade rebuilds: " + e.message());
  }
  const std::int32_t to = backend::read_user_version(db);
  stored_version = to;
  return MigrationReport{std::move(applied), from, to, true};
}

void vacuum_database(sqlite3* db, std::int32_t stored_version) {
  if (stored_version != schema::kCurrentSchemaVersion) {
    throw incompatible_database("Zarn database schema version " + std::to_string(stored_version) +
                       " is read-only in this runtime; run MIGRATE DATABASE to upgrade to schema version " +
                       std::to_string(schema::kCurrentSchemaVersion) + " before executing VACUUM DATABASE");
  }
  if (backend::in_transaction(db)) {
    throw message_error("VACUUM DATABASE cannot run inside an open transaction");
  }
  sqlite::exec_batch(db, "VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
}

}  // namespace zarn
