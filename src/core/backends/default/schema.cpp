#include "core/backends/default/schema.h"

#include "base/sqlite_handle.h"
#include "core/backends/default/transaction_scope.h"

namespace zarn::schema {
namespace {

constexpr std::string_view kGraphShapeStart = "CREATE TABLE IF NOT EXISTS graph_shape_node_scope";
constexpr std::string_view kFulltextStart = "CREATE TABLE IF NOT EXISTS zarn_fulltext_index_catalog";
constexpr std::string_view kFulltextEnd = "-- End fulltext schema.";
constexpr std::string_view kVectorStart = "CREATE TABLE IF NOT EXISTS zarn_vector_index_catalog";
constexpr std::string_view kVectorEnd = "-- End vector schema.";

// The slice of the schema batch from `begin` (included) to `end` (excluded).
// The markers are part of the constant text, so a missing one is a build fault.
std::string_view section(std::string_view begin, std::string_view end) {
  const std::string_view text = pg_schema();
  const std::size_t from = text.find(begin);
  const std::size_t to = text.find(end, from);
  if (from == std::string_view::npos || to == std::string_view::npos) {
    throw internal_error("schema batch lacks the section marker " + std::string(begin));
  }
  return text.substr(from, to - from);
}

}  // namespace

std::string_view graph_shape_schema_section() { return section(kGraphShapeStart, kFulltextStart); }

std::string_view fulltext_schema_section() { return section(kFulltextStart, kFulltextEnd); }

std::string_view vector_schema_section() { return section(kVectorStart, kVectorEnd); }

void create_graph_schema(sqlite3* db) {
  // The connection pragmas lead the batch and cannot run in a transaction;
  // the tables follow in one, so a file whose own tables clash with these
  // keeps none of them when a statement fails.
  const std::string& batch = pg_schema();
  const std::size_t tables = batch.find("CREATE TABLE");
  sqlite::exec_batch(db, batch.substr(0, tables).c_str());
  backend::TransactionScope transaction(db);
  sqlite::exec_batch(db, batch.c_str() + tables);
  sqlite::exec_batch(db, kGraphShapeTriggerDropSql);
  transaction.commit();
}

std::string older_version_message(std::int32_t version) {
  return "Zarn database schema version " + std::to_string(version) +
         " is older than minimum supported version " + std::to_string(kMinimumSchemaVersion);
}

std::string newer_version_message(std::int32_t version) {
  return "Zarn database schema version " + std::to_string(version) + " is newer than supported version " +
         std::to_string(kCurrentSchemaVersion);
}

}  // namespace zarn::schema
