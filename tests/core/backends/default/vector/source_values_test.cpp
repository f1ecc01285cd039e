// Source values of entities, stored cells as vectors, the source hash, the
// embedding row cache and query embedding.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/backends/default/vector/embedder_registry.h"
#include "core/backends/default/vector/embedding_cache.h"
#include "core/backends/default/vector/source_values.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Follows a vector from its source to its use: stored cells are decoded into floats, entity
// properties are gathered and hashed, the hash guards a cached embedding, and a query value either
// is a vector already or goes through an embedder. Small builders write the stored blobs byte by
// byte, so that a test can also break them. Vectors need the dimension count of the index and
// finite values, whether they come from a cell or an embedder. The cache tests first add an index
// with `add_vector_index` and read its spec back with `spec_of`.
types::StoredCellRef blob_cell(const std::string& bytes) { return types::CellBlobRef{bytes}; }

std::string vector_blob(std::uint8_t type, std::uint16_t count, std::string payload) {
  // The header is the tag 0x40, the type byte and the count in two bytes, low byte first: 3
  // becomes 03 00. The count is not taken from the payload, so a test can make the two disagree.
  std::string blob = {'\x40', static_cast<char>(type), static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)};
  return blob + payload;
}

std::string f32_bytes(std::initializer_list<float> values) {
  std::string bytes(values.size() * 4, '\0');
  // Copies the floats in the host's byte order, four bytes each, so the result is little-endian
  // only on such a host.
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// A float list blob (tag 0x38) with an optional validity bitmap.
std::string float_list_blob(const std::vector<double>& items, std::uint32_t nulls, std::string bitmap = "") {
  // The nine header bytes are the tag, a 4-byte item count at offset 1 and a 4-byte null count at
  // offset 5. A bitmap, if given, goes between the header and the 8-byte doubles.
  std::string blob(9, '\0');
  blob[0] = '\x38';
  const auto count = static_cast<std::uint32_t>(items.size());
  std::memcpy(blob.data() + 1, &count, 4);
  std::memcpy(blob.data() + 5, &nulls, 4);
  blob += bitmap;
  std::string payload(items.size() * 8, '\0');
  std::memcpy(payload.data(), items.data(), payload.size());
  return blob + payload;
}

TEST(VectorSourceCellTest, DecodesStoredFormsWithTheirChecks) {
  const VectorIndexSpec spec = stored_spec("idx", 2);
  struct Case {
    const char* what;
    std::string blob;
    std::string message;  // "" when it decodes to {1, 2}
  };
  // The short payload declares two floats, 8 bytes, but holds 4. Bitmap 0x01 sets only the bit of
  // item 0, so item 1 is null although its payload says 2. 1e300 is finite as a double but becomes
  // infinity as a float, so a check before the narrowing would let it through. Dimensions in the
  // messages count from 0.
  const Case cases[] = {
      {"f32 vector", vector_blob(0x11, 2, f32_bytes({1, 2})), ""},
      {"i8 vector", vector_blob(0x01, 2, std::string("\x01\x02", 2)), ""},
      {"float list", float_list_blob({1, 2}, 0), ""},
      {"JSON list", "\x30[1, 2.0]", ""},
      {"bare JSON list", "[1,2]", ""},
      {"three coordinates", vector_blob(0x11, 3, f32_bytes({1, 2, 3})),
       "vector index 'idx' received 3 dimensions for node 1 but the index expects 2"},
      {"short header", std::string("\x40\x11", 2), "decode vector source value: truncated header"},
      {"payload length", vector_blob(0x11, 2, f32_bytes({1})), "decode vector source value: invalid f32 payload length"},
      {"float list null", float_list_blob({1, 2}, 1, std::string("\x01", 1)),
       "vector index 'idx' requires numeric list values for node 1; found null at dimension 1"},
      {"float list trailing", float_list_blob({1, 2}, 0) + "x", "decode vector source list: trailing bytes after payload"},
      {"float list too large", float_list_blob({1e300, 2}, 0),
       "vector index 'idx' received a non-finite value at dimension 0 for node 1: inf"},
      {"JSON string item", "[1, \"2\"]",
       "vector index 'idx' requires numeric list values for node 1; found string at dimension 1"},
  };
  for (const Case& c : cases) {
    std::vector<float> vector;
    const std::string failure = failure_of([&] { vector = vector_from_stored_cell(spec, "node 1", blob_cell(c.blob)); });
    EXPECT_EQ(failure, c.message.empty() ? "" : refusal(c.message)) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(vector, (std::vector<float>{1, 2})) << c.what;
    }
  }
  // Three coordinates are too many for the index above and too few for this one; both are refused.
  const std::string three = vector_blob(0x11, 3, f32_bytes({1, 2, 3}));
  EXPECT_EQ(failure_of([&] { vector_from_stored_cell(stored_spec("idx", 4), "node 1", blob_cell(three)); }),
            refusal("vector index 'idx' received 3 dimensions for node 1 but the index expects 4"));
  EXPECT_EQ(failure_of([&] { vector_from_stored_cell(spec, "node 1", types::CellTextRef{"ab"}); }),
            refusal("vector index 'idx' requires a numeric list or vector for node 1; found string"));
}

TEST(VectorSourceHashTest, HashesEmbedderFingerprintAndEveryValue) {
  VectorIndexSpec spec = stored_spec("idx", 4);
  const std::vector<SourceValue> title = {{types::PropertyValue(std::string("abc")), std::string("title")}};
  // The literal pins the hash itself. Cached rows are matched by their hash, so a change in how it
  // is computed would make rows stored earlier miss.
  EXPECT_EQ(vector_source_hash(spec, title), "6df340fc244d2c2f");
  spec.embedder_fingerprint = "model-2";
  EXPECT_NE(vector_source_hash(spec, title), "6df340fc244d2c2f");
  // Clearing the fingerprint leaves the value as the only difference between the two hashes
  // compared next.
  spec.embedder_fingerprint.reset();
  const std::vector<SourceValue> number = {{types::PropertyValue(std::int64_t{1}), std::string("title")}};
  EXPECT_NE(vector_source_hash(spec, number), vector_source_hash(spec, title));
}

class VectorSourceValuesTest : public VectorFixture {};

TEST_F(VectorSourceValuesTest, GathersTheIndexPropertiesOfCoveredEntities) {
  const auto doc = add_node({"Doc"}, {{"body", "'b'"}, {"n", "7"}});
  const auto other = add_node({"Other"}, {{"title", "'t'"}});
  VectorIndexSpec spec = stored_spec("idx", 2);
  spec.embedder = "e";
  spec.labels = {"Doc"};
  // The node has no title, so only body comes back: an absent property is left out instead of
  // being passed as null.
  spec.properties = {"title", "body"};
  const auto values = load_entity_source_values(conn(), spec, doc);
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 1U);
  EXPECT_EQ(values->front().name, "body");
  EXPECT_FALSE(load_entity_source_values(conn(), spec, other).has_value());
  // An unknown id answers like an uncovered label, with no value rather than an error.
  EXPECT_FALSE(load_entity_source_values(conn(), spec, 999).has_value());
  spec.properties = {"*"};
  const auto every = load_entity_source_values(conn(), spec, doc);
  ASSERT_TRUE(every.has_value());
  ASSERT_EQ(every->size(), 2U);
  EXPECT_EQ(every->at(0).name, "body");
  EXPECT_EQ(every->at(1).name, "n");
}

TEST_F(VectorSourceValuesTest, CacheRowsHitOnlyWithTheirHashAndFormat) {
  add_vector_index("idx", 2, R"(["title"])", "e");
  const VectorIndexSpec spec = spec_of("idx");
  store_cached_vector(conn(), spec, 1, "h1", {1, 2});
  EXPECT_EQ(load_cached_vector(conn(), spec, 1, "h1"), (std::vector<float>{1, 2}));
  EXPECT_FALSE(load_cached_vector(conn(), spec, 1, "h2").has_value());
  // An encoding of another name counts as a miss, not an error, even though the hash still fits.
  exec("UPDATE zarn_vector_embedding_row_cache SET encoding = 'f32'");
  EXPECT_FALSE(load_cached_vector(conn(), spec, 1, "h1").has_value());
  // With the known encoding back, the blob itself is read: 10 bytes are two floats and 2 bytes
  // over, which is refused.
  exec("UPDATE zarn_vector_embedding_row_cache SET encoding = 'f32_le_v1', vector_blob = zeroblob(10)");
  EXPECT_EQ(failure_of([&] { load_cached_vector(conn(), spec, 1, "h1"); }),
            refusal("cached vector blob length is not divisible by 4"));
  delete_cached_vector(conn(), spec, 1);
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache"), "0");
}

TEST_F(VectorSourceValuesTest, CacheWritesFollowThePolicy) {
  add_vector_index("idx", 2, R"(["title"])", "e");
  VectorIndexSpec spec = spec_of("idx");
  // A trigger stands in for a failing write.
  exec("CREATE TEMP TRIGGER refuse_cache BEFORE INSERT ON zarn_vector_embedding_row_cache "
       "BEGIN SELECT RAISE(ABORT, 'cache is read-only'); END");
  EXPECT_EQ(failure_of([&] { store_cached_vector(conn(), spec, 1, "h", {1, 2}); }), "Invalid query: cache is read-only");
  // Under this policy the same failing insert is swallowed, and the caller goes on without a
  // cached row.
  spec.cache_policy = "best_effort";
  EXPECT_EQ(failure_of([&] { store_cached_vector(conn(), spec, 1, "h", {1, 2}); }), "");
  // The trigger has to go first: the zero count then shows that "none" skips the write, not that
  // the write was refused.
  exec("DROP TRIGGER refuse_cache");
  spec.cache_policy = "none";
  store_cached_vector(conn(), spec, 1, "h", {1, 2});
  EXPECT_EQ(rows("SELECT count(*) FROM zarn_vector_embedding_row_cache"), "0");
}

// An embedder answering every batch with the same vectors.
class FixedEmbedder final : public EmbedderCallback {
 public:
  explicit FixedEmbedder(std::vector<std::vector<float>> answer) : answer_(std::move(answer)) {}
  // The answer does not depend on the batch, so a case can return two vectors for one input.
  EmbeddingBatchResult embed(const std::vector<VectorEmbeddingInput>& batch) override {
    last_batch = batch;
    return answer_;
  }
  std::vector<VectorEmbeddingInput> last_batch;

 private:
  std::vector<std::vector<float>> answer_;
};

TEST(VectorQueryEmbeddingTest, ListsBypassTheEmbedderAndAnswersAreChecked) {
  VectorIndexSpec spec = stored_spec("idx", 2);
  spec.embedder = "e";
  EmbedderRegistry registry;
  const std::vector<SourceValue> text = {{types::PropertyValue(std::string("q")), std::nullopt}};
  const std::vector<SourceValue> list = {
      {types::make_list(types::ListValue{types::ListValue::Floats{1.0, 2.0}}), std::nullopt}};
  // The registry is still empty here, so the list can only have been used directly as the vector.
  EXPECT_EQ(embed_query_vector(spec, registry, list), (std::vector<float>{1, 2}));
  EXPECT_EQ(failure_of([&] { embed_query_vector(spec, registry, text); }),
            refusal("vector index 'idx' requires registered vector embedder 'e'"));

  struct Case {
    std::vector<std::vector<float>> answer;
    std::string message;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{{3, 4}}, ""},
      {{{1, 2}, {3, 4}}, "vector embedder 'e' returned 2 embeddings for 1 query input"},
      {{{1, 2, 3}}, "vector embedder for index 'idx' returned 3 dimensions for query but the index expects 2"},
      {{{1, nan}}, "vector embedder for index 'idx' returned a non-finite query value at dimension 1: NaN"},
  };
  for (const Case& c : cases) {
    // Registering "e" again replaces the embedder of the case before, which each later case relies
    // on.
    registry.register_embedder("e", std::make_shared<VectorEmbedder>(std::make_unique<FixedEmbedder>(c.answer)));
    EXPECT_EQ(failure_of([&] { embed_query_vector(spec, registry, text); }), c.message.empty() ? "" : refusal(c.message));
  }
  // The registry still holds "e", but a spec that names no embedder makes no use of it, so query
  // text is refused.
  spec.embedder.reset();
  EXPECT_EQ(failure_of([&] { embed_query_vector(spec, registry, text); }),
            refusal("vector index 'idx' requires a numeric list/vector query or OPTIONS indexConfig.embedder for "
                    "query text"));
}

TEST(VectorEmbeddingCheckTest, NamesTheFirstBadDimension) {
  const VectorIndexSpec spec = stored_spec("idx", 4);
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(failure_of([&] { validate_embedding(spec, 1, {1, 2, 3}); }),
            refusal("vector embedder for index 'idx' returned 3 dimensions for node 1 but the index expects 4"));
  // The count is right this time, so the values are checked; dimension 3 is the fourth coordinate.
  EXPECT_EQ(failure_of([&] { validate_embedding(spec, 1, {1, 2, 3, inf}); }),
            refusal("vector embedder for index 'idx' returned a non-finite value at dimension 3 for node 1: inf"));
}

}  // namespace
}  // namespace zarn::backend::vector::test
