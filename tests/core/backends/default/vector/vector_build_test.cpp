// Building sidecars: thread plans, parallel adds, and collecting the items
// of stored-vector, cached and embedder indexes.

#include <gtest/gtest.h>

#include "core/backends/default/vector/embedding_cache.h"
#include "core/backends/default/vector/source_values.h"
#include "core/backends/default/vector/vector_build.h"
#include "core/backends/default/vector/vector_collect.h"
#include "core/backends/default/vector/vector_rebuild.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Follows a sidecar build from its plan to the items it is fed. The plan turns an item count and a
// hardware thread count into threads and a chunk size, and the parallel add takes that chunk size
// and fills one shared index. The collectors supply the items, either from a node property, from
// cached embeddings whose source hash still matches, or from an embedder called for what the cache
// lacks. The full rebuilds run inside a write transaction and publish a new generation and token
// in the catalog.
TEST(VectorBuildPlanTest, LargeBuildsSpreadOverUpToEightThreads) {
  struct Case {
    std::size_t items, hardware, threads;
    std::vector<std::size_t> chunks;
  };
  // At 4095 items the build stays on one thread; at 4096 it spreads, with 16 hardware threads
  // capped to 8, so each chunk has 4096 / 8 = 512 items. For 4097 items on 3 threads the chunk
  // size rounds up to 1366, which leaves 4097 - 2 * 1366 = 1365 for the last chunk. A hardware
  // count of 0 still yields one thread, and zero items yield no chunk at all.
  const Case cases[] = {
      {4095, 16, 1, {4095}},
      {4096, 16, 8, std::vector<std::size_t>(8, 512)},
      {4097, 3, 3, {1366, 1366, 1365}},
      {5000, 0, 1, {5000}},
      {0, 4, 1, {}},
  };
  for (const Case& c : cases) {
    const VectorBuildPlan plan = plan_vector_build(c.items, c.hardware);
    EXPECT_EQ(plan.threads, c.threads) << c.items;
    EXPECT_EQ(vector_build_chunk_lengths(c.items, plan.chunk_size), c.chunks) << c.items;
  }
}

// Keys start at 1 and no two vectors are equal, because the remainder and quotient by 97 together
// identify i. For example, i = 100 gives the vector (3, 1) under key 101.
std::vector<VectorBuildItem> grid_items(std::size_t count) {
  std::vector<VectorBuildItem> items;
  for (std::size_t i = 0; i < count; ++i)
    items.push_back({{static_cast<float>(i % 97), static_cast<float>(i / 97)}, static_cast<std::int64_t>(i + 1)});
  return items;
}

TEST(VectorBuildPlanTest, ParallelAddsFillOneIndexAndReportTheFirstFailedChunk) {
  std::vector<VectorBuildItem> items = grid_items(4097);
  HnswIndex index = HnswIndex::create({2, HnswMetric::L2Squared, 0, 0, 64});
  // Capacity is reserved before the workers start, and the 3 matches the thread count the plan
  // gives for 4097 items.
  index.reserve(items.size(), 3);
  add_vectors_in_parallel(items, plan_vector_build(items.size(), 3).chunk_size, index);
  EXPECT_EQ(index.size(), 4097U);
  // These keys sit at the chunk edges: the chunks hold keys 1 to 1366, 1367 to 2732 and 2733 to
  // 4097. An off-by-one split would lose or repeat an item there.
  for (const std::uint64_t key : {1U, 1366U, 1367U, 2733U, 4097U}) EXPECT_TRUE(index.contains(key)) << key;

  // Room for fewer items than given: the workers' failures come back as one
  // error once every worker has ended.
  HnswIndex cramped = HnswIndex::create({2, HnswMetric::L2Squared, 0, 0, 64});
  cramped.reserve(10, 3);
  EXPECT_THROW(add_vectors_in_parallel(items, 1366, cramped), HnswError);
}

class VectorCollectTest : public VectorFixture {};

TEST_F(VectorCollectTest, StoredVectorsComeFromThePropertyOfCoveredNodes) {
  const auto a = add_node({"Doc"}, {{"embedding", f32_vector_literal({1, 2})}});
  // This node has a usable vector but neither label of the index, so it must not appear among the
  // collected items.
  add_node({"Other"}, {{"embedding", f32_vector_literal({3, 4})}});
  // The second stored form is JSON text held as a blob. It has to be collected just like the
  // binary f32 value of the first node.
  const auto c = add_node({"Doc"}, {{"embedding", "CAST('[5, 6]' AS BLOB)"}});
  // No node has the label "Missing"; such a label adds nothing and does not stop "Doc" from
  // matching.
  add_vector_index("idx", 2, R"(["embedding"])", "", R"(["Doc", "Missing"])");
  const auto items = collect_stored_vectors(conn(), spec_of("idx"));
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].key, a);
  EXPECT_EQ(items[1].key, c);

  // A property that no node sets and a label that no node has both give an empty result, not an
  // error. The label case matters because an empty label list covers all nodes, so an unknown
  // label must not be treated like no label filter.
  add_vector_index("unused", 2, R"(["never_set"])");
  add_vector_index("nolabel", 2, R"(["embedding"])", "", R"(["Missing"])");
  EXPECT_TRUE(collect_stored_vectors(conn(), spec_of("unused")).empty());
  EXPECT_TRUE(collect_stored_vectors(conn(), spec_of("nolabel")).empty());

  add_vector_index("wide", 4, R"(["embedding"])", "", R"(["Doc"])");
  // Both "Doc" vectors have 2 dimensions and the index wants 4. The refusal names the node with
  // the lower id, which is the first one collected.
  EXPECT_EQ(failure_of([&] { collect_stored_vectors(conn(), spec_of("wide")); }),
            refusal("vector index 'wide' received 2 dimensions for node " + std::to_string(a) +
                    " but the index expects 4"));
}

TEST_F(VectorCollectTest, CacheRebuildsNeedEveryEmbeddingCurrent) {
  const auto a = add_node({"Doc"}, {{"title", "'a'"}});
  const auto b = add_node({"Doc"}, {{"title", "'b'"}});
  // A node without a title has nothing to embed, so it is neither collected nor counted as missing
  // below.
  add_node({"Doc"}, {});
  add_vector_index("idx", 2, R"(["title"])", "e");
  const VectorIndexSpec spec = spec_of("idx");
  for (const auto id : {a, b}) {
    const auto values = load_entity_source_values(conn(), spec, id);
    // The hash covers the node's current source values and is stored beside the vector. Collecting
    // compares it with a fresh hash, which is how a later change of title makes the row stale.
    store_cached_vector(conn(), spec, id, vector_source_hash(spec, *values), {1, static_cast<float>(id)});
  }
  EXPECT_EQ(collect_cached_vectors(conn(), spec).size(), 2U);
  // One row keeps the hash of an older title.
  set_node_property(b, "title", "'changed'");
  EXPECT_EQ(failure_of([&] { collect_cached_vectors(conn(), spec); }),
            refusal("vector sidecar for index 'idx' cannot be rebuilt from cache; 1 node embeddings are missing or "
                    "stale"));
}

// Answers with a fixed number of vectors, counting its calls.
class CountingEmbedder final : public EmbedderCallback {
 public:
  // The counter lives with the caller because the embedder itself is handed over to a
  // VectorEmbedder. It must outlive the embedder, and several embedders can share it.
  CountingEmbedder(std::size_t answers, int* calls) : answers_(answers), calls_(calls) {}
  EmbeddingBatchResult embed(const std::vector<VectorEmbeddingInput>& batch) override {
    ++*calls_;
    std::vector<std::vector<float>> out;
    // The number of vectors ignores the batch size, so a test can provoke a mismatch. Each vector
    // has two components, as the index expects.
    for (std::size_t i = 0; i < answers_; ++i) out.push_back({static_cast<float>(batch.size()), 1});
    return out;
  }

 private:
  std::size_t answers_;
  int* calls_;
};

TEST_F(VectorCollectTest, EmbedderRebuildsEmbedOnlyWhatTheCacheMisses) {
  for (const char* title : {"'a'", "'b'", "'c'"}) add_node({"Doc"}, {{"title", title}});
  add_vector_index("idx", 2, R"(["title"])", "e");
  const VectorIndexSpec spec = spec_of("idx");
  int calls = 0;
  // Two answers for three titles cannot be matched to their nodes, so the whole batch is refused.
  VectorEmbedder short_answer(std::make_unique<CountingEmbedder>(2, &calls));
  EXPECT_EQ(failure_of([&] { collect_vectors_with_embedder(conn(), spec, short_answer); }),
            refusal("vector embedder 'e' returned 2 embeddings for 3 inputs"));

  // Three answers fit only a batch of three, so this rebuild also shows that the refused attempt
  // left no title cached.
  VectorEmbedder embedder(std::make_unique<CountingEmbedder>(3, &calls));
  exec("BEGIN IMMEDIATE");
  rebuild_vector_with_embedder(conn(), vroot(), spec, embedder);
  exec("COMMIT");
  EXPECT_EQ(vector_state("idx"), "ONLINE|1|g0000000000000001");
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache"), "3");
  // Everything is cached now: the next rebuild makes no call.
  calls = 0;
  EXPECT_EQ(collect_vectors_with_embedder(conn(), spec, embedder).size(), 3U);
  EXPECT_EQ(calls, 0);
}

// With no nodes at all, the rebuild still writes a sidecar and moves the catalog to generation 1,
// so an index created before its data can be opened.
TEST_F(VectorCollectTest, EmptyIndexesBuildAndSave) {
  add_vector_index("idx", 3, R"(["embedding"])");
  exec("BEGIN IMMEDIATE");
  rebuild_stored_vector_index(conn(), vroot(), spec_of("idx"));
  exec("COMMIT");
  EXPECT_EQ(vector_state("idx"), "ONLINE|1|g0000000000000001");
  EXPECT_EQ(open_vector_sidecar(vroot(), spec_of("idx")).size(), 0U);
}

}  // namespace
}  // namespace zarn::backend::vector::test
