/*
 * Adds steps to a write statement so that semantic indexes learn which nodes and relationships it
 * touched. Temp triggers collect entity ids in temp tables while the statement runs, a flush moves
 * them to the persistent dirty queues and removes the temp objects, and a drain brings the
 * sidecars up to date. One trigger table generates the SQL for both index kinds, which differ in
 * names, table layout and flush. Detach delete has its own pair of texts, which records ids in
 * bulk while the triggers are off. Statements on a database without semantic indexes get no added
 * steps.
 */
#include "core/backends/default/runtime/index_dirty_tracking.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "base/engine_error.h"
#include "base/kept_statements.h"
#include "core/backends/default/fulltext/fulltext_drain.h"
#include "core/backends/default/vector/vector_drain.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

// One trigger: the event in its name, when it fires, and the entity ids it
// records (node events into the node table, edge events into the
// relationship table).
struct DirtyTrigger {
  // Becomes part of the trigger name, so it must differ between entries.
  std::string_view event;
  // Pasted into CREATE TRIGGER right after the name, so it carries the table and, for updates, the
  // column list and any WHEN condition.
  std::string_view timing;
  bool node;
  // Update events name both OLD and NEW ids, so a property row moved from node 3 to node 8 marks
  // both nodes as changed.
  std::array<std::string_view, 2> ids;  // the second may be empty
};

// In creation order.
constexpr std::array<DirtyTrigger, 12> kDirtyTriggers = {{
    {"node_insert", "AFTER INSERT ON node", true, {"NEW.id", ""}},
    {"node_delete", "BEFORE DELETE ON node", true, {"OLD.id", ""}},
    {"node_label_update", "AFTER UPDATE OF label_group_id ON node WHEN OLD.label_group_id <> NEW.label_group_id",
     true, {"OLD.id", "NEW.id"}},
    {"node_property_insert", "AFTER INSERT ON node_property", true, {"NEW.node_id", ""}},
    {"node_property_delete", "BEFORE DELETE ON node_property", true, {"OLD.node_id", ""}},
    {"node_property_update", "AFTER UPDATE OF node_id, key_id, value ON node_property", true,
     {"OLD.node_id", "NEW.node_id"}},
    {"edge_insert", "AFTER INSERT ON edge", false, {"NEW.id", ""}},
    {"edge_delete", "BEFORE DELETE ON edge", false, {"OLD.id", ""}},
    {"edge_update", "AFTER UPDATE OF type_id ON edge WHEN OLD.type_id <> NEW.type_id", false, {"OLD.id", "NEW.id"}},
    {"edge_property_insert", "AFTER INSERT ON edge_property", false, {"NEW.edge_id", ""}},
    {"edge_property_delete", "BEFORE DELETE ON edge_property", false, {"OLD.edge_id", ""}},
    {"edge_property_update", "AFTER UPDATE OF edge_id, key_id, value ON edge_property", false,
     {"OLD.edge_id", "NEW.edge_id"}},
}};

// "fts" or "vector": the word in the names of one kind's tables and triggers.
enum class DirtyKind : bool { Fulltext, Vector };

std::string_view dirty_kind_word(DirtyKind kind) { return kind == DirtyKind::Fulltext ? "fts" : "vector"; }

// Fulltext with node set gives __zarn_fts_dirty_node. fulltext_dirty_flush_sql spells the two
// full-text names out in its SQL, so a change here must be made there as well.
std::string dirty_table(DirtyKind kind, bool node) {
  return "__zarn_" + std::string(dirty_kind_word(kind)) + (node ? "_dirty_node" : "_dirty_relationship");
}

std::string dirty_trigger_name(DirtyKind kind, std::string_view event) {
  return "__zarn_" + std::string(dirty_kind_word(kind)) + "_" + std::string(event) + "_dirty";
}

// Node triggers newest first, then edge triggers newest first.
std::string drop_dirty_triggers_sql(DirtyKind kind) {
  std::string sql;
  // Relies on the trigger table holding six node entries followed by six edge entries: the first
  // pass visits indexes 5 down to 0, the second 11 down to 6. Adding a trigger means changing
  // these numbers, or some triggers would stay behind.
  for (const std::size_t first : {std::size_t{0}, std::size_t{6}}) {
    for (std::size_t i = first + 6; i-- > first;)
      sql += "DROP TRIGGER IF EXISTS " + dirty_trigger_name(kind, kDirtyTriggers[i].event) + ";\n";
  }
  return sql;
}

// Triggers go before the tables they insert into, so no trigger is left pointing at a missing
// table. IF EXISTS lets the text run when nothing is there, as at the start of a setup.
std::string drop_dirty_objects_sql(DirtyKind kind) {
  return drop_dirty_triggers_sql(kind) + "DROP TABLE IF EXISTS " + dirty_table(kind, false) + ";\n" +
         "DROP TABLE IF EXISTS " + dirty_table(kind, true) + ";\n";
}

// The vector table has entity_id as its primary key, so a repeated id is dropped on insert. The
// full-text table has no unique key and keeps repeats, which the DISTINCT in its flush removes.
std::string record_dirty_sql(DirtyKind kind, bool node, std::string_view id) {
  const std::string table = dirty_table(kind, node);
  if (kind == DirtyKind::Fulltext)
    return "  INSERT OR IGNORE INTO " + table + "(entity_id) VALUES (" + std::string(id) + ");\n";
  return "  INSERT INTO " + table + "(entity_id) VALUES (" + std::string(id) +
         ")\n    ON CONFLICT(entity_id) DO NOTHING;\n";
}

std::string create_dirty_triggers_sql(DirtyKind kind) {
  std::string sql;
  for (const DirtyTrigger& trigger : kDirtyTriggers) {
    sql += "CREATE TEMP TRIGGER " + dirty_trigger_name(kind, trigger.event) + " " + std::string(trigger.timing) +
           "\nBEGIN\n";
    // An entry with one id produces one insert, an update entry two. When OLD and NEW name the
    // same entity the second insert is a repeat, handled as described for record_dirty_sql.
    for (const std::string_view id : trigger.ids)
      if (!id.empty()) sql += record_dirty_sql(kind, trigger.node, id);
    sql += "END;\n";
  }
  return sql;
}

std::string dirty_setup_sql(DirtyKind kind) {
  const char* columns =
      kind == DirtyKind::Fulltext ? "(entity_id INTEGER NOT NULL)" : "(entity_id INTEGER PRIMARY KEY) WITHOUT ROWID";
  // The drop comes first because the CREATE statements have no IF NOT EXISTS: temp objects left on
  // the connection by an earlier statement that did not reach its flush would make them fail. The
  // tables are created before the triggers that write to them.
  return drop_dirty_objects_sql(kind) + "CREATE TEMP TABLE " + dirty_table(kind, true) + columns + ";\n" +
         "CREATE TEMP TABLE " + dirty_table(kind, false) + columns + ";\n" + create_dirty_triggers_sql(kind);
}

// Copies the ids from the two detach-delete tables and then drops the triggers, so the deletes
// that follow do not fire one trigger per row. The dirty tables stay, and the ids in them survive
// until the flush. It needs a setup to have run before it, and the restore text after the deletes.
std::string detach_delete_dirty_part(DirtyKind kind) {
  return "\nINSERT OR IGNORE INTO " + dirty_table(kind, true) +
         "(entity_id)\nSELECT node_id\nFROM __zarn_detach_delete_nodes;\n\nINSERT OR IGNORE INTO " +
         dirty_table(kind, false) + "(entity_id)\nSELECT edge_id\nFROM __zarn_detach_delete_edges;\n\n" +
         drop_dirty_triggers_sql(kind);
}

// The texts of the kinds present joined, full text first; none for no kind.
template <class Part>
std::vector<std::string> joined_dirty_parts(bool fulltext, bool vector, Part&& part) {
  // With both kinds present the result is one string holding both texts, not two strings. The
  // empty vector lets a caller append the result without testing for a kind.
  std::string sql;
  if (fulltext) sql += part(DirtyKind::Fulltext);
  if (vector) sql += part(DirtyKind::Vector);
  if (sql.empty()) return {};
  return {std::move(sql)};
}

bool is_begin_step(const engine::Op& step) {
  return std::holds_alternative<op::BeginDeferred>(step) || std::holds_alternative<op::BeginImmediate>(step);
}

// Directly after the first begin step; at the front when there is none.
void insert_after_begin(std::vector<engine::Op>& steps, engine::Op step) {
  auto at = std::find_if(steps.begin(), steps.end(), is_begin_step);
  steps.insert(at == steps.end() ? steps.begin() : std::next(at), std::move(step));
}

std::vector<engine::Op>::iterator last_commit(std::vector<engine::Op>& steps) {
  // Walks backwards so that the last Commit is found; end() means there is none, and the insert
  // helpers then append.
  for (auto it = steps.end(); it != steps.begin();) {
    --it;
    if (std::holds_alternative<op::Commit>(*it)) return it;
  }
  return steps.end();
}

// Directly before the last Commit; at the end when there is none.
void insert_before_commit(std::vector<engine::Op>& steps, engine::Op step) {
  steps.insert(last_commit(steps), std::move(step));
}

// Directly after the last Commit; at the end when there is none.
void insert_after_commit(std::vector<engine::Op>& steps, engine::Op step) {
  const auto at = last_commit(steps);
  steps.insert(at == steps.end() ? at : std::next(at), std::move(step));
}

template <class Probe>
bool inspect_index_catalog(std::string_view kind_word, Probe&& probe) {
  // The probe's error is rethrown as an invalid query that names the catalog. Exceptions other
  // than EngineError pass through as they are.
  try {
    return probe();
  } catch (const EngineError& e) {
    throw invalid_query("failed to inspect " + std::string(kind_word) + " catalog: " + e.message());
  }
}

bool index_catalog_table_exists(sqlite3* db, std::string_view kind_word, const char* probe_sql) {
  return inspect_index_catalog(kind_word, [&] { return sqlite::kept_query_int(db, probe_sql) != 0; });
}

// Reading sqlite_master costs more than a small write's own lookups, so its
// answer is kept until the schema changes; a rolled-back transaction
// restores the kept answer with the rest of the catalog cache.
backend::catalog::CatalogState::IndexCatalogTables kept_index_catalog_tables(const backend::Store& db) {
  // A reference into the catalog state, not a copy: the return at the end reads the value that the
  // branch below has just stored through edit_state.
  const std::optional<backend::catalog::CatalogState::IndexCatalogTables>& kept =
      db.catalog.state().index_catalog_tables;
  // SQLite raises this number with each schema change, so a kept cookie of 7 against a current 8
  // makes both probes run again. Equal numbers cost just this one read.
  const std::int64_t cookie = sqlite::kept_query_int(db.connection, "PRAGMA schema_version");
  if (!kept || kept->schema_cookie != cookie) {
    const bool fulltext = index_catalog_table_exists(
        db.connection, "fulltext",
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'zarn_fulltext_index_catalog'");
    const bool vector = index_catalog_table_exists(
        db.connection, "vector",
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'zarn_vector_index_catalog'");
    db.catalog.edit_state().index_catalog_tables =
        backend::catalog::CatalogState::IndexCatalogTables{fulltext, vector, cookie};
  }
  return *kept;
}

void add_fulltext_tracking(const backend::Store& db, std::vector<engine::Op>& steps) {
  if (!db.fulltext_root)
    throw invalid_query(
        "fulltext indexes require a file-backed database; in-memory databases cannot keep a Xapian sidecar");
  // The three inserts search for the begin or commit anew, so the steps end up as begin, setup,
  // statement, flush, commit, drain. Without a commit, flush and drain are appended in that order.
  insert_after_begin(steps, op::Exec{fulltext_dirty_setup_sql()});
  insert_before_commit(steps, op::Exec{fulltext_dirty_flush_sql()});
  insert_after_commit(steps, op::CallbackFn{[root = *db.fulltext_root](sqlite3* conn) {
                        // Inside a host transaction its commit drains.
                        if (sqlite3_get_autocommit(conn) != 0)
                          backend::fulltext::drain_fulltext_after_commit(conn, root);
                      }});
}

void add_vector_tracking(const backend::Store& db, std::vector<engine::Op>& steps) {
  if (!db.vector_root)
    throw invalid_query(
        "vector indexes require a file-backed database; in-memory databases cannot keep a usearch sidecar");
  // Decides between two drains: one placed inside the transaction of the plan, or a closing step
  // that first asks whether a transaction is open.
  const bool has_commit = last_commit(steps) != steps.end();
  insert_after_begin(steps, op::Exec{vector_dirty_setup_sql()});
  insert_before_commit(steps, op::Exec{vector_dirty_flush_sql()});
  if (has_commit) {
    // Placed directly before the Commit and therefore after the flush inserted just above, so the
    // drain finds the queue rows of this statement.
    insert_before_commit(steps, op::CallbackFnStandaloneTx{[root = *db.vector_root, registry = db.embedders](
                                                               sqlite3* conn) {
                           backend::vector::vector_drain_op(conn, root, *registry);
                         }});
  } else {
    steps.emplace_back(op::CallbackFn{[root = *db.vector_root, registry = db.embedders](sqlite3* conn) {
      // Autocommit is off while a transaction is open, so inside a host transaction nothing is
      // drained here and the flushed rows stay in the queue.
      if (sqlite3_get_autocommit(conn) != 0) backend::vector::drain_vector_dirty_locked(conn, root, *registry);
    }});
  }
}

}  // namespace

IndexPresence index_presence(const backend::Store& db) {
  const backend::catalog::CatalogState::IndexCatalogTables tables = kept_index_catalog_tables(db);
  IndexPresence presence;
  // The table test must come first, since selecting from a missing catalog table is an SQL error.
  // Only table existence is kept between calls; whether a row exists is read again each time,
  // because adding or removing rows does not change the schema cookie.
  presence.fulltext = tables.fulltext && inspect_index_catalog("fulltext", [&] {
    return sqlite::kept_query_int(db.connection, "SELECT EXISTS(SELECT 1 FROM zarn_fulltext_index_catalog LIMIT 1)") != 0;
  });
  presence.vector = tables.vector && inspect_index_catalog("vector", [&] {
    return sqlite::kept_query_int(db.connection, "SELECT EXISTS(SELECT 1 FROM zarn_vector_index_catalog LIMIT 1)") != 0;
  });
  return presence;
}

std::vector<engine::Op> add_index_dirty_tracking(const backend::Store& db, std::vector<engine::Op> steps) {
  const IndexPresence presence = index_presence(db);
  // With both kinds, a plan with a commit becomes begin, vector setup, full-text setup, the
  // statement, full-text flush, vector flush, vector drain, commit, full-text drain.
  if (presence.fulltext) add_fulltext_tracking(db, steps);
  if (presence.vector) add_vector_tracking(db, steps);
  return steps;
}

// To be run before the deletes of a detach delete, with the same flags as the restore after them;
// differing flags would leave one kind without triggers or create triggers that still exist.
std::vector<std::string> detach_delete_dirty_sql(bool fulltext, bool vector) {
  return joined_dirty_parts(fulltext, vector, detach_delete_dirty_part);
}

// Recreates only the triggers. Running the full setup here would drop the dirty tables and lose
// the ids already collected.
std::vector<std::string> detach_delete_dirty_restore_sql(bool fulltext, bool vector) {
  return joined_dirty_parts(fulltext, vector, create_dirty_triggers_sql);
}

std::string fulltext_dirty_setup_sql() { return dirty_setup_sql(DirtyKind::Fulltext); }
std::string vector_dirty_setup_sql() { return dirty_setup_sql(DirtyKind::Vector); }

// The full-text queue holds entities without an index name, so one row stands for a changed entity
// however many full-text indexes there are. OR IGNORE skips ids still queued from earlier
// statements, given a unique key on the queue.
std::string fulltext_dirty_flush_sql() {
  return "INSERT OR IGNORE INTO zarn_fulltext_dirty(entity_kind, entity_id)\n"
         "SELECT DISTINCT 'NODE', entity_id FROM __zarn_fts_dirty_node;\n"
         "INSERT OR IGNORE INTO zarn_fulltext_dirty(entity_kind, entity_id)\n"
         "SELECT DISTINCT 'RELATIONSHIP', entity_id FROM __zarn_fts_dirty_relationship;\n" +
         drop_dirty_objects_sql(DirtyKind::Fulltext);
}

// The vector queue is per index: the join with the catalog writes one row for each changed entity
// and each index of its kind. Three changed nodes and two node indexes give six rows, while a
// changed relationship gives none if no relationship index exists.
std::string vector_dirty_flush_sql() {
  std::string sql;
  for (const bool node : {true, false}) {
    const std::string kind = node ? "'NODE'" : "'RELATIONSHIP'";
    sql += "INSERT OR IGNORE INTO zarn_vector_dirty(index_name, entity_kind, entity_id)\n"
           "SELECT idx.index_name, " +
           kind + ", dirty.entity_id\nFROM (SELECT DISTINCT entity_id FROM " + dirty_table(DirtyKind::Vector, node) +
           ") AS dirty\nJOIN zarn_vector_index_catalog AS idx ON idx.entity_kind = " + kind + ";\n";
  }
  // The temp objects are dropped only after both kinds of entity have been copied, as the selects
  // above read from them.
  return sql + drop_dirty_objects_sql(DirtyKind::Vector);
}

}  // namespace zarn::runtime
