// Checks of a vector catalog row before use, and the HNSW settings read from
// its sidecar options.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "core/backends/default/vector/hnsw_options.h"
#include "core/backends/default/vector/vector_index_def.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Checks the rules a catalog row must meet before use, and how the HNSW settings are read from its
// sidecar options. The tests start from a valid stored-vector spec, change a little of it, and
// compare the refusal text exactly, so wording and order of checks are both fixed here. Validation
// and option parsing are separate calls with their own messages for the same bad JSON. The
// remaining tests cover what is derived from a spec or its name, such as the sidecar directory,
// and the trace switch.
TEST(VectorIndexSpecTest, RefusesTheFirstBrokenRule) {
  struct Case {
    const char* what;
    std::function<void(VectorIndexSpec&)> change;
    std::string message;  // "" when valid
  };
  const Case cases[] = {
      {"valid stored-vector row", [](VectorIndexSpec&) {}, ""},
      {"name and dimensions both wrong: the name wins",
       [](VectorIndexSpec& s) {
         // A name made only of whitespace counts as empty. Both fields are broken here, and only
         // the name is reported, which fixes the order of the checks.
         s.index_name = " \t";
         s.dimensions = 0;
       },
       "vector index name cannot be empty"},
      {"no properties", [](VectorIndexSpec& s) { s.properties.clear(); },
       "vector index requires at least one source property"},
      {"blank property", [](VectorIndexSpec& s) { s.properties = {" "}; },
       "vector index property name cannot be empty"},
      {"stored vectors from *", [](VectorIndexSpec& s) { s.properties = {"*"}; },
       "stored vector index 'idx' requires exactly one vector source property"},
      {"* with an embedder",
       [](VectorIndexSpec& s) {
         // The wildcard is refused for stored vectors, which need one concrete property, but
         // accepted once an embedder supplies the vectors.
         s.properties = {"*"};
         s.embedder = "e";
       },
       ""},
      {"negative dimensions", [](VectorIndexSpec& s) { s.dimensions = -1; },
       "vector index OPTIONS indexConfig.dimensions must be positive"},
      {"upper-case metric", [](VectorIndexSpec& s) { s.metric = "COSINE"; },
       "unsupported vector metric 'COSINE'; supported metrics are cosine, l2, and dot"},
      {"scalar kind", [](VectorIndexSpec& s) { s.scalar_kind = "f16"; },
       "unsupported vector scalar_kind 'f16'; supported scalar_kind is f32"},
      {"engine", [](VectorIndexSpec& s) { s.sidecar_engine = "faiss"; },
       "unsupported vector sidecar_engine 'faiss'; supported sidecar_engine is usearch"},
      {"cache policy", [](VectorIndexSpec& s) { s.cache_policy = "always"; },
       "unsupported vector cache_policy 'always'; supported policies are none, best_effort, and required"},
      {"cache engine", [](VectorIndexSpec& s) { s.cache_engine = "rows"; },
       "unsupported vector cache_engine 'rows'; supported cache_engine is row_blob_v1"},
      {"cache schema version", [](VectorIndexSpec& s) { s.cache_schema_version = 0; },
       "vector cache_schema_version must be positive"},
      {"sidecar options array", [](VectorIndexSpec& s) { s.sidecar_options_json = "[]"; },
       "sidecar_options_json must be a JSON object"},
      {"cache options array", [](VectorIndexSpec& s) { s.cache_options_json = "1"; },
       "cache_options_json must be a JSON object"},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh spec, so no change leaks into the next one.
    VectorIndexSpec spec = stored_spec("idx", 4);
    c.change(spec);
    EXPECT_EQ(failure_of([&] { validate_vector_index_spec(spec); }), c.message.empty() ? "" : refusal(c.message))
        << c.what;
  }
  VectorIndexSpec broken = stored_spec("idx", 4);
  broken.sidecar_options_json = "{";
  // Only the start of the message is compared, because the parser's own wording follows it. rfind
  // with position 0 finds a match at the front or nowhere, so 0 means "starts with".
  EXPECT_EQ(failure_of([&] { validate_vector_index_spec(broken); }).rfind(refusal("sidecar_options_json: "), 0), 0U);
}

TEST(VectorIndexSpecTest, StoredVectorIndexesHaveNoEmbedderAndNoCache) {
  VectorIndexSpec spec = stored_spec("idx", 4);
  EXPECT_TRUE(is_stored_vector_index(spec));
  // The cache policy alone decides here: the spec has no embedder and is still valid, yet it no
  // longer counts as a stored-vector index. Its source property can be read all the same.
  spec.cache_policy = "required";
  EXPECT_TRUE(failure_of([&] { validate_vector_index_spec(spec); }).empty());
  EXPECT_FALSE(is_stored_vector_index(spec));
  EXPECT_EQ(stored_vector_source_property(spec), "embedding");
}

TEST(VectorIndexSpecTest, SidecarDirectoriesAreTheHexOfTheNameBytes) {
  EXPECT_EQ(vector_sidecar_root("/d/g.db"), "/d/g.db.zarn-vector");
  // Each byte becomes two lower-case hex digits: D is 44, o is 6f and c is 63. Names with slashes
  // or other special characters therefore cannot alter the path.
  EXPECT_EQ(vector_index_sidecar_dir("/r", "Doc"), "/r/446f63");
  // Bytes are encoded, not characters, so one accented letter of two UTF-8 bytes gives four
  // digits.
  EXPECT_EQ(vector_index_sidecar_dir("/r", "\xC3\xA9"), "/r/c3a9");
}

TEST(VectorIndexSpecTest, TraceIsOnWheneverTheVariableIsSet) {
  // The variable may already be set in the environment of the test run, so it is cleared before
  // the first check.
  unsetenv("ZARN_VECTOR_TRACE");
  EXPECT_FALSE(vector_trace_enabled());
  setenv("ZARN_VECTOR_TRACE", "", 1);
  EXPECT_TRUE(vector_trace_enabled());
  // The environment belongs to the whole process; clearing it keeps tracing off for tests that run
  // later.
  unsetenv("ZARN_VECTOR_TRACE");
}

TEST(HnswOptionsTest, ReadsTheDecidingKeyOfEachSetting) {
  struct Case {
    const char* json;
    // An empty optional means the options did not set the value, which differs from any number
    // given.
    std::optional<std::uint64_t> connectivity, expansion_add, expansion_search;
    std::string message;  // "" when accepted
  };
  // When two spellings of one setting are present, one decides: connectivity 32 wins over hnsw_m
  // 16. Unknown keys such as "ef" and "M" are ignored without an error. Refusals name the full key
  // whichever spelling was used, so "connectivity" is reported as vector.hnsw.m. Bounds are
  // inclusive, as 3200 passes and 3201 does not. A value of 64.0, a negative number or a quoted
  // number fails as a non-integer before any range check.
  const Case cases[] = {
      {"{}", {}, {}, {}, ""},
      {R"({"hnsw_m": 16, "connectivity": 32})", 32, {}, {}, ""},
      {R"({"ef": 10, "M": 8})", {}, {}, {}, ""},
      {R"({"expansionAdd": 100, "hnsw.ef_search": 7})", {}, 100, 7, ""},
      {R"({"expansionSearch": 3200})", {}, {}, 3200, ""},
      {R"({"expansionSearch": 3201})", {}, {}, {}, "vector index option vector.hnsw.ef_search must be between 1 and 3200"},
      {R"({"hnsw.m": 0})", {}, {}, {}, "vector index option vector.hnsw.m must be between 1 and 512"},
      {R"({"vector.hnsw.ef_search": 64.0})", {}, {}, {}, "vector index option vector.hnsw.ef_search must be an integer"},
      {R"({"hnswEfConstruction": -1})", {}, {}, {},
       "vector index option vector.hnsw.ef_construction must be an integer"},
      {R"({"connectivity": "8"})", {}, {}, {}, "vector index option vector.hnsw.m must be an integer"},
      {"[]", {}, {}, {}, "vector sidecar_options_json must be a JSON object"},
  };
  for (const Case& c : cases) {
    VectorIndexSpec spec = stored_spec("idx", 4);
    spec.sidecar_options_json = c.json;
    HnswOptions options;
    const std::string failure = failure_of([&] { options = parse_hnsw_options(spec); });
    EXPECT_EQ(failure, c.message.empty() ? "" : refusal(c.message)) << c.json;
    // A refused parse never assigns options, so there are no settings to compare.
    if (!c.message.empty()) continue;
    EXPECT_EQ(options.connectivity, c.connectivity) << c.json;
    EXPECT_EQ(options.expansion_add, c.expansion_add) << c.json;
    EXPECT_EQ(options.expansion_search, c.expansion_search) << c.json;
  }
  VectorIndexSpec empty = stored_spec("idx", 4);
  empty.sidecar_options_json = "";
  // Text that cannot be parsed gets a different message from JSON that parses but is not an
  // object, such as the array case above.
  EXPECT_EQ(failure_of([&] { parse_hnsw_options(empty); }).rfind(refusal("parse vector sidecar_options_json: "), 0),
            0U);
}

}  // namespace
}  // namespace zarn::backend::vector::test
