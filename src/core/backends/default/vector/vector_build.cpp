/*
 * Builds an HNSW index from a list of vectors, writes it to a sidecar and hands the open index to
 * the cache. The build runs in a fixed order: create, make the directory, reserve, add, save,
 * publish; a throw at one step keeps the later ones from running. Small lists are added on the
 * calling thread, larger ones in consecutive chunks, one worker and one thread context per chunk.
 * Workers hand failures back as text, which becomes an HnswError again after the join and then a
 * refusal naming the step.
 */
#include "core/backends/default/vector/vector_build.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/hnsw_options.h"
#include "core/backends/default/vector/index_cache.h"
#include "core/backends/default/vector/sidecar_files.h"

namespace zarn::backend::vector {
namespace {

using BuildClock = std::chrono::steady_clock;

double elapsed_ms(BuildClock::time_point since) {
  return std::chrono::duration<double, std::milli>(BuildClock::now() - since).count();
}

// Adds items [begin, end) under one thread context; the failure's text, if any.
std::optional<std::string> add_vector_chunk(const std::vector<VectorBuildItem>& items, std::size_t begin,
                                            std::size_t end, std::size_t thread, HnswIndex& index) noexcept {
  // An exception that leaves a thread's function ends the process, so a failure is returned as
  // text. Items added before it stay in the index.
  try {
    for (std::size_t i = begin; i < end; ++i)
      index.add(static_cast<std::uint64_t>(items[i].key), items[i].vector.data(), thread);
    return std::nullopt;
  } catch (const HnswError& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("vector index build worker panicked");
  }
}

}  // namespace

VectorBuildPlan plan_vector_build(std::size_t item_count, std::size_t hardware_threads) {
  VectorBuildPlan plan;
  // Below the limit the default of 1 thread stands. The clamp turns an unknown count of 0 into 1,
  // which also keeps the division below from dividing by zero.
  if (item_count >= kParallelBuildItems)
    plan.threads = std::clamp<std::size_t>(hardware_threads, 1, kMaxBuildThreads);
  // Rounds up so that there are never more chunks than threads: 4097 items on 8 threads give 512 +
  // 1 = 513, hence seven chunks of 513 and a last one of 506.
  plan.chunk_size = item_count / plan.threads + (item_count % plan.threads != 0 ? 1 : 0);
  return plan;
}

std::vector<std::size_t> vector_build_chunk_lengths(std::size_t item_count, std::size_t chunk_size) {
  std::vector<std::size_t> lengths;
  // A chunk size of 0 gives no chunks, as the loop would otherwise never advance. Ten items in
  // chunks of 4 give 4, 4, 2.
  for (std::size_t begin = 0; chunk_size != 0 && begin < item_count; begin += chunk_size)
    lengths.push_back(std::min(chunk_size, item_count - begin));
  return lengths;
}

void add_vectors_in_parallel(const std::vector<VectorBuildItem>& items, std::size_t chunk_size, HnswIndex& index) {
  const std::vector<std::size_t> lengths = vector_build_chunk_lengths(items.size(), chunk_size);
  // Sized before the threads start: each worker writes just its own slot, so no lock is needed and
  // no slot moves.
  std::vector<std::optional<std::string>> failures(lengths.size());
  {
    // jthreads join when they go, also when starting a later one throws.
    std::vector<std::jthread> workers;
    workers.reserve(lengths.size());
    std::size_t begin = 0;
    for (std::size_t chunk = 0; chunk < lengths.size(); ++chunk) {
      const std::size_t end = begin + lengths[chunk];
      // The bounds and the chunk number are captured by value because the loop changes them while
      // earlier workers still run.
      workers.emplace_back([&items, &index, &failures, begin, end, chunk] {
        failures[chunk] = add_vector_chunk(items, begin, end, chunk, index);
      });
      begin = end;
    }
  }
  for (const auto& failure : failures) {
    if (failure) throw HnswError(*failure);
  }
}

void build_vector_sidecar(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                          const std::vector<VectorBuildItem>& items) {
  const bool trace = vector_trace_enabled();
  const auto total_start = BuildClock::now();
  const auto create_start = BuildClock::now();
  // Parsed outside the try below, so a bad option keeps its own error without the "create vector
  // index" context.
  const HnswOptions options = parse_hnsw_options(spec);
  HnswCreateOptions create;
  create.dimensions = static_cast<std::size_t>(spec.dimensions);
  create.metric = vector_metric_kind(spec);
  create.connectivity = options.connectivity.value_or(0);
  create.expansion_add = options.expansion_add.value_or(0);
  create.expansion_search = options.expansion_search.value_or(kDefaultExpansionSearch);
  HnswIndex index = [&] {
    try {
      return HnswIndex::create(create);
    } catch (const HnswError& e) {
      throw sidecar_context_refusal("create vector index", e.what());
    }
  }();
  const double create_ms = elapsed_ms(create_start);
  // The directory once the options hold: a refused index leaves none behind.
  std::error_code ec;
  std::filesystem::create_directories(vector_index_sidecar_dir(root, spec.index_name), ec);
  if (ec) throw sidecar_context_refusal("create vector sidecar", ec.message());

  const VectorBuildPlan plan = plan_vector_build(items.size(), std::thread::hardware_concurrency());
  const auto reserve_start = BuildClock::now();
  try {
    if (plan.threads == 1) {
      index.reserve(items.size());
    } else {
      // Chunk numbers serve as thread contexts, so room is needed for plan.threads of them.
      index.reserve(items.size(), plan.threads);
    }
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("reserve vector index", e.what());
  }
  const double reserve_ms = elapsed_ms(reserve_start);

  const auto add_start = BuildClock::now();
  try {
    if (items.size() < 2 || plan.threads == 1) {
      for (const VectorBuildItem& item : items) index.add(static_cast<std::uint64_t>(item.key), item.vector.data());
    } else {
      add_vectors_in_parallel(items, plan.chunk_size, index);
    }
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("add vector", e.what());
  }
  const double add_ms = elapsed_ms(add_start);

  const auto save_start = BuildClock::now();
  // Saving comes before publishing, so an index whose save throws never reaches the cache.
  save_vector_sidecar(root, spec, token, index);
  const double save_ms = elapsed_ms(save_start);
  publish_vector_index_to_cache(root, spec, token, std::move(index));
  // total_ms also covers making the directory and publishing, so it can exceed the sum of the four
  // phases.
  if (trace) {
    const std::string line = fmt::format(
        "[vector-trace] rebuild index={} items={} threads={} create_ms={:.3f} reserve_ms={:.3f} add_ms={:.3f} "
        "save_ms={:.3f} total_ms={:.3f}\n",
        spec.index_name, items.size(), plan.threads, create_ms, reserve_ms, add_ms, save_ms, elapsed_ms(total_start));
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace zarn::backend::vector
