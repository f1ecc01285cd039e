// After in-place updates of indexed vectors, and after deletes followed by
// creates, every node is still found by a search at its own stored vector:
// the changed entries and their neighbours stay reachable, and a node the
// graph search passes by all the same is found by its exact vector.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "env_scope.h"
#include "index_test_support.h"
#include "memory_db_test.h"

namespace vector_update_search_test {

constexpr int kUpdatedNodes = 211;
constexpr int kUpdateDimensions = 8;

// The vector of node i after `round` updates: pseudo-random, in [-1, 1],
// the same on every run.
std::string updated_vector_literal(int i, int round) {
  std::uint64_t state = static_cast<std::uint64_t>(i) * 1000003U + static_cast<std::uint64_t>(round) * 7919U + 1U;
  std::string text = "[";
  for (int d = 0; d < kUpdateDimensions; ++d) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int milli = static_cast<int>((state >> 33) % 2001) - 1000;
    text += (d > 0 ? ", " : "") + std::to_string(milli / 1000.0);
  }
  return text + "]";
}

// UNWIND rows {i, e} for nodes [first, last) in a round.
std::string updated_rows_literal(int first, int last, int round) {
  std::string text = "[";
  for (int i = first; i < last; ++i)
    text += (i > first ? ", " : "") + std::string("{i: ") + std::to_string(i) + ", e: " +
            updated_vector_literal(i, round) + "}";
  return text + "]";
}

class VectorUpdateSearch : public zarn_test::IndexDbTest {
 protected:
  // Nodes of `ids` not found by a k = 1 search at their vector of `round`.
  std::vector<int> self_search_misses(const std::vector<int>& ids, int round) {
    std::vector<int> misses;
    for (const int i : ids) {
      const std::string nearest = "CALL db.index.vector.queryNodes('v', 1, " + updated_vector_literal(i, round) +
                                  ") YIELD node RETURN node.i";
      if (zarn_test::query_cells(db(), nearest.c_str()) != std::vector<std::string>{"int:" + std::to_string(i)})
        misses.push_back(i);
    }
    return misses;
  }
  std::vector<int> self_search_misses(int round) {
    std::vector<int> ids(kUpdatedNodes);
    for (int i = 0; i < kUpdatedNodes; ++i) ids[i] = i;
    return self_search_misses(ids, round);
  }
};

TEST_F(VectorUpdateSearch, EveryNodeFindsItselfAfterUpdates) {
  run_ok("UNWIND " + updated_rows_literal(0, kUpdatedNodes, 0) + " AS r CREATE (:Doc {i: r.i, embedding: r.e})");
  run_ok(zarn_test::stored_vector_index_ddl("v", kUpdateDimensions));
  constexpr int kRounds = 4;
  for (int round = 1; round <= kRounds; ++round) {
    // Updates in statements of different sizes: one node, then a few.
    for (int first = 0; first < kUpdatedNodes;) {
      const int last = std::min(kUpdatedNodes, first + (first % 3 == 0 ? 1 : 17));
      run_ok("UNWIND " + updated_rows_literal(first, last, round) +
             " AS r MATCH (d:Doc {i: r.i}) SET d.embedding = r.e");
      first = last;
    }
  }
  EXPECT_EQ(self_search_misses(kRounds), std::vector<int>{});
  close_db();
  EXPECT_EQ(self_search_misses(kRounds), std::vector<int>{}) << "after a reopen";
}

// Nodes deleted in one statement and others created in a later one: the
// created nodes take the graph places of the deleted ones, whose links were
// how a search reached some of the nodes that remain; and the graph changed
// around a node may turn a greedy search at its vector away from it, though
// links to it remain.
class VectorDeletesThenCreates : public VectorUpdateSearch, public ::testing::WithParamInterface<int> {
 protected:
  // Churns an index of eight links a node (few enough that a node's place in
  // the graph matters, enough that a fresh build finds every node) with the
  // vectors of round `seed` and deletes picked by a xorshift sequence from
  // `seed`; the live nodes.
  std::vector<int> churn_deletes_then_creates(int seed) {
    run_ok("UNWIND " + updated_rows_literal(0, kUpdatedNodes, seed) +
           " AS r CREATE (:Doc {i: r.i, embedding: r.e})");
    run_ok("CREATE VECTOR INDEX v FOR (n:Doc) ON (n.embedding) OPTIONS {indexConfig: {`vector.dimensions`: " +
           std::to_string(kUpdateDimensions) + ", `vector.similarity_function`: 'euclidean', `vector.hnsw.m`: 8}}");
    std::vector<int> live(kUpdatedNodes);
    for (int i = 0; i < kUpdatedNodes; ++i) live[i] = i;
    int next_id = kUpdatedNodes;
    std::uint64_t pick = 88172645463325258ULL + static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ULL;
    constexpr int kRounds = 12;
    constexpr int kChurn = 23;
    for (int round = 1; round <= kRounds; ++round) {
      std::string deleted = "[";
      for (int n = 0; n < kChurn; ++n) {
        pick ^= pick << 13;
        pick ^= pick >> 7;
        pick ^= pick << 17;
        const std::size_t at = static_cast<std::size_t>(pick % live.size());
        deleted += (n > 0 ? ", " : "") + std::to_string(live[at]);
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      }
      run_ok("MATCH (d:Doc) WHERE d.i IN " + deleted + "] DETACH DELETE d");
      run_ok("UNWIND " + updated_rows_literal(next_id, next_id + kChurn, seed) +
             " AS r CREATE (:Doc {i: r.i, embedding: r.e})");
      for (int n = 0; n < kChurn; ++n) live.push_back(next_id + n);
      next_id += kChurn;
    }
    return live;
  }
};

// Searched through a file opened per query, and through the cache of open
// indexes: one loaded from the file, then one a write left in memory.
TEST_P(VectorDeletesThenCreates, EveryNodeFindsItself) {
  const std::vector<int> live = churn_deletes_then_creates(GetParam());
  EXPECT_EQ(self_search_misses(live, GetParam()), std::vector<int>{});
  close_db();
  EXPECT_EQ(self_search_misses(live, GetParam()), std::vector<int>{}) << "after a reopen";
  const zarn_test::EnvScope cached("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES", "4");
  EXPECT_EQ(self_search_misses(live, GetParam()), std::vector<int>{}) << "cached after a load";
  run_ok("CREATE (:Doc {i: -1, embedding: [9, 9, 9, 9, 9, 9, 9, 9]})");
  EXPECT_EQ(self_search_misses(live, GetParam()), std::vector<int>{}) << "cached after a write";
}

// Seeds whose churn left a node its own search passed by, and the first.
INSTANTIATE_TEST_SUITE_P(Seeds, VectorDeletesThenCreates, ::testing::Values(0, 33, 68, 70, 226));

}  // namespace vector_update_search_test
