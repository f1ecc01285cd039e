/*
 * Plans the creation of vector and full-text indexes and the dropping of an index by name.
 * Planning checks only the schema and, for the creators, that a sidecar root exists; the lookups
 * and changes sit in callbacks that run later on the connection handed to them.
 * immediate_transaction_plan puts those callbacks between a BeginImmediate and a Commit, so a name
 * check and the change it guards share one write transaction. The callbacks capture by value and
 * do not refer back to the Store or the command.
 */
#include "core/backends/default/runtime/index_ddl.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "base/engine_error.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_index_create.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/runtime/property_index_plan.h"
#include "core/backends/default/runtime/runtime_switches.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_drain.h"
#include "core/backends/default/vector/vector_index_create.h"

namespace zarn::runtime {
namespace {

namespace op = engine::op;
using backend::fulltext::EntityKind;

EntityKind index_entity_kind(bool relationship) { return relationship ? EntityKind::Relationship : EntityKind::Node; }

// The body must not bring its own begin or commit. For CREATE VECTOR INDEX the result is
// BeginImmediate, create, drain, Commit.
engine::StatementPlan immediate_transaction_plan(std::vector<engine::Op> body) {
  std::vector<engine::Op> ops;
  ops.emplace_back(op::BeginImmediate{});
  for (engine::Op& step : body) ops.push_back(std::move(step));
  ops.emplace_back(op::Commit{});
  return engine::StatementPlan{std::move(ops), false};
}

// A plain copy, field by field. A field added to the command has to be added here too, or the spec
// keeps its default without any error.
backend::vector::VectorIndexSpec vector_spec_of(const ql::CreateVectorIndex& c) {
  backend::vector::VectorIndexSpec spec;
  spec.index_name = c.name;
  spec.labels = c.labels;
  spec.properties = c.properties;
  spec.metric = c.metric;
  spec.scalar_kind = c.scalar_kind;
  spec.sidecar_engine = c.sidecar_engine;
  spec.sidecar_options_json = c.sidecar_options_json;
  spec.cache_policy = c.cache_policy;
  spec.cache_engine = c.cache_engine;
  spec.cache_options_json = c.cache_options_json;
  spec.embedder = c.embedder;
  spec.embedder_fingerprint = c.embedder_fingerprint;
  spec.dimensions = c.dimensions;
  spec.cache_schema_version = c.cache_schema_version;
  spec.entity_kind = index_entity_kind(c.relationship);
  return spec;
}

// A property index of the same name would make DROP INDEX ambiguous. True
// when the statement has nothing to do (IF NOT EXISTS).
bool name_taken_by_property_index(sqlite3* db, const std::string& name, bool if_not_exists) {
  if (!property_index_exists(db, name)) return false;
  if (if_not_exists) return true;
  throw invalid_query("index '" + name + "' already exists");
}

// Being [[noreturn]] lets the callers dereference the root right after the check without an else
// branch.
[[noreturn]] void refuse_in_memory(std::string_view label, std::string_view library) {
  throw invalid_query(std::string(label) + " requires a file-backed database; in-memory databases cannot keep a " +
                      std::string(library) + " sidecar");
}

// A directory that does not exist counts as removed, so an index without a sidecar on disk can
// still be dropped. A failed existence test skips the removal and is reported like a failed
// removal, with the system's message.
void remove_sidecar_directory(const std::string& dir, std::string_view phrase) {
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec) && !ec) return;
  if (!ec) std::filesystem::remove_all(dir, ec);
  if (ec) throw backend::sidecar_context_refusal(phrase, ec.message());
}

// The statement must have the index name as its single parameter ?1. Matching no rows is not an
// error.
void delete_index_rows(sqlite3* db, const char* sql, std::string_view index_name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  backend::fulltext::bind_text(db, stmt.get(), 1, index_name);
  backend::fulltext::step_done(db, stmt.get());
}

// Returns false when the name is not in the full-text catalog, which lets the caller try the other
// kind. The directory goes last in this half because file removal is not covered by the SQLite
// transaction: an SQL error in the delete before it leaves the files in place.
bool drop_fulltext_half(sqlite3* db, std::string_view name, const std::string& root) {
  namespace fulltext = backend::fulltext;
  if (!fulltext::any_fulltext_index_exists(db) || !fulltext::load_fulltext_index_spec(db, name)) return false;
  delete_index_rows(db, "DELETE FROM zarn_fulltext_index_catalog WHERE index_name = ?1", name);
  remove_sidecar_directory(fulltext::fulltext_sidecar_dir(root, name), "remove fulltext sidecar");
  return true;
}

// Follows the pattern of drop_fulltext_half, but a vector index also owns queue and embedding
// cache rows. They are keyed by index name, so rows left behind would be picked up by a later
// index of the same name.
bool drop_vector_half(sqlite3* db, std::string_view name, const std::string& root) {
  namespace vector = backend::vector;
  if (!vector::any_vector_index_exists(db) || !vector::load_vector_index_spec(db, name)) return false;
  delete_index_rows(db, "DELETE FROM zarn_vector_dirty WHERE index_name = ?1", name);
  delete_index_rows(db, "DELETE FROM zarn_vector_embedding_row_cache WHERE index_name = ?1", name);
  delete_index_rows(db, "DELETE FROM zarn_vector_index_catalog WHERE index_name = ?1", name);
  remove_sidecar_directory(vector::vector_index_sidecar_dir(root, name), "remove vector sidecar");
  return true;
}

}  // namespace

engine::StatementPlan create_vector_index_plan(const backend::Store& db, const ql::CreateVectorIndex& command) {
  constexpr std::string_view kLabel = "CREATE VECTOR INDEX";
  ensure_schema_writable(db, kLabel);
  if (!db.vector_root) refuse_in_memory(kLabel, "usearch");
  std::vector<engine::Op> body;
  body.emplace_back(op::CallbackFn{[spec = vector_spec_of(command), if_not_exists = command.if_not_exists](
                                       sqlite3* conn) {
    // The check runs inside the immediate transaction, where no other connection can write, so the
    // name cannot be taken between the test and the creation. When IF NOT EXISTS finds the name,
    // only the creation is skipped; the drain step after it still runs.
    if (!name_taken_by_property_index(conn, spec.index_name, if_not_exists))
      backend::vector::create_vector_index(conn, spec, if_not_exists);
  }});
  // Creation is not given the sidecar root or the embedders; this second step brings both, and it
  // has to come after the catalog change it works from.
  body.emplace_back(op::CallbackFnStandaloneTx{
      [root = *db.vector_root, registry = db.embedders](sqlite3* conn) {
        backend::vector::vector_drain_op(conn, root, *registry);
      }});
  return immediate_transaction_plan(std::move(body));
}

engine::StatementPlan create_fulltext_index_plan(const backend::Store& db, const ql::CreateFulltextIndex& command) {
  constexpr std::string_view kLabel = "CREATE FULLTEXT INDEX";
  ensure_schema_writable(db, kLabel);
  if (!db.fulltext_root) refuse_in_memory(kLabel, "Xapian");
  // The command is turned into a spec while planning. Its options are the fixed text "{}" because
  // the command's own fields hold nothing that is copied there.
  backend::fulltext::FulltextIndexSpec spec;
  spec.index_name = command.name;
  spec.labels = command.labels;
  spec.properties = command.properties;
  spec.analyzer = command.analyzer;
  spec.options_json = "{}";
  spec.entity_kind = index_entity_kind(command.relationship);
  std::vector<engine::Op> body;
  // Unlike the vector plan, this one passes the root to the creation itself and has no drain step.
  body.emplace_back(op::CallbackFn{[root = *db.fulltext_root, spec = std::move(spec),
                                    if_not_exists = command.if_not_exists](sqlite3* conn) {
    if (!name_taken_by_property_index(conn, spec.index_name, if_not_exists))
      backend::fulltext::create_fulltext_index(conn, root, spec, if_not_exists);
  }});
  return immediate_transaction_plan(std::move(body));
}

engine::StatementPlan drop_index_plan(const backend::Store& db, const ql::DropCommand& command) {
  ensure_schema_writable(db, "DROP INDEX");
  std::vector<engine::Op> body;
  body.emplace_back(op::CallbackFn{[name = command.name, fulltext_root = db.fulltext_root,
                                    vector_root = db.vector_root, if_exists = command.if_exists](sqlite3* conn) {
    // One name is one index: CREATE INDEX refuses a name a semantic index has.
    const bool property_dropped = drop_property_index(conn, name);
    // Having dropped a property index counts as success for the whole command. For a name that is
    // only a property index the semantic drop finds nothing, and without the added condition it
    // would fail with "does not exist" after the work was done.
    drop_semantic_index(conn, name, fulltext_root, vector_root, if_exists || property_dropped);
  }});
  return immediate_transaction_plan(std::move(body));
}

void drop_semantic_index(sqlite3* db, std::string_view index_name, const std::optional<std::string>& fulltext_root,
                         const std::optional<std::string>& vector_root, bool if_exists) {
  // The halves are two statements and not one || expression, so the vector half is tried even when
  // the full-text half has dropped something. Without a root a half is skipped and counts as not
  // found, so on an in-memory database an unknown name still fails unless if_exists is set.
  const bool fulltext_dropped = fulltext_root && drop_fulltext_half(db, index_name, *fulltext_root);
  const bool vector_dropped = vector_root && drop_vector_half(db, index_name, *vector_root);
  if (!fulltext_dropped && !vector_dropped && !if_exists)
    throw backend::sidecar_refusal("index '" + std::string(index_name) + "' does not exist");
}

}  // namespace zarn::runtime
