/*
 * Builds a graph in a real database file by plain SQL and gives the tests short strings to
 * compare. Nodes, relationships, index rows and queue rows go in through exec, and rows turns any
 * query result back into text. Adding an index only writes its catalog row; a sidecar appears
 * under root when a test builds one or a search has to. Everything runs on the one connection held
 * in db_, so temp tables, views and triggers made by a test are visible to the code under test.
 */
#pragma once
// A file database in a scratch directory with helpers that write graph rows,
// catalog rows and queue rows by SQL, as the write plans and DDL will.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/fulltext/fulltext_query.h"
#include "core/backends/default/fulltext/fulltext_index_def.h"
#include "core/database.h"
#include "host/raw_sqlite.h"

namespace zarn::backend::fulltext::test {

// The message of a refusal of the full-text operations.
inline std::string refusal(const std::string& message) { return "Index error: " + message; }

// The message of the engine error a call throws ("" when it does not).
template <class F>
std::string failure_of(F&& call) {
  // Only EngineError is turned into text. Any other exception passes through and fails the test,
  // so it cannot be mistaken for an expected refusal.
  try {
    call();
  } catch (const EngineError& e) {
    return e.rendered();
  }
  return "";
}

class FulltextFixture : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // The old database is destroyed before the new one is opened. With emplace alone, the argument
  // would be opened while the old connection still existed.
  void reopen() {
    db_.reset();
    db_.emplace(Database::open(path_));
  }
  void close() { db_.reset(); }

  sqlite3* conn() { return db_->connection(); }
  std::string root() const { return path_ + ".zarn-fts"; }
  std::string path() const { return path_; }

  void exec(const std::string& sql) {
    // SQLite allocates the message only on an error. It has to be released with sqlite3_free,
    // which accepts null, so one call serves both outcomes. A failing statement marks the test as
    // failed but does not stop it.
    char* message = nullptr;
    if (sqlite3_exec(conn(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "error");
    }
    sqlite3_free(message);
  }

  // Cells joined by "|", rows by ",", NULL as "NULL".
  std::string rows(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(conn());
      return "";
    }
    std::string out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!out.empty()) out += ',';
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) out += '|';
        // The pointer belongs to the statement and lasts only until the next step or finalize, so
        // the text is copied into out at once. A null pointer stands for SQL NULL.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        out += text != nullptr ? text : "NULL";
      }
    }
    sqlite3_finalize(stmt);
    return out;
  }

  // A node with the labels and properties given as SQL literals ('text', 7).
  std::int64_t add_node(const std::vector<std::string>& labels, const std::map<std::string, std::string>& props) {
    // Nodes without labels use group 1, which is never inserted here and so must come with the
    // database.
    std::int64_t group = 1;
    if (!labels.empty()) {
      std::string signature;
      // The signature keeps the given order: Person and Doc give "Person;Doc;", while Doc and
      // Person would make a different group.
      for (const auto& label : labels) signature += label + ";";
      // An existing group is left alone and its id is then read back by signature, since an
      // ignored insert gives no new row id. The labels_json column stays '[]', so the labels of
      // these nodes are recorded only in label_group_member.
      exec("INSERT OR IGNORE INTO label_group(signature, labels_json) VALUES ('" + signature + "', '[]')");
      group = std::stoll(rows("SELECT id FROM label_group WHERE signature = '" + signature + "'"));
      for (std::size_t i = 0; i < labels.size(); ++i) {
        exec("INSERT OR IGNORE INTO label_type(type) VALUES ('" + labels[i] + "')");
        exec("INSERT OR IGNORE INTO label_group_member(group_id, type_id, ordinal) SELECT " + std::to_string(group) +
             ", id, " + std::to_string(i) + " FROM label_type WHERE type = '" + labels[i] + "'");
      }
    }
    exec("INSERT INTO node(label_group_id) VALUES (" + std::to_string(group) + ")");
    // Must be read before the properties are written, because their inserts change the last row id
    // of the connection.
    const std::int64_t id = sqlite3_last_insert_rowid(conn());
    for (const auto& [key, value] : props) set_property("node_property", "node_id", id, key, value);
    return id;
  }

  std::int64_t add_edge(std::int64_t from, std::int64_t to, const std::string& type,
                        const std::map<std::string, std::string>& props) {
    exec("INSERT OR IGNORE INTO edge_type(type) VALUES ('" + type + "')");
    // The type id is looked up by name inside the insert, so the type row has to be stored first.
    exec("INSERT INTO edge(from_node, to_node, type_id) SELECT " + std::to_string(from) + ", " + std::to_string(to) +
         ", id FROM edge_type WHERE type = '" + type + "'");
    const std::int64_t id = sqlite3_last_insert_rowid(conn());
    for (const auto& [key, value] : props) set_property("edge_property", "edge_id", id, key, value);
    return id;
  }

  void set_node_property(std::int64_t id, const std::string& key, const std::string& value) {
    set_property("node_property", "node_id", id, key, value);
  }

  // The row starts as POPULATING with no sidecar. All arguments are pasted between single quotes,
  // so they must not contain one themselves.
  void add_index(const std::string& name, const std::string& kind, const std::string& labels_json,
                 const std::string& properties_json) {
    exec("INSERT INTO zarn_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, analyzer, "
         "state) VALUES ('" + name + "', '" + kind + "', '" + labels_json + "', '" + properties_json +
         "', 'standard', 'POPULATING')");
  }

  // Queueing an entity that is already waiting leaves a single row and raises no error.
  void queue(const std::string& kind, std::int64_t id) {
    exec("INSERT OR IGNORE INTO zarn_fulltext_dirty(entity_kind, entity_id) VALUES ('" + kind + "', " +
         std::to_string(id) + ")");
  }

  // "state|generation" of an index.
  std::string state_of(const std::string& name) {
    return rows("SELECT state || '|' || generation FROM zarn_fulltext_index_catalog WHERE index_name = '" + name + "'");
  }

  std::string sidecar_dir(const std::string& name) const { return fulltext_sidecar_dir(root(), name); }

  // Runs a node search into __zarn_fts_results and returns its node ids in
  // row order, joined by ",".
  std::string search(const std::string& name, const std::string& text, std::int64_t k = 10,
                     EntityKind kind = EntityKind::Node) {
    // The call creates or refills the temp result table, which stays readable afterwards; tests
    // use that to look at the scores of the latest search.
    run_fulltext_query(conn(), root(), {name, text, k, "__zarn_fts_results", kind});
    return rows("SELECT node_id FROM temp.__zarn_fts_results");
  }

  // Order matters: path_ is computed from scratch_, so scratch_ comes first. Members are destroyed
  // in reverse, so the database is closed before the scratch directory object goes.
  zarn_test::ScratchDir scratch_;
  std::string path_ = scratch_.file("graph.db");
  std::optional<Database> db_;

 private:
  // The value is pasted in as an SQL expression, so its quoting decides the stored type: '1965' in
  // quotes is text, bare 1965 an integer. Full-text indexing depends on that difference.
  void set_property(const std::string& table, const std::string& owner, std::int64_t id, const std::string& key,
                    const std::string& value) {
    exec("INSERT OR IGNORE INTO key_dict(name) VALUES ('" + key + "')");
    // Replacing lets set_node_property change a value that is already stored. The key's row is
    // written just before, since the SELECT would otherwise find no id and insert nothing.
    exec("INSERT OR REPLACE INTO " + table + "(" + owner + ", key_id, value) SELECT " + std::to_string(id) +
         ", id, " + value + " FROM key_dict WHERE name = '" + key + "'");
  }
};

}  // namespace zarn::backend::fulltext::test
