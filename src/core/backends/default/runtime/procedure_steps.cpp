/*
 * Builds callbacks that run a vector or full-text search on whichever connection the engine passes
 * in. Missing prerequisites are reported while the callback is being built, before any search
 * runs. The callbacks capture values rather than references to the store or the call, so they may
 * outlive both.
 */
#include "core/backends/default/runtime/procedure_steps.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/fulltext/fulltext_query.h"
#include "core/backends/default/vector/vector_query.h"
#include "types/overload.h"

namespace zarn::runtime {

namespace procedure_steps_detail {

// The returned reference points into the store, so each caller copies the string before capturing
// it.
const std::string& require_root(const std::optional<std::string>& root, const engine::ir::ProcedureCallPlan& call,
                                std::string_view library) {
  if (!root) {
    throw invalid_query(std::string(engine::ir::procedure_name(call)) + " requires a file-backed database with a " +
                        std::string(library) + " sidecar");
  }
  return *root;
}

backend::fulltext::EntityKind entity_kind(bool relationships) {
  return relationships ? backend::fulltext::EntityKind::Relationship : backend::fulltext::EntityKind::Node;
}

engine::OpCallback vector_step(const backend::Store& db, const engine::ir::VectorQuery& call, std::string results_table,
                               std::uint64_t fetch) {
  std::string root = require_root(db.vector_root, call, "usearch");
  if (!db.embedders) throw internal_error("vector query planned without an embedder registry");
  // The call and the index root are copied and the registry is held through its own handle. The
  // request is rebuilt inside the callback, so each run starts from the same arguments.
  return [root = std::move(root), registry = db.embedders, call, results_table = std::move(results_table),
          fetch](sqlite3* connection) {
    backend::vector::VectorQueryRequest request;
    request.index_name = call.index_name;
    request.values.push_back(backend::vector::SourceValue{call.query, std::nullopt});
    // The hit count comes from the fetch argument, not from the call's k, because paging may need
    // more or fewer hits than the call names.
    request.k = fetch;
    request.result_table = results_table;
    request.expected_kind = entity_kind(call.relationships);
    backend::vector::query_vector_index(connection, root, *registry, request);
  };
}

engine::OpCallback fulltext_step(const backend::Store& db, const engine::ir::FulltextQuery& call,
                                 std::string results_table, std::uint64_t fetch) {
  std::string root = require_root(db.fulltext_root, call, "Xapian");
  // The full-text limit is signed. Clamping first keeps a saturated count at the largest signed
  // value, where a bare cast of the largest unsigned value would give -1.
  const auto limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(fetch, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  return [root = std::move(root), call, results_table = std::move(results_table), limit](sqlite3* connection) {
    backend::fulltext::run_fulltext_query(
        connection, root, {call.index_name, call.query, limit, results_table, entity_kind(call.relationships)});
  };
}

}  // namespace procedure_steps_detail

engine::OpCallback procedure_query_step(const backend::Store& db, const engine::ir::ProcedureCallPlan& call,
                                        std::string results_table, std::optional<std::uint64_t> fetch) {
  // Only the alternative held by the call runs, so moving the table name in both handlers is fine.
  // Without an explicit fetch count, the vector branch falls back to k and the full-text branch to
  // the call's limit.
  return std::visit(
      types::Overload{
          [&](const engine::ir::VectorQuery& c) {
            return procedure_steps_detail::vector_step(db, c, std::move(results_table), fetch.value_or(c.k));
          },
          [&](const engine::ir::FulltextQuery& c) {
            return procedure_steps_detail::fulltext_step(db, c, std::move(results_table), fetch.value_or(c.limit));
          },
      },
      call);
}

}  // namespace zarn::runtime
