/*
 * Turns specs into callbacks that read and write through the connection they are handed. Factories
 * prepare a NodeLookup when the step is built, but node ids are looked up only when it runs, so
 * they reflect the data at that moment. The relationship step goes furthest: it finds both ends,
 * creates or merges an edge per pair, then stores properties on the edges it created. The shape
 * counters are raised along with those property rows, so the two must stay together.
 */
#include "core/backends/default/runtime/bulk/literal_small_write_steps.h"

#include <sqlite3.h>

#include <utility>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "types/property_codec.h"
#include "types/sqlite_cell.h"

namespace zarn::runtime::bulk {

namespace literal_small_write_steps_detail {

// Every row's first `columns` integers, row after row.
std::vector<std::int64_t> integer_rows(sqlite3* db, sqlite3_stmt* stmt, int columns) {
  // Rows are flattened: two rows of three columns come back as six integers, so the caller must
  // cut them by the same column count. A NULL cell reads as 0.
  std::vector<std::int64_t> out;
  for (int rc = sqlite3_step(stmt); rc != SQLITE_DONE; rc = sqlite3_step(stmt)) {
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    for (int column = 0; column < columns; ++column) out.push_back(sqlite3_column_int64(stmt, column));
  }
  return out;
}

std::vector<EdgeShapeKey> edge_shape_keys(sqlite3* db, std::int64_t edge_id) {
  const sqlite::KeptStatement stmt(db, kEdgeShapeKeysSql);
  sqlite::check(db, sqlite3_bind_int64(stmt.get(), 1, edge_id));
  const std::vector<std::int64_t> cells = integer_rows(db, stmt.get(), 3);
  std::vector<EdgeShapeKey> keys;
  // Six cells give keys starting at 0 and 3; an empty result gives none.
  for (std::size_t i = 0; i + 2 < cells.size(); i += 3) {
    keys.push_back(EdgeShapeKey{cells[i], cells[i + 1], cells[i + 2]});
  }
  return keys;
}

// The properties of a relationship just created: it holds none yet, so each
// non-NULL value is inserted and counted under every label pair.
void write_new_edge_properties(sqlite3* db, std::int64_t edge_id, const std::vector<PropertyWrite>& properties) {
  std::vector<EdgeShapeKey> shapes;
  const sqlite::KeptStatement upsert(db,
                                     "INSERT INTO edge_property(edge_id, key_id, value) VALUES (?1, ?2, ?3) "
                                     "ON CONFLICT(edge_id, key_id) DO UPDATE SET value = excluded.value");
  for (const PropertyWrite& property : properties) {
    const auto shape = types::shape_storage_class_tag(property.value);
    if (!shape) continue;
    // The edge's shape keys are read at the first value that is stored, so a list of NULLs costs
    // no query.
    if (shapes.empty()) shapes = edge_shape_keys(db, edge_id);
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset has
    // to come before the binds of the next property.
    sqlite::check(db, sqlite3_reset(upsert.get()));
    sqlite::check(db, sqlite3_bind_int64(upsert.get(), 1, edge_id));
    sqlite::check(db, sqlite3_bind_int64(upsert.get(), 2, property.key_id));
    sqlite::check(db, types::bind_stored_cell(upsert.get(), 3, property.value));
    if (const int rc = sqlite3_step(upsert.get()); rc != SQLITE_DONE) throw sqlite::error(db, rc);
    // The count rises by one with nothing taken off for a replaced value. That is exact only while
    // the edge is new and each key_id occurs once in the list.
    for (const EdgeShapeKey& key : shapes) {
      bump_edge_property_shape(db, key, property.key_id, shape->first, shape->second, 1);
    }
  }
}

}  // namespace literal_small_write_steps_detail

// BEGIN IMMEDIATE takes the write lock before the step reads, so no other connection can change
// the data between its lookups and its writes.
engine::StatementPlan callback_write_plan(engine::OpCallback step) {
  engine::StatementPlan plan;
  plan.ops.emplace_back(engine::op::BeginImmediate{});
  plan.ops.emplace_back(engine::op::CallbackFn{std::move(step)});
  plan.ops.emplace_back(engine::op::Commit{});
  return plan;
}

std::optional<std::int64_t> merge_edge(sqlite3* db, std::int64_t from_node, std::int64_t to_node,
                                       std::int64_t type_id) {
  const sqlite::KeptStatement exists(db,
                                     "SELECT 1 FROM edge WHERE from_node = +?1 AND to_node = +?2 AND type_id = +?3 LIMIT 1");
  sqlite::check(db, sqlite3_bind_int64(exists.get(), 1, from_node));
  sqlite::check(db, sqlite3_bind_int64(exists.get(), 2, to_node));
  sqlite::check(db, sqlite3_bind_int64(exists.get(), 3, type_id));
  const int rc = sqlite3_step(exists.get());
  // Direction counts: an edge from 2 to 1 does not satisfy a merge from 1 to 2. Edges inserted
  // earlier in the same transaction are seen too, so a repeated pair is linked once.
  if (rc == SQLITE_ROW) return std::nullopt;
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return insert_edge_with_shape(db, from_node, to_node, type_id);
}

engine::OpCallback node_merge_step(NodeMergeSpec merge) {
  return [merge = NodeLookup(std::move(merge))](sqlite3* db) { merge_node_by_property(db, merge); };
}

engine::OpCallback node_create_step(NodeCreateSpec create) {
  return [create = std::move(create)](sqlite3* db) { create_nodes_with_properties(db, create, 1); };
}

engine::OpCallback matched_node_set_step(NodeMergeSpec lookup, std::vector<PropertyWrite> writes) {
  return [lookup = NodeLookup(std::move(lookup)), writes = std::move(writes)](sqlite3* db) {
    // The nodes are all found before the first write, so changing the very property the lookup
    // uses does not alter which nodes are written.
    for (std::int64_t node : lookup.find(db)) write_node_properties(db, node, writes);
  };
}

engine::OpCallback matched_node_merge_step(NodeMergeSpec lookup, NodeMergeSpec merge) {
  return [lookup = NodeLookup(std::move(lookup)), merge = node_merge_step(std::move(merge))](sqlite3* db) {
    if (!lookup.find(db).empty()) merge(db);
  };
}

engine::OpCallback matched_node_create_step(NodeMergeSpec lookup, NodeCreateSpec create) {
  return [lookup = NodeLookup(std::move(lookup)), create = std::move(create)](sqlite3* db) {
    // The count is fixed before anything is created: three matches create three nodes, even if the
    // new ones would match the lookup too. No match passes a count of 0.
    create_nodes_with_properties(db, create, lookup.find(db).size());
  };
}

engine::OpCallback matched_edge_write_step(EdgeWriteSpec edge) {
  // Both lookups are moved out of the spec first; the callback may then use only the remaining
  // fields of edge, not its source or target.
  NodeLookup source_lookup(std::move(edge.source));
  NodeLookup target_lookup(std::move(edge.target));
  return [source_lookup = std::move(source_lookup), target_lookup = std::move(target_lookup),
          edge = std::move(edge)](sqlite3* db) {
    const std::vector<std::int64_t> sources = source_lookup.find(db);
    if (sources.empty()) return;
    const std::vector<std::int64_t> targets = target_lookup.find(db);
    // Each source is paired with each target: two sources and three targets make six pairs, and
    // reverse swaps the ends without changing the number.
    for (std::int64_t source : sources) {
      for (std::int64_t target : targets) {
        const std::int64_t from_node = edge.reverse ? target : source;
        const std::int64_t to_node = edge.reverse ? source : target;
        std::optional<std::int64_t> created = edge.merge ? merge_edge(db, from_node, to_node, edge.type_id)
                                                         : insert_edge_with_shape(db, from_node, to_node, edge.type_id);
        // An empty result means the merge found an existing edge, whose properties are left as
        // they are. This also keeps the rule that write_new_edge_properties only sees edges
        // without properties.
        if (created) literal_small_write_steps_detail::write_new_edge_properties(db, *created, edge.properties);
      }
    }
  };
}

}  // namespace zarn::runtime::bulk
