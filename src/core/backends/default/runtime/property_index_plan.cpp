#include "core/backends/default/runtime/property_index_plan.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/catalog/dictionary_conversions.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/sql/quote.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;

std::int64_t ensure_property_key_id(sqlite3* db, const std::string& key) {
  try {
    sqlite::StmtHandle insert = sqlite::prepare(db, "INSERT OR IGNORE INTO key_dict(name) VALUES (?1)");
    backend::fulltext::bind_text(db, insert.get(), 1, key);
    backend::fulltext::step_done(db, insert.get());
    sqlite::StmtHandle select = sqlite::prepare(db, "SELECT id FROM key_dict WHERE name=?1");
    backend::fulltext::bind_text(db, select.get(), 1, key);
    if (!backend::fulltext::step_row(db, select.get())) throw message_error("no key_dict row");
    return sqlite3_column_int64(select.get(), 0);
  } catch (const EngineError& e) {
    throw invalid_query("failed to resolve key_id for " + key + ": " + e.message());
  }
}

// The index name is the user's: it is quoted like any other identifier.
std::string partial_index_sql(const std::string& clause, const std::string& name, const char* table,
                              const char* id_column, std::int64_t key_id, const char* value_test) {
  return "CREATE INDEX" + clause + " " + sql::quote_ident(name) + " ON " + table + "(value, " + id_column +
         ") WHERE key_id = " + std::to_string(key_id) + " AND " + value_test + ";";
}

}  // namespace

engine::StatementPlan create_property_index_plan(const backend::Store& db, const ql::CreateIndex& command) {
  ensure_schema_writable(db, "CREATE INDEX");
  const bool edge = command.relationship;
  const std::string name =
      command.name ? *command.name
                   : "idx_" + std::string(edge ? "ep" : "np") + "_" +
                         types::sql_functions::unicode_lower(command.label) + "_" +
                         types::sql_functions::unicode_lower(command.property);
  const std::int64_t key_id = ensure_property_key_id(db.connection, command.property);
  const std::string clause = command.if_not_exists ? " IF NOT EXISTS" : "";
  const char* table = edge ? "edge_property" : "node_property";
  const char* id_column = edge ? "edge_id" : "node_id";
  const std::string text_index = name + "_txt_full";
  std::vector<engine::Op> ops;
  ops.emplace_back(op::BeginImmediate{});
  ops.emplace_back(op::Exec{partial_index_sql(clause, text_index, table, id_column, key_id, "typeof(value) = 'text'")});
  ops.emplace_back(
      op::Exec{backend::catalog::index_meta_upsert_sql(edge ? "ep_txt_full_eq" : "np_txt_full_eq", key_id, text_index)});
  if (edge) {
    const std::string numeric_index = name + "_num";
    ops.emplace_back(op::Exec{partial_index_sql(clause, numeric_index, table, id_column, key_id,
                                                "typeof(value) IN ('integer', 'real')")});
    ops.emplace_back(op::Exec{backend::catalog::index_meta_upsert_sql("ep_num", key_id, numeric_index)});
  }
  ops.emplace_back(op::Exec{"PRAGMA optimize;"});
  ops.emplace_back(op::Commit{});
  return engine::StatementPlan{std::move(ops), false};
}

}  // namespace zarn::runtime
