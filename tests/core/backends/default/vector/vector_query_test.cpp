// The vector search behind the query procedures: exact scores of small
// stored-vector indexes, the refusals before any search, the repair of a
// sidecar that does not open, and the allowed-node filter's two forms.

#include "core/backends/default/vector/vector_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "core/backends/default/vector/allowed_node_set.h"
#include "core/backends/default/vector/vector_search.h"
#include "types/property_value.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Runs vector searches end to end and then checks the scoring and filter pieces beneath them on
// their own. The end-to-end tests insert nodes, add one index called "docs" and reopen the
// database, which builds the sidecar; a search then writes its matches to a temporary table that
// is read back as text. Nodes must therefore exist before the index is built, or they would be
// pending instead of indexed. The later tests need no database: they pass items straight to the
// exact scorer and ids straight to the allowed-node set.
types::PropertyValue query_float_list(std::vector<double> values) {
  types::ListValue::Floats items(values.begin(), values.end());
  return types::make_list(types::ListValue{std::move(items)});
}

class VectorQueryTest : public VectorFixture {
 protected:
  // Node `id` holding the stored vector.
  void add_vector_node(std::int64_t id, const std::vector<float>& vector) {
    // Writing the row directly lets a test choose the id, which the expected results and
    // tie-breaks depend on.
    exec("INSERT INTO node(id, label_group_id) VALUES (" + std::to_string(id) + ", 1)");
    set_node_property(id, "embedding", f32_vector_literal(vector));
  }

  // A stored-vector index of the metric over the nodes so far, built by
  // the open.
  void stored_index(const std::string& metric) {
    add_vector_index("docs", 2, R"(["embedding"])");
    // The metric has to be changed before the reopen, since that is when the index is built.
    // Without a WHERE clause this updates each catalog row, and the tests here have only one.
    exec("UPDATE zarn_vector_index_catalog SET metric = '" + metric + "'");
    reopen();
  }

  // "id|score" rows of the search, or its refusal.
  std::string search(const std::vector<double>& query, std::uint64_t k, EntityKind kind = EntityKind::Node) {
    // A refusal comes back as text in place of rows, so one string comparison serves both
    // outcomes. It returns before the result table is read, because a refused search may not have
    // created it.
    const std::string failure = failure_of([&] {
      query_vector_index(
          conn(), vroot(), registry_,
          {"docs", {SourceValue{query_float_list(query), std::nullopt}}, k, "__zarn_vector_results", kind});
    });
    if (!failure.empty()) return failure;
    return rows("SELECT node_id || '|' || score FROM temp.__zarn_vector_results");
  }

  EmbedderRegistry registry_;
};

TEST_F(VectorQueryTest, SmallStoredIndexesAreScoredExactly) {
  add_vector_node(7, {0, 0});
  add_vector_node(2, {3, 4});
  stored_index("l2");
  ASSERT_EQ(vector_state("docs"), "ONLINE|1|g0000000000000001");
  // The l2 score is the negated squared distance: 3 * 3 + 4 * 4 = 25 gives -25.0 for node 2.
  // Higher is better, so the exact match at 0.0 comes first.
  EXPECT_EQ(search({0, 0}, 5), "7|0.0,2|-25.0");
  EXPECT_EQ(search({0, 0}, 1), "7|0.0");
  // k 0 asks the index for one neighbour and keeps none.
  EXPECT_EQ(search({0, 0}, 0), "");
}

TEST_F(VectorQueryTest, CosineOfAZeroVectorScoresZero) {
  add_vector_node(1, {0, 0});
  add_vector_node(2, {1, 0});
  stored_index("cosine");
  // The cosine with a zero vector would divide by a zero length. It has to score 0.0 and stay in
  // the results, not turn into NaN or drop out.
  EXPECT_EQ(search({1, 0}, 5), "2|1.0,1|0.0");
}

TEST_F(VectorQueryTest, QueriesTheIndexCannotAnswerAreRefused) {
  add_vector_node(1, {1, 1});
  stored_index("l2");
  EXPECT_EQ(search({1, 1}, 3, EntityKind::Relationship),
            refusal("vector index 'docs' indexes nodes, but this query expects a relationship index"));
  EXPECT_EQ(search({1, 1, 1}, 3),
            refusal("vector index 'docs' received 3 dimensions for query but the index expects 2"));
  // One queued entity is enough to refuse the search, even though the sidecar exists and the query
  // has the right dimensions.
  exec("INSERT INTO zarn_vector_dirty(index_name, entity_kind, entity_id) VALUES ('docs', 'NODE', 1)");
  EXPECT_EQ(search({1, 1}, 3), refusal("vector index 'docs' has pending updates and is not queryable"));
  exec("DELETE FROM zarn_vector_dirty; DELETE FROM zarn_vector_index_catalog");
  EXPECT_EQ(search({1, 1}, 3), refusal("vector index 'docs' does not exist"));
}

TEST_F(VectorQueryTest, AnIndexWaitingForItsEmbedderIsNotQueryable) {
  add_node({"Doc"}, {{"title", "'a'"}});
  // The registry holds no embedder called "absent", so reopening cannot build this index and its
  // state stays as inserted.
  add_vector_index("docs", 2, R"(["title"])", "absent");
  reopen();
  EXPECT_EQ(search({1, 1}, 3), refusal("vector index 'docs' is not queryable; state is NEEDS_EMBEDDER"));
}

TEST_F(VectorQueryTest, ASidecarThatDoesNotOpenIsRebuiltForTheQuery) {
  add_vector_node(1, {1, 1});
  add_vector_node(2, {2, 2});
  stored_index("l2");
  // The file name contains the token from the catalog. With it removed, the catalog still says
  // ONLINE while the sidecar cannot be opened.
  std::filesystem::remove(vector_index_sidecar_dir(vroot(), "docs") + "/index-g0000000000000001.usearch");
  // Inside a read transaction, as a statement runs it.
  exec("BEGIN");
  EXPECT_EQ(search({1, 1}, 1), "1|0.0");
  exec("COMMIT");
  // The repair publishes a new generation and token instead of recreating the old file, and the
  // commit keeps that change.
  EXPECT_EQ(vector_state("docs"), "ONLINE|2|g0000000000000002");
}

TEST(VectorExactScoring, DistancesSortInTheTotalOrderTiesByAscendingId) {
  VectorIndexSpec spec = stored_spec("docs", 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Against the query 0 the squared distances are 4 for ids 9 and 4, NaN for id 1, and 1 for id 3.
  // The order is then 3, the tie 4 before 9, and NaN last; a plain less-than comparison would give
  // NaN no fixed place.
  const std::vector<VectorBuildItem> items = {{{2}, 9}, {{-2}, 4}, {{nan}, 1}, {{1}, 3}};
  std::string order;
  for (const HnswMatch& match : exact_vector_matches(spec, {0}, items, 10)) order += std::to_string(match.key) + " ";
  EXPECT_EQ(order, "3 4 9 1 ");
  EXPECT_EQ(exact_vector_matches(spec, {0}, items, 2).size(), 2U);
  spec.metric = "dot";
  // The dot distance is 1 minus the product, 1 - 2 * 3 = -5. The score reverses that, 1 - (-5) =
  // 6, so it equals the product again.
  EXPECT_FLOAT_EQ(exact_vector_matches(spec, {2}, {{{3}, 1}}, 1).front().distance, -5.0F);
  EXPECT_FLOAT_EQ(vector_score_from_distance(spec, -5.0F), 6.0F);
  // The scorer is called without validating the spec first, so it has to refuse an unknown metric
  // itself.
  spec.metric = "hamming";
  EXPECT_EQ(failure_of([&] { exact_vector_matches(spec, {0}, items, 1); }),
            refusal("unsupported vector metric 'hamming' for exact scoring"));
  spec.metric = "l2";
  EXPECT_EQ(failure_of([&] {
              exact_vector_matches(spec, {0, 1}, items, 1);
            }),
            refusal("vector index 'docs' query has 2 dimensions but indexed vector has 1"));
}

TEST(AllowedNodeSetTest, DenseIdsTakeABitmapSparseOnesAHashSet) {
  std::vector<std::int64_t> dense;
  for (std::int64_t id = 1; id <= 100; ++id) dense.push_back(id);
  dense.push_back(50);  // duplicates count once
  const AllowedNodeSet bitmap = build_allowed_node_set(dense);
  EXPECT_TRUE(bitmap.is_bitmap());
  // One hundred ids do not fit in one 64-bit word but do fit in two, which hold 128 bits.
  EXPECT_EQ(bitmap.bitmap_words(), 2U);
  EXPECT_EQ(bitmap.size(), 100U);
  // Two ids some twenty million apart would need a huge and almost empty bitmap, so they are
  // hashed.
  const AllowedNodeSet hashed = build_allowed_node_set({5, 20'000'005});
  EXPECT_FALSE(hashed.is_bitmap());
  EXPECT_EQ(hashed.size(), 2U);
  struct Probe {
    const AllowedNodeSet* set;
    std::int64_t id;
    bool member;
  };
  // Id 101 falls within the second word with its bit unset, while 129 lies past the 128 bits and 0
  // before the first id. Lookups must check both ends before touching a word.
  const Probe probes[] = {{&bitmap, 1, true},          {&bitmap, 100, true},  {&bitmap, 0, false},
                          {&bitmap, 101, false},       {&bitmap, 129, false}, {&hashed, 5, true},
                          {&hashed, 20'000'005, true}, {&hashed, 6, false}};
  for (const Probe& p : probes) EXPECT_EQ(p.set->contains(p.id), p.member) << p.id;
  EXPECT_EQ(build_allowed_node_set({}).size(), 0U);
  // The distance between these two ids does not fit in a signed 64-bit integer, so choosing the
  // form must not rely on a plain subtraction.
  const AllowedNodeSet extremes =
      build_allowed_node_set({std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()});
  EXPECT_TRUE(extremes.contains(std::numeric_limits<std::int64_t>::max()));
  EXPECT_FALSE(extremes.contains(0));
}

}  // namespace
}  // namespace zarn::backend::vector::test
