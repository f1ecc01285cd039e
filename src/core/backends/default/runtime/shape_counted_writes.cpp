/*
 * Inserts nodes, relationships and node property values through SQLite and moves the matching
 * graph_shape counter rows in the same call. An insert writes its base row first, reads the new id
 * and then raises the scope counters; a property write compares the shapes of the old and new
 * value and shifts counts only when they differ. No function here opens a transaction, so a
 * failure between a base write and its counters leaves the two apart until the caller rolls back.
 * Merging and repeated creation are built from the same insert and property functions and touch no
 * counter themselves.
 */
#include "core/backends/default/runtime/shape_counted_writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/label_groups.h"
#include "types/property_codec.h"
#include "types/sqlite_cell.h"

namespace zarn::runtime {

namespace shape_counted_writes_detail {

// One statement bound with the cells in order (?1, ?2, ...) and stepped
// once; its rows are left to the caller. Kept prepared on the connection:
// these texts run on every small write.
class BoundStatement {
 public:
  BoundStatement(sqlite3* db, std::string_view sql) : db_(db), stmt_(db, sql) {}
  BoundStatement(sqlite3* db, const sqlite::KeptSql& sql) : db_(db), stmt_(db, sql) {}

  BoundStatement& bind(const std::vector<types::StoredCell>& cells) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes first; this is what lets one object be bound again for each label in a loop.
    sqlite::check(db_, sqlite3_reset(stmt_.get()));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Parameters are numbered from 1, so cells[0] becomes ?1.
      sqlite::check(db_, types::bind_stored_cell(stmt_.get(), static_cast<int>(i + 1), cells[i]));
    }
    return *this;
  }
  // True while a row is read.
  bool step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    // Anything but a row or completion, such as a busy database or a failed constraint, is thrown,
    // so false from here means the statement finished.
    if (rc != SQLITE_DONE) throw sqlite::error(db_, rc);
    return false;
  }
  void run() {
    // A plain write completes on its first step, so the body stays empty; rows of a statement that
    // returns some are dropped.
    while (step()) {
    }
  }
  std::int64_t int_column(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  // Rows the last step changed.
  std::int64_t changes() const { return sqlite3_changes64(db_); }

 private:
  sqlite3* db_;
  sqlite::KeptStatement stmt_;
};

types::StoredCell text_cell(std::string_view text) { return types::CellText{std::string(text)}; }

void run_once(sqlite3* db, std::string_view sql, const std::vector<types::StoredCell>& cells) {
  BoundStatement(db, sql).bind(cells).run();
}

// The labels a node counts under: its own, or 0 without any.
std::vector<std::int64_t> counted_node_labels(sqlite3* db, std::int64_t node_id) {
  // The left join keeps a node whose group has no members as one row with NULL, which becomes
  // label 0. A node in a group of labels 3 and 7 gives {3, 7}; an id with no node row gives an
  // empty list, and then no counter moves.
  BoundStatement labels(db,
                        "SELECT COALESCE(lgm.type_id, 0) AS label_id\n"
                        "         FROM node AS n\n"
                        "         LEFT JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
                        "         WHERE n.id = ?1");
  labels.bind({node_id});
  std::vector<std::int64_t> ids;
  while (labels.step()) ids.push_back(labels.int_column(0));
  return ids;
}

using PropertyShape = std::optional<std::pair<std::string, std::string>>;

// Puts the value in place of an old one of the same storage class and tag,
// which leaves every count as it was; false, writing nothing, when the
// node holds no such value under the key.
bool replace_same_shape_value(sqlite3* db, std::int64_t node_id, const PropertyWrite& write,
                              const std::pair<std::string, std::string>& shape) {
  // The tag is compared only for blobs, as the hex of the first byte. Replacing integer 5 by 9
  // matches typeof 'integer' and updates one row; replacing the text 'a' by 9 matches none, and
  // the caller takes the slower path.
  static const sqlite::KeptSql kReplace(
      "UPDATE node_property SET value = ?3 WHERE node_id = +?1 AND key_id = +?2 AND typeof(value) = ?4 AND "
      "(?4 <> 'blob' OR hex(substr(value, 1, 1)) = ?5)");
  BoundStatement replace(db, kReplace);
  replace.bind({node_id, write.key_id, write.value, text_cell(shape.first), text_cell(shape.second)}).run();
  // The change count belongs to the connection, not to this statement, so it has to be read before
  // another write runs.
  return replace.changes() != 0;
}

void bump_node_property_counts(sqlite3* db, const std::vector<std::int64_t>& labels, std::int64_t key_id,
                               const PropertyShape& shape, std::int64_t delta) {
  // An empty shape stands for a value that is not counted, so callers can pass the old and new
  // shape without testing them.
  if (!shape) return;
  for (std::int64_t label : labels) bump_node_property_shape(db, label, key_id, shape->first, shape->second, delta);
}

}  // namespace shape_counted_writes_detail

std::int64_t insert_node_with_shape(sqlite3* db, const std::vector<std::int64_t>& label_ids) {
  using namespace shape_counted_writes_detail;
  const std::int64_t group = backend::catalog::label_group_ensure(db, label_ids);
  run_once(db, "INSERT INTO node(label_group_id) VALUES (?1)", {group});
  // Read before the counter upserts below, since the last rowid is kept per connection and a later
  // insert may replace it.
  const std::int64_t node_id = sqlite3_last_insert_rowid(db);
  // A repeated label must not count the node twice: {7, 3, 7} raises labels 3 and 7 by one each.
  std::vector<std::int64_t> counted = backend::catalog::sorted_unique_ids(label_ids);
  if (counted.empty()) counted.push_back(0);
  BoundStatement bump(db,
                      "INSERT INTO graph_shape_node_scope(label_id, owner_count)\n"
                      "             VALUES (?1, ?2)\n"
                      "             ON CONFLICT(label_id) DO UPDATE\n"
                      "               SET owner_count = owner_count + excluded.owner_count");
  for (std::int64_t label : counted) bump.bind({label, std::int64_t{1}}).run();
  return node_id;
}

std::int64_t insert_edge_with_shape(sqlite3* db, std::int64_t from_node, std::int64_t to_node, std::int64_t type_id) {
  using namespace shape_counted_writes_detail;
  run_once(db, "INSERT INTO edge(from_node, to_node, type_id) VALUES (?1, ?2, ?3)", {from_node, to_node, type_id});
  const std::int64_t edge_id = sqlite3_last_insert_rowid(db);
  // The keys are read back through the new edge row, so the insert has to come first. With source
  // labels 1 and 2 and an unlabelled target, type 5 gives (5, 1, 0) and (5, 2, 0). A missing end
  // node gives no key, and nothing is counted.
  BoundStatement keys(db, kEdgeShapeKeysSql);
  keys.bind({edge_id});
  std::vector<EdgeShapeKey> shapes;
  while (keys.step()) shapes.push_back(EdgeShapeKey{keys.int_column(0), keys.int_column(1), keys.int_column(2)});
  BoundStatement bump(db,
                      "INSERT INTO graph_shape_edge_scope(\n"
                      "               type_id, source_label_id, target_label_id, owner_count\n"
                      "             )\n"
                      "             VALUES (?1, ?2, ?3, ?4)\n"
                      "             ON CONFLICT(type_id, source_label_id, target_label_id) DO UPDATE\n"
                      "               SET owner_count = owner_count + excluded.owner_count");
  // The keys were collected in full above, so the query over them is finished before the counters
  // are written.
  for (const EdgeShapeKey& shape : shapes) {
    bump.bind({shape.type_id, shape.source_label_id, shape.target_label_id, std::int64_t{1}}).run();
  }
  return edge_id;
}

void write_node_properties(sqlite3* db, std::int64_t node_id, const std::vector<PropertyWrite>& writes) {
  using namespace shape_counted_writes_detail;
  std::optional<std::vector<std::int64_t>> labels;  // read when a count first changes
  for (const PropertyWrite& write : writes) {
    const bool removes = std::holds_alternative<std::monostate>(write.value);
    const PropertyShape new_shape = removes ? std::nullopt : types::shape_storage_class_tag(write.value);
    // The common case ends here with a single UPDATE, without reading the old value or the labels.
    // It falls through when the key is absent or the stored shape differs.
    if (new_shape && replace_same_shape_value(db, node_id, write, *new_shape)) continue;
    // The old shape must be taken before the delete or upsert below, which destroys the value it
    // is read from.
    const PropertyShape old_shape = types::shape_storage_class_tag(read_node_property(db, node_id, write.key_id));
    if (removes) {
      static const sqlite::KeptSql kRemove("DELETE FROM node_property WHERE node_id = ?1 AND key_id = ?2");
      BoundStatement(db, kRemove).bind({node_id, write.key_id}).run();
    } else {
      static const sqlite::KeptSql kUpsert(
          "INSERT INTO node_property(node_id, key_id, value) VALUES (?1, ?2, ?3) ON CONFLICT(node_id, key_id) DO "
          "UPDATE SET value = excluded.value");
      BoundStatement(db, kUpsert).bind({node_id, write.key_id, write.value}).run();
    }
    // A value replaced by one of the same storage class and tag is counted
    // under the same rows: every count stays as it was.
    if (old_shape == new_shape) continue;
    // Property writes don't change a node's labels, so one read serves the remaining writes of
    // this call.
    if (!labels) labels = counted_node_labels(db, node_id);
    // For a node with labels 3 and 7 whose integer becomes a text, this lowers the integer row of
    // both labels by one, and the next call raises the text row of both.
    bump_node_property_counts(db, *labels, write.key_id, old_shape, -1);
    bump_node_property_counts(db, *labels, write.key_id, new_shape, 1);
  }
}

void bump_node_property_shape(sqlite3* db, std::int64_t label_id, std::int64_t key_id, std::string_view storage_class,
                              std::string_view tag, std::int64_t delta) {
  using namespace shape_counted_writes_detail;
  if (delta == 0) return;
  // Both statements below number their parameters in this order, with the delta as ?5.
  const std::vector<types::StoredCell> cells{label_id, key_id, text_cell(storage_class), text_cell(tag), delta};
  if (delta > 0) {
    run_once(db,
             "INSERT INTO graph_shape_node_property(\n"
             "               label_id, key_id, storage_class, tag, present_count\n"
             "             )\n"
             "             VALUES (?1, ?2, ?3, ?4, ?5)\n"
             "             ON CONFLICT(label_id, key_id, storage_class, tag) DO UPDATE\n"
             "               SET present_count = present_count + excluded.present_count",
             cells);
    return;
  }
  // A plain UPDATE rather than an upsert, because an upsert with a negative delta would create a
  // row holding a negative count.
  run_once(db,
           "UPDATE graph_shape_node_property\n"
           "             SET present_count = present_count + ?5\n"
           "             WHERE label_id = +?1\n"
           "               AND key_id = +?2\n"
           "               AND storage_class = +?3\n"
           "               AND tag = +?4",
           cells);
  // Covers the whole table, not just the row above. A count of 1 with delta -1 reaches 0 and its
  // row goes; a count of 3 becomes 2 and stays.
  run_once(db, "DELETE FROM graph_shape_node_property WHERE present_count <= 0", {});
}

void bump_edge_property_shape(sqlite3* db, const EdgeShapeKey& shape, std::int64_t key_id,
                              std::string_view storage_class, std::string_view tag, std::int64_t delta) {
  using namespace shape_counted_writes_detail;
  if (delta == 0) return;
  // The three edge key parts come first, which makes the delta ?7 in both statements.
  const std::vector<types::StoredCell> cells{shape.type_id, shape.source_label_id, shape.target_label_id, key_id,
                                             text_cell(storage_class), text_cell(tag), delta};
  if (delta > 0) {
    run_once(db,
             "INSERT INTO graph_shape_edge_property(\n"
             "               type_id, source_label_id, target_label_id,\n"
             "               key_id, storage_class, tag, present_count\n"
             "             )\n"
             "             VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)\n"
             "             ON CONFLICT(type_id, source_label_id, target_label_id, key_id, storage_class, tag)\n"
             "               DO UPDATE SET present_count = present_count + excluded.present_count",
             cells);
    return;
  }
  // As for nodes, lowering a count never creates a row, and the DELETE after it drops rows that
  // have reached 0.
  run_once(db,
           "UPDATE graph_shape_edge_property\n"
           "             SET present_count = present_count + ?7\n"
           "             WHERE type_id = +?1\n"
           "               AND source_label_id = +?2\n"
           "               AND target_label_id = +?3\n"
           "               AND key_id = +?4\n"
           "               AND storage_class = +?5\n"
           "               AND tag = +?6",
           cells);
  run_once(db, "DELETE FROM graph_shape_edge_property WHERE present_count <= 0", {});
}

std::vector<std::int64_t> merge_node_by_property(sqlite3* db, const NodeLookup& merge) {
  const NodeMergeSpec& spec = merge.spec();
  // The matches are fixed before anything is written, so a write that changes the merged property
  // doesn't alter which nodes are visited.
  std::vector<std::int64_t> nodes = merge.find(db);
  if (nodes.empty()) {
    const std::int64_t created = insert_node_with_shape(db, spec.create_labels);
    // Without a key the new node gets only its labels. The merge value goes in before spec.writes,
    // so a write to the same key replaces it.
    if (spec.key_id) write_node_properties(db, created, {PropertyWrite{spec.value, *spec.key_id}});
    nodes.push_back(created);
  }
  for (std::int64_t node : nodes) write_node_properties(db, node, spec.writes);
  return nodes;
}

void create_nodes_with_properties(sqlite3* db, const NodeCreateSpec& spec, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::int64_t node = insert_node_with_shape(db, spec.labels);
    write_node_properties(db, node, spec.first_writes);
    // Runs after the first list, so a key in both lists ends with the value from the second, and
    // its counts are moved to match. A count of 0 creates nothing.
    write_node_properties(db, node, spec.second_writes);
  }
}

}  // namespace zarn::runtime
