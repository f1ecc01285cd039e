#pragma once
// Bringing vector sidecars up to date with the queue in zarn_vector_dirty:
// each queued index has its changed keys removed and re-added (embedding
// new source texts through the host's embedder), is saved under a new token
// when a key really changed, and loses its queue rows; indexes waiting in
// NEEDS_EMBEDDER, FAILED or POPULATING are rebuilt whole.
//
// A full rebuild that fails ends the drain with VectorRebuildFailed. The
// index's FAILED mark is not written by the drain: it belongs in a
// transaction of its own after the caller has rolled back, or the rollback
// would undo it.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/engine_error.h"
#include "core/backends/default/vector/embedder_registry.h"

struct sqlite3;

namespace zarn::backend::vector {

// The failure of one index's full rebuild; the message is the rebuild's.
class VectorRebuildFailed : public EngineError {
 public:
  VectorRebuildFailed(std::string index_name, const EngineError& cause)
      : EngineError(cause), index_name_(std::move(index_name)) {}
  const std::string& index_name() const noexcept { return index_name_; }

 private:
  std::string index_name_;
};

// Runs inside the caller's write transaction (its lock covers the saves);
// every catalog, queue and cache write belongs to it. An index without its
// registered embedder goes to NEEDS_EMBEDDER and keeps its queue rows.
void drain_vector_dirty(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

// FAILED with the failure's text, in a transaction of its own; called once
// the transaction the drain ran in has been rolled back. Its own failure is
// dropped: the rebuild's is the one reported.
void mark_vector_failed_after_rollback(sqlite3* db, const VectorRebuildFailed& failure) noexcept;

// The drain in a write transaction of its own (BEGIN IMMEDIATE ... COMMIT),
// for callers outside any transaction.
void drain_vector_dirty_locked(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

// The drain as the last step before a statement's own COMMIT: on a failed
// rebuild the statement's transaction is rolled back here, so that the
// FAILED mark can be written and kept.
void vector_drain_op(sqlite3* db, std::string_view root, const EmbedderRegistry& registry);

}  // namespace zarn::backend::vector
