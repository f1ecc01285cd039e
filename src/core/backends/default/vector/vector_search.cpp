/*
 * Finds the nearest members of an opened index and turns distances into scores.
 * search_vector_index picks the path: a small stored-vector index is read back from the database
 * and scored in full, and other non-empty ones go to the HNSW library. Both paths return key and
 * distance pairs, which vector_score_from_distance converts afterwards for the caller.
 */
#include "core/backends/default/vector/vector_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/vector_collect.h"

namespace zarn::backend::vector {

namespace vector_search_detail {

// The IEEE 754 total order of 32-bit floats as a signed key: -0 before +0,
// a NaN with its sign bit clear after every number.
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // Negative floats grow in magnitude as their bits grow, so their lower 31 bits are flipped to
  // reverse them. -0 has only the sign bit set and becomes -1, just below the 0 of +0.
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// Expects `v` to hold at least as many elements as `query`; exact_vector_matches checks this
// before calling. All sums are gathered in one pass and the metric then picks the ones it needs.
double exact_distance(const VectorIndexSpec& spec, const std::vector<float>& query, const std::vector<float>& v) {
  double dot = 0;
  double query_norm = 0;
  double vector_norm = 0;
  double squared = 0;
  for (std::size_t i = 0; i < query.size(); ++i) {
    const double q = query[i];
    const double x = v[i];
    dot += q * x;
    query_norm += q * q;
    vector_norm += x * x;
    squared += (q - x) * (q - x);
  }
  // No square root is taken: (0, 0) against (3, 4) gives 25, not 5. The order of neighbours is the
  // same either way.
  if (spec.metric == "l2") return squared;
  if (spec.metric == "dot") return 1 - dot;
  if (spec.metric == "cosine") {
    // Without this test a zero vector would lead to 0 / 0, a NaN distance.
    if (query_norm == 0 || vector_norm == 0) return 1;
    return 1 - dot / (std::sqrt(query_norm) * std::sqrt(vector_norm));
  }
  throw sidecar_refusal("unsupported vector metric '" + spec.metric + "' for exact scoring");
}

}  // namespace vector_search_detail

std::vector<HnswMatch> exact_vector_matches(const VectorIndexSpec& spec, const std::vector<float>& query,
                                            const std::vector<VectorBuildItem>& vectors, std::uint64_t k) {
  std::vector<HnswMatch> matches;
  matches.reserve(vectors.size());
  for (const VectorBuildItem& item : vectors) {
    if (item.vector.size() != query.size()) {
      throw sidecar_refusal("vector index '" + spec.index_name + "' query has " + std::to_string(query.size()) +
                            " dimensions but indexed vector has " + std::to_string(item.vector.size()));
    }
    const auto distance = static_cast<float>(vector_search_detail::exact_distance(spec, query, item.vector));
    matches.push_back({static_cast<std::uint64_t>(item.key), distance});
  }
  // Plain < on floats is not a valid ordering for std::sort once a NaN appears, so integer keys
  // are compared instead.
  std::sort(matches.begin(), matches.end(), [](const HnswMatch& a, const HnswMatch& b) {
    const std::int32_t ka = vector_search_detail::total_order_key(a.distance);
    const std::int32_t kb = vector_search_detail::total_order_key(b.distance);
    if (ka != kb) return ka < kb;
    // Compared as signed ids, so -1 sorts before 5; as an unsigned key it would come last.
    return static_cast<std::int64_t>(a.key) < static_cast<std::int64_t>(b.key);
  });
  if (matches.size() > k) matches.resize(static_cast<std::size_t>(k));
  return matches;
}

std::vector<HnswMatch> search_vector_index(sqlite3* db, const VectorIndexSpec& spec, const HnswIndex& index,
                                           const std::vector<float>& query, std::uint64_t k) {
  const std::size_t size = index.size();
  // Every member belongs in the answer here, so an approximate search would save nothing. The
  // dimension check for this path is the one in exact_vector_matches.
  if (size >= 1 && size <= k && is_stored_vector_index(spec)) {
    return exact_vector_matches(spec, query, collect_stored_vectors(db, spec), k);
  }
  if (size == 0) return {};
  // The library reads as many floats as the index has dimensions.
  if (query.size() != index.dimensions()) {
    throw sidecar_context_refusal("search vector index", "query has " + std::to_string(query.size()) +
                                                             " dimensions but the index has " +
                                                             std::to_string(index.dimensions()));
  }
  // With 1000 members, k = 10 asks for 10 and k = 0 asks for 1. A cache-fed index with k = 5000 is
  // asked for 1000, since it does not take the exact path.
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max<std::uint64_t>(k, 1)));
  try {
    return index.search(query.data(), wanted);
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("search vector index", e.what());
  }
}

// An l2 distance of 25 scores -25. A dot distance is 1 - q.v, so subtracting it from 1 gives back
// the dot product.
float vector_score_from_distance(const VectorIndexSpec& spec, float distance) {
  return spec.metric == "l2" ? -distance : 1.0F - distance;
}

}  // namespace zarn::backend::vector
