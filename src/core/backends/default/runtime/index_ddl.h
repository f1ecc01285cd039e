#pragma once
// The plans of the semantic index commands: CREATE VECTOR INDEX, CREATE
// FULLTEXT INDEX and DROP INDEX. Each runs in one immediate transaction;
// the steps carry copies of everything they need (definitions, sidecar
// roots, the embedder registry), so a cached plan can run again.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/statement.h"

struct sqlite3;

namespace zarn::runtime {

// Refused on an old schema and on an in-memory database (no sidecar root).
engine::StatementPlan create_vector_index_plan(const backend::Store& db, const ql::CreateVectorIndex& command);
engine::StatementPlan create_fulltext_index_plan(const backend::Store& db, const ql::CreateFulltextIndex& command);
// Refused on an old schema only.
engine::StatementPlan drop_index_plan(const backend::Store& db, const ql::DropCommand& command);

// Removes the full-text index and the vector index of that name (catalog
// rows, queue and cache rows, sidecar directory), each half only when its
// root is given. A name in neither catalog fails with "index '<name>' does
// not exist" unless if_exists.
void drop_semantic_index(sqlite3* db, std::string_view index_name, const std::optional<std::string>& fulltext_root,
                         const std::optional<std::string>& vector_root, bool if_exists);

}  // namespace zarn::runtime
