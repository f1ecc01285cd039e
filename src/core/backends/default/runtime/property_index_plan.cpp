/*
 * Creates, finds and drops the SQLite indexes behind CREATE INDEX on a property. One user-visible
 * name stands for one or two physical indexes, told apart by a suffix, and zarn_index_meta ties
 * each to a kind and a property key. Creation resolves the key and checks for conflicts at once on
 * the connection, then returns the index building as a transaction for the engine to run. Dropping
 * acts immediately. Lookups go through the metadata rows, not SQLite's own schema, so the index
 * and its row must be added and removed together.
 */
#include "core/backends/default/runtime/property_index_plan.h"

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/dictionary_conversions.h"
#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

// A failure to write the key (a read-only file, a busy database) keeps its
// SQLite code, so that the host sees what went wrong.
std::int64_t ensure_property_key_id(sqlite3* db, const std::string& key) {
  // The insert leaves an existing key alone. The id is then read by name, because an ignored
  // insert does not update the last inserted rowid.
  sqlite::StmtHandle insert = sqlite::prepare(db, "INSERT OR IGNORE INTO key_dict(name) VALUES (?1)");
  backend::fulltext::bind_text(db, insert.get(), 1, key);
  backend::fulltext::step_done(db, insert.get());
  sqlite::StmtHandle select = sqlite::prepare(db, "SELECT id FROM key_dict WHERE name=?1");
  backend::fulltext::bind_text(db, select.get(), 1, key);
  if (!backend::fulltext::step_row(db, select.get())) throw internal_error("failed to resolve property key id for '" + key + "'");
  return sqlite3_column_int64(select.get(), 0);
}

// The index name is the user's: it is quoted like any other identifier.
std::string partial_index_sql(const std::string& clause, const std::string& name, const char* table,
                              const char* id_column, std::int64_t key_id, const char* value_test) {
  // The key id is written into the text because SQLite allows no bound parameters in a partial
  // index's WHERE. For nodes and key 7 the index covers node_property(value, node_id) WHERE key_id
  // = 7 AND typeof(value) = 'text'.
  return "CREATE INDEX" + clause + " " + sql::quote_ident(name) + " ON " + table + "(value, " + id_column +
         ") WHERE key_id = " + std::to_string(key_id) + " AND " + value_test + ";";
}

// The SQLite indexes that CREATE INDEX made under a name: the text index and,
// for relationships, the numeric one (SQLite compares names without case).
constexpr const char* kTextSuffix = "_txt_full";
constexpr const char* kNumericSuffix = "_num";

// Takes the user's name and returns the suffixed ones: people finds people_txt_full and
// people_num, whichever are registered. An empty result means that CREATE INDEX has registered
// nothing under the name.
std::vector<std::string> registered_indexes(sqlite3* db, std::string_view name) {
  sqlite::StmtHandle stmt = sqlite::prepare(
      db, "SELECT index_name FROM zarn_index_meta WHERE index_name COLLATE NOCASE IN (?1, ?2) "
          "ORDER BY index_name");
  backend::fulltext::bind_text(db, stmt.get(), 1, std::string(name) + kTextSuffix);
  backend::fulltext::bind_text(db, stmt.get(), 2, std::string(name) + kNumericSuffix);
  std::vector<std::string> names;
  while (backend::fulltext::step_row(db, stmt.get()))
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0)));
  return names;
}

// Full-text and vector indexes share one namespace with property indexes, so a name used by either
// counts as taken. A spec is loaded only once some index of that sort is known to exist.
bool semantic_index_named(sqlite3* db, std::string_view name) {
  return (backend::fulltext::any_fulltext_index_exists(db) && backend::fulltext::load_fulltext_index_spec(db, name)) ||
         (backend::vector::any_vector_index_exists(db) && backend::vector::load_vector_index_spec(db, name));
}

// The name of the index that already serves the key, if any.
std::optional<std::string> index_on_key(sqlite3* db, const char* kind, std::int64_t key_id) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, "SELECT index_name FROM zarn_index_meta WHERE kind = ?1 AND key_id = ?2");
  backend::fulltext::bind_text(db, stmt.get(), 1, kind);
  sqlite3_bind_int64(stmt.get(), 2, key_id);
  if (!backend::fulltext::step_row(db, stmt.get())) return std::nullopt;
  std::string index_name = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
  const std::string_view suffix = kTextSuffix;
  // Removes the suffix so that messages show the name the user gave: people_txt_full becomes
  // people. A name made of the suffix alone is kept, as cutting it would leave nothing.
  if (index_name.size() > suffix.size() && index_name.ends_with(suffix)) index_name.resize(index_name.size() - suffix.size());
  return index_name;
}

// SQLite reserves the prefix in any ASCII case.
bool reserved_by_sqlite(std::string_view name) {
  constexpr std::string_view kPrefix = "sqlite_";
  if (name.size() < kPrefix.size()) return false;
  for (std::size_t i = 0; i < kPrefix.size(); ++i) {
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != kPrefix[i]) return false;
  }
  return true;
}

// False when the index exists and IF NOT EXISTS asks to leave it; an error
// when it exists otherwise, by name or by key.
bool property_index_wanted(sqlite3* db, const ql::CreateIndex& command, const std::string& name, const char* kind,
                           std::int64_t key_id) {
  // Tested before the existence checks, so IF NOT EXISTS does not silence it. The suffixes go at
  // the end and would leave the reserved prefix in place.
  if (reserved_by_sqlite(name))
    throw invalid_query("index name '" + name + "' is reserved: names starting with 'sqlite_' belong to SQLite");
  if (property_index_exists(db, name) || semantic_index_named(db, name)) {
    if (command.if_not_exists) return false;
    throw invalid_query("index '" + name + "' already exists");
  }
  // The key alone decides here, not the label, since the index SQL has no label condition. After
  // an index on name for one node label, a second on name for another label counts as existing,
  // even under a different index name.
  if (const std::optional<std::string> existing = index_on_key(db, kind, key_id)) {
    if (command.if_not_exists) return false;
    throw invalid_query("property '" + command.property + "' of " + (command.relationship ? "relationships" : "nodes") +
                        " already has an index: '" + *existing + "'");
  }
  return true;
}

}  // namespace

bool property_index_exists(sqlite3* db, std::string_view name) { return !registered_indexes(db, name).empty(); }

bool drop_property_index(sqlite3* db, std::string_view name) {
  // The names are collected first, so the lookup statement is finalized before any DROP INDEX;
  // SQLite refuses to drop an index while a SELECT is still being stepped.
  const std::vector<std::string> indexes = registered_indexes(db, name);
  for (const std::string& index : indexes) {
    sqlite::exec_batch(db, ("DROP INDEX IF EXISTS " + sql::quote_ident(index)).c_str());
    sqlite::StmtHandle stmt = sqlite::prepare(db, "DELETE FROM zarn_index_meta WHERE index_name = ?1");
    backend::fulltext::bind_text(db, stmt.get(), 1, index);
    backend::fulltext::step_done(db, stmt.get());
  }
  return !indexes.empty();
}

engine::StatementPlan create_property_index_plan(const backend::Store& db, const ql::CreateIndex& command) {
  // Must come before the key is resolved, because that step already writes to key_dict.
  ensure_schema_writable(db, "CREATE INDEX");
  const bool edge = command.relationship;
  // Without a given name, one is built from lower-cased parts: a relationship index on KNOWS and
  // since becomes idx_ep_knows_since, and a node index starts with idx_np.
  const std::string name =
      command.name ? *command.name
                   : "idx_" + std::string(edge ? "ep" : "np") + "_" +
                         types::sql_functions::unicode_lower(command.label) + "_" +
                         types::sql_functions::unicode_lower(command.property);
  // Resolved now rather than in a planned step, because the id becomes part of the SQL text built
  // below.
  const std::int64_t key_id = ensure_property_key_id(db.connection, command.property);
  const char* text_kind = edge ? "ep_txt_full_eq" : "np_txt_full_eq";
  std::vector<engine::Op> ops;
  ops.emplace_back(op::BeginImmediate{});
  // An index that IF NOT EXISTS leaves alone still yields a valid plan: an empty transaction that
  // changes nothing.
  if (!property_index_wanted(db.connection, command, name, text_kind, key_id)) {
    ops.emplace_back(op::Commit{});
    return engine::StatementPlan{std::move(ops), false};
  }
  const std::string clause = command.if_not_exists ? " IF NOT EXISTS" : "";
  const char* table = edge ? "edge_property" : "node_property";
  const char* id_column = edge ? "edge_id" : "node_id";
  const std::string text_index = name + kTextSuffix;
  ops.emplace_back(op::Exec{partial_index_sql(clause, text_index, table, id_column, key_id, "typeof(value) = 'text'")});
  // The metadata row is written in the same transaction as the index, so a rollback removes both.
  // It stores the suffixed name, which lookup and drop rely on.
  ops.emplace_back(op::Exec{backend::catalog::index_meta_upsert_sql(text_kind, key_id, text_index)});
  // Relationships get a second index over integer and real values. The two typeof tests do not
  // overlap, so a value is held by at most one of the pair.
  if (edge) {
    const std::string numeric_index = name + kNumericSuffix;
    ops.emplace_back(op::Exec{partial_index_sql(clause, numeric_index, table, id_column, key_id,
                                                "typeof(value) IN ('integer', 'real')")});
    ops.emplace_back(op::Exec{backend::catalog::index_meta_upsert_sql("ep_num", key_id, numeric_index)});
  }
  // Lets SQLite refresh its planner statistics where it finds that worthwhile, after the new
  // indexes exist and before the commit.
  ops.emplace_back(op::Exec{"PRAGMA optimize;"});
  ops.emplace_back(op::Commit{});
  return engine::StatementPlan{std::move(ops), false};
}

}  // namespace zarn::runtime
