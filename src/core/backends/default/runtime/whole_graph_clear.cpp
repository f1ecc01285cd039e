/*
 * Recognises the statement that empties the graph and plans it as one batch of DELETEs. The
 * clauses are matched by shape alone, so an extra condition, label or expression yields nullopt
 * before a table is read. Only a full match goes on to the two index catalogs, whose rows decide
 * whether the batch becomes a single clear op or a script with its own transaction.
 */
#include "core/backends/default/runtime/whole_graph_clear.h"

#include <string>
#include <variant>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"

namespace zarn::runtime {
namespace {

// Children go before parents, so the ON DELETE CASCADE keys on node and edge find no rows left to
// follow. The key, label and type dictionaries stay, as their triggers abort deletes.
constexpr const char* kClearBatch =
    "\nDELETE FROM edge_property;\nDELETE FROM edge;\nDELETE FROM node_property;\nDELETE FROM node;\n"
    "DELETE FROM graph_shape_edge_property;\nDELETE FROM graph_shape_edge_scope;\n"
    "DELETE FROM graph_shape_node_property;\nDELETE FROM graph_shape_node_scope;\n";

// The variable of `MATCH (n)`: one path of one bare node atom.
const std::string* bare_node_variable(const ql::MatchClause& match) {
  if (match.where_ || match.pattern.size() != 1) return nullptr;
  const ql::PathPattern& path = match.pattern.front();
  if (path.var || path.pattern.size() != 1) return nullptr;
  const auto* node = std::get_if<ql::NodePattern>(&path.pattern.front());
  if (node == nullptr || !node->var || !node->labels.empty() || !node->properties.empty()) return nullptr;
  return &*node->var;
}

bool deletes_only(const ql::DetachDeleteClause& detach, const std::string& variable) {
  if (detach.exprs.size() != 1) return false;
  const auto* var = std::get_if<ql::VarE>(&detach.exprs.front().node);
  return var != nullptr && var->name == variable;
}

// Whether the catalog table holds a row; a schema without it has none.
bool catalog_has_rows(sqlite3* db, const std::string& table, const char* what) {
  try {
    // Selecting from a missing table would fail, so its existence is checked first. The name is
    // spliced in as is and must be a plain identifier.
    if (sqlite::query_int(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'") == 0)
      return false;
    return sqlite::query_int(db, "SELECT EXISTS (SELECT 1 FROM " + table + ")") != 0;
  } catch (const EngineError& e) {
    // Environment failures keep their own kind and code; others are reworded to name the catalog.
    if (e.kind() == ErrorKind::Sqlite && is_environment_failure(e.code())) throw;
    throw internal_error(std::string("failed to inspect ") + what + " catalog: " + e.message());
  }
}

}  // namespace

std::optional<std::vector<engine::Op>> plan_whole_graph_clear(const backend::Store& db,
                                                              const std::vector<ql::Clause>& clauses) {
  if (clauses.size() != 2) return std::nullopt;
  const auto* match = std::get_if<ql::MatchClause>(&clauses[0]);
  const auto* detach = std::get_if<ql::DetachDeleteClause>(&clauses[1]);
  if (match == nullptr || detach == nullptr) return std::nullopt;
  const std::string* variable = bare_node_variable(*match);
  if (variable == nullptr || !deletes_only(*detach, *variable)) return std::nullopt;
  // A catalog row counts whatever its state, even FAILED.
  const bool indexed = catalog_has_rows(db.connection, "zarn_fulltext_index_catalog", "fulltext") ||
                       catalog_has_rows(db.connection, "zarn_vector_index_catalog", "vector");
  if (!indexed) return std::vector<engine::Op>{engine::op::WholeGraphClear{kClearBatch}};
  return std::vector<engine::Op>{engine::op::BeginImmediate{}, engine::op::Exec{kClearBatch}, engine::op::Commit{}};
}

}  // namespace zarn::runtime
