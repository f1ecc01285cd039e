/*
 * Rebuilds a whole vector index by collecting its vectors, taking a new token and building a
 * sidecar under that token. The vectors come from stored values, the embedding cache or a live
 * embedder. The token-returning functions stop there, while the other two wrap the same steps
 * between a populating mark and an ONLINE mark. In every path the build precedes any publication
 * of its token.
 */
#include "core/backends/default/vector/vector_rebuild.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "core/backends/default/vector/sidecar_files.h"
#include "core/backends/default/vector/vector_build.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_collect.h"

namespace zarn::backend::vector {
namespace {

using RebuildClock = std::chrono::steady_clock;

// The steady clock never goes backwards, so a change of the system time cannot distort a measured
// span.
double rebuild_elapsed_ms(RebuildClock::time_point since) {
  return std::chrono::duration<double, std::milli>(RebuildClock::now() - since).count();
}

}  // namespace

std::string rebuild_vector_from_stored(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  const bool trace = vector_trace_enabled();
  const auto total_start = RebuildClock::now();
  const std::vector<VectorBuildItem> items = collect_stored_vectors(db, spec);
  const double collect_ms = rebuild_elapsed_ms(total_start);
  std::string token = next_vector_sidecar_token(db, spec.index_name);
  // Build time starts after the token is taken, so total_ms also covers the token step and can
  // exceed collect_ms plus build_ms.
  const auto build_start = RebuildClock::now();
  build_vector_sidecar(root, spec, token, items);
  if (trace) {
    const std::string line =
        fmt::format("[vector-trace] rebuild-stored index={} items={} collect_ms={:.3f} build_ms={:.3f} total_ms={:.3f}\n",
                    spec.index_name, items.size(), collect_ms, rebuild_elapsed_ms(build_start),
                    rebuild_elapsed_ms(total_start));
    std::fputs(line.c_str(), stderr);
  }
  return token;
}

std::string rebuild_vector_from_cache(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  const std::vector<VectorBuildItem> items = collect_cached_vectors(db, spec);
  std::string token = next_vector_sidecar_token(db, spec.index_name);
  build_vector_sidecar(root, spec, token, items);
  return token;
}

void rebuild_vector_with_embedder(sqlite3* db, std::string_view root, const VectorIndexSpec& spec,
                                  VectorEmbedder& embedder) {
  mark_vector_populating(db, spec.index_name);
  const std::vector<VectorBuildItem> items = collect_vectors_with_embedder(db, spec, embedder);
  const std::string token = next_vector_sidecar_token(db, spec.index_name);
  build_vector_sidecar(root, spec, token, items);
  // Reached only when collecting and building both succeeded; a throw before this line leaves the
  // queue rows uncleared by this function.
  mark_vector_online(db, spec.index_name, token);
  clear_vector_dirty(db, spec.index_name);
}

void rebuild_stored_vector_index(sqlite3* db, std::string_view root, const VectorIndexSpec& spec) {
  mark_vector_populating(db, spec.index_name);
  const std::string token = rebuild_vector_from_stored(db, root, spec);
  mark_vector_online(db, spec.index_name, token);
  clear_vector_dirty(db, spec.index_name);
}

}  // namespace zarn::backend::vector
