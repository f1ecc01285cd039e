/*
 * Works through the indexes that have queue rows or a waiting state and brings their sidecars in
 * line with the graph. An ONLINE index is first tried key by key: its queued ids are sorted into
 * removals, upserts and pending embeddings, applied to the opened HNSW index, and saved before the
 * catalog row and the queue are updated. If that throws, or the index is in another state, it is
 * rebuilt whole. An index whose embedder is not registered is only marked and left for a later
 * drain.
 */
#include "core/backends/default/vector/vector_drain.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/transaction_scope.h"
#include "core/backends/default/vector/embedding_cache.h"
#include "core/backends/default/vector/index_cache.h"
#include "core/backends/default/vector/sidecar_files.h"
#include "core/backends/default/vector/source_values.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_collect.h"
#include "core/backends/default/vector/vector_rebuild.h"

namespace zarn::backend::vector {
namespace {

// Queued indexes and those waiting for a full rebuild, by name.
std::vector<std::string> vector_drain_index_names(sqlite3* db) {
  // UNION drops duplicates, so an index with many queue rows, or one both queued and FAILED, is
  // visited once. The names are read in full before the drain starts, so this statement is closed
  // by the time the same tables are changed.
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT index_name FROM zarn_vector_dirty\n"
                                            "UNION\n"
                                            "SELECT index_name FROM zarn_vector_index_catalog\n"
                                            " WHERE state IN ('NEEDS_EMBEDDER', 'FAILED', 'POPULATING')\n"
                                            "ORDER BY index_name");
  std::vector<std::string> names;
  while (fulltext::step_row(db, stmt.get())) names.emplace_back(sqlite::column_text(stmt.get(), 0));
  return names;
}

// What the queued ids mean for the sidecar.
struct VectorDrainChanges {
  // Ids that no longer yield source values. They are listed even if the sidecar does not hold
  // them; the apply step checks that.
  std::vector<std::int64_t> removals;
  std::vector<VectorBuildItem> upserts;
  // Stays empty for a stored-vector index. Otherwise the embedder turns these into upserts before
  // anything is applied.
  std::vector<PendingEmbedding> pending;
};

// embedder is null for a stored-vector index.
VectorDrainChanges collect_vector_drain_changes(sqlite3* db, const VectorIndexSpec& spec, const HnswIndex& index,
                                                const std::vector<std::int64_t>& ids, bool stored) {
  VectorDrainChanges changes;
  for (const std::int64_t id : ids) {
    std::optional<std::vector<SourceValue>> values = load_entity_source_values(db, spec, id);
    if (!values) {
      if (!stored) delete_cached_vector(db, spec, id);
      changes.removals.push_back(id);
      continue;
    }
    if (stored) {
      changes.upserts.push_back(VectorBuildItem{stored_vector_from_source(spec, id, *values), id});
      continue;
    }
    std::string hash = vector_source_hash(spec, *values);
    if (std::optional<std::vector<float>> cached = load_cached_vector(db, spec, id, hash)) {
      validate_embedding(spec, id, *cached);
      // A cached vector already in the sidecar needs nothing.
      if (!index.contains(static_cast<std::uint64_t>(id))) changes.upserts.push_back({std::move(*cached), id});
    } else {
      changes.pending.push_back(PendingEmbedding{id, std::move(*values), std::move(hash)});
    }
  }
  return changes;
}

// The keys linked from those the drain removes or replaces: an added key
// reuses a removed key's node and drops its links.
std::vector<std::uint64_t> keys_losing_links(const HnswIndex& index, const std::vector<std::int64_t>& removals,
                                             const std::vector<VectorBuildItem>& upserts) {
  // A key linked from several of the changed ones appears several times, and keys that are
  // themselves being removed are not filtered out.
  std::vector<std::uint64_t> keys;
  const auto gather = [&](std::int64_t id) {
    for (const std::uint64_t key : index.linked_keys(static_cast<std::uint64_t>(id))) keys.push_back(key);
  };
  for (const std::int64_t id : removals) gather(id);
  for (const VectorBuildItem& item : upserts) gather(item.key);
  return keys;
}

// Whether a key was really removed or added.
bool apply_vector_drain_changes(HnswIndex& index, const std::vector<std::int64_t>& removals,
                                const std::vector<VectorBuildItem>& upserts) {
  // A first fill has no links to lose and no key to replace, so the link gathering and the lookups
  // before each add are skipped. This is decided once, before the first add, so the upserts must
  // not repeat a key.
  const bool started_empty = index.size() == 0 && removals.empty();
  bool changed = false;
  // The library calls are wrapped step by step, so that the refusal names the step that failed.
  try {
    // Reserves for the case in which no upsert replaces a key: 100 keys and 5 upserts ask for 105,
    // even if removals will free some places.
    index.reserve(index.size() + upserts.size());
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("reserve vector index", e.what());
  }
  std::vector<std::uint64_t> losing_links;
  if (!started_empty) {
    try {
      // Must come before the first remove or add, while the old links are still in place.
      losing_links = keys_losing_links(index, removals, upserts);
    } catch (const HnswError& e) {
      throw sidecar_context_refusal("search vector index", e.what());
    }
  }
  for (const std::int64_t id : removals) {
    const auto key = static_cast<std::uint64_t>(id);
    try {
      // A queued id the sidecar does not hold is no change. If no removal hits and there are no
      // upserts, the caller can skip the save.
      if (index.contains(key) && index.remove(key)) changed = true;
    } catch (const HnswError& e) {
      throw sidecar_context_refusal("remove vector", e.what());
    }
  }
  for (const VectorBuildItem& item : upserts) {
    const auto key = static_cast<std::uint64_t>(item.key);
    try {
      // An existing key is taken out first, so that add meets it as a new one. The flag need not
      // be set here because the add below sets it.
      if (!started_empty && index.contains(key)) index.remove(key);
    } catch (const HnswError& e) {
      throw sidecar_context_refusal("remove vector", e.what());
    }
    try {
      index.add(key, item.vector.data());
    } catch (const HnswError& e) {
      throw sidecar_context_refusal("add vector", e.what());
    }
    changed = true;
  }
  try {
    // Runs last, once the adds have reused whatever removed nodes they will reuse and the links
    // lost are final.
    index.relink_unreached(std::move(losing_links));
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("relink vector", e.what());
  }
  return changed;
}

using DrainClock = std::chrono::steady_clock;

// Measured on the steady clock, which a change of the system time does not move, so a phase never
// comes out negative.
double drain_elapsed_ms(DrainClock::time_point since) {
  return std::chrono::duration<double, std::milli>(DrainClock::now() - since).count();
}

// Milliseconds spent in each phase of one incremental drain.
struct VectorDrainTimings {
  double dirty_ms = 0;
  double open_ms = 0;
  // Covers sorting the queued ids and, when there is an embedder, its batch call.
  double collect_ms = 0;
  double upsert_ms = 0;
  // Covers the save, the catalog update, the hand-over to the index cache and the clearing of the
  // queue.
  double save_clear_ms = 0;
};

void write_stored_drain_trace(const VectorIndexSpec& spec, std::size_t dirty, const VectorDrainChanges& changes,
                              const VectorDrainTimings& t, double total_ms) {
  const std::string line = fmt::format(
      "[vector-trace] stored-drain index={} dirty={} removals={} upserts={} dirty_ms={:.3f} open_ms={:.3f} "
      "collect_ms={:.3f} upsert_ms={:.3f} save_clear_ms={:.3f} total_ms={:.3f}\n",
      spec.index_name, dirty, changes.removals.size(), changes.upserts.size(), t.dirty_ms, t.open_ms, t.collect_ms,
      t.upsert_ms, t.save_clear_ms, total_ms);
  std::fputs(line.c_str(), stderr);
}

// An ONLINE index brought up to date key by key. Any failure leaves the
// caller to rebuild the index whole.
void drain_vector_index_incrementally(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                      VectorEmbedder* embedder) {
  const auto total_start = DrainClock::now();
  VectorDrainTimings timings;
  auto phase_start = DrainClock::now();
  const std::vector<std::int64_t> ids = list_vector_dirty_ids(db, spec.index_name);
  timings.dirty_ms = drain_elapsed_ms(phase_start);
  // With no ids the sidecar is not even opened.
  if (ids.empty()) {
    mark_vector_online_in_place(db, spec.index_name);
    return;
  }
  phase_start = DrainClock::now();
  HnswIndex index = open_vector_sidecar(root, spec);
  timings.open_ms = drain_elapsed_ms(phase_start);
  // Comes after the open, so a failure to open leaves the row ONLINE until the rebuild takes over.
  // A drain that stops later leaves POPULATING, a state the name query selects for a whole
  // rebuild.
  mark_vector_populating(db, spec.index_name);
  phase_start = DrainClock::now();
  VectorDrainChanges changes = collect_vector_drain_changes(db, spec, index, ids, embedder == nullptr);
  if (embedder != nullptr) {
    // Fresh embeddings join the upserts, so the apply step treats them like cached or stored
    // vectors.
    for (VectorBuildItem& item : embed_vector_batch(db, spec, *embedder, changes.pending))
      changes.upserts.push_back(std::move(item));
  }
  timings.collect_ms = drain_elapsed_ms(phase_start);
  phase_start = DrainClock::now();
  const bool changed = apply_vector_drain_changes(index, changes.removals, changes.upserts);
  timings.upsert_ms = drain_elapsed_ms(phase_start);
  phase_start = DrainClock::now();
  if (changed) {
    const std::string token = next_vector_sidecar_token(db, spec.index_name);
    // The sidecar is saved before the row names its token, so the catalog does not point at a
    // token whose save threw.
    save_vector_sidecar(root, spec, token, index);
    mark_vector_online(db, spec.index_name, token);
    // The loaded spec still carries the old token, so a copy with the new one accompanies the
    // index into the cache. The index is moved from there and must not be used afterwards.
    VectorIndexSpec saved = spec;
    saved.sidecar_token = token;
    publish_vector_index_to_cache(root, saved, token, std::move(index));
  } else {
    mark_vector_online_in_place(db, spec.index_name);
  }
  // Comes after the save and the state change, so an exception before it keeps the ids queued. It
  // clears by index name rather than by id, which relies on the caller's write transaction keeping
  // other connections from queuing more ids since they were read.
  clear_vector_dirty(db, spec.index_name);
  timings.save_clear_ms = drain_elapsed_ms(phase_start);
  if (embedder == nullptr && vector_trace_enabled())
    write_stored_drain_trace(spec, ids.size(), changes, timings, drain_elapsed_ms(total_start));
}

// FAILED with the failure's text, as one more write of the caller's
// transaction; a failure to mark it is dropped, the rebuild's is reported.
void mark_failed_in_transaction(sqlite3* db, const std::string& index_name, const EngineError& failure) {
  ignoring_failures([&] { mark_vector_failed(db, index_name, failure.rendered()); });
}

// Tries the incremental drain on an ONLINE index, then the full rebuild.
template <class Rebuild>
void drain_or_rebuild_vector_index(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                   VectorEmbedder* embedder, Rebuild&& rebuild) {
  // Only in this state is the existing sidecar taken as a base for single changes; any other state
  // goes straight to the rebuild.
  if (vector_index_state(db, spec.index_name) == "ONLINE") {
    try {
      drain_vector_index_incrementally(db, root, spec, embedder);
      return;
    } catch (const std::exception&) {
      // Whatever went wrong, the whole rebuild below decides.
    }
  }
  // A failure here also leaves the loop in drain_vector_dirty, so indexes later in name order are
  // not reached.
  try {
    rebuild();
  } catch (const EngineError& e) {
    mark_failed_in_transaction(db, spec.index_name, e);
    throw;
  } catch (const HnswError& e) {
    // Converted first, so that the stored failure message and the error the caller receives come
    // from the same object.
    const EngineError failure = sidecar_refusal(e.what());
    mark_failed_in_transaction(db, spec.index_name, failure);
    throw failure;
  }
}

}  // namespace

void drain_vector_dirty(sqlite3* db, std::string_view root, const EmbedderRegistry& registry) {
  for (const std::string& name : vector_drain_index_names(db)) {
    const std::optional<VectorIndexSpec> spec = load_vector_index_spec(db, name);
    if (!spec) continue;  // queue rows of a dropped index
    // Loading does not validate, so a bad row is caught here, before the state of that index is
    // touched.
    validate_vector_index_spec(*spec);
    if (is_stored_vector_index(*spec)) {
      drain_or_rebuild_vector_index(db, root, *spec, nullptr,
                                    [&] { rebuild_stored_vector_index(db, root, *spec); });
      continue;
    }
    // An index without an embedder whose cache policy is not "none" is no stored-vector index, so
    // it gets here, finds no embedder and waits like one whose embedder is not registered. The
    // shared pointer keeps a found embedder alive through both the drain and the rebuild.
    const std::shared_ptr<VectorEmbedder> embedder =
        spec->embedder ? lookup_vector_embedder(registry, *spec->embedder) : nullptr;
    if (!embedder) {
      mark_vector_needs_embedder(db, name);
      continue;
    }
    drain_or_rebuild_vector_index(db, root, *spec, embedder.get(),
                                  [&] { rebuild_vector_with_embedder(db, root, *spec, *embedder); });
  }
}

void drain_vector_dirty_locked(sqlite3* db, std::string_view root, const EmbedderRegistry& registry) {
  TransactionScope transaction(db);
  drain_vector_dirty(db, root, registry);
  transaction.commit();
}

// Opens no transaction of its own, since the statement's is still open and its COMMIT must cover
// the drain's writes too.
void vector_drain_op(sqlite3* db, std::string_view root, const EmbedderRegistry& registry) {
  drain_vector_dirty(db, root, registry);
}

}  // namespace zarn::backend::vector
