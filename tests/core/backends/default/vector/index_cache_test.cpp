// The per-thread cache of opened vector indexes: recency, limits, trimming.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "core/backends/default/vector/index_cache.h"
#include "vector_fixture.h"

namespace zarn::backend::vector::test {
namespace {

// Checks the vector index cache first as a plain container with made-up keys and sizes, then
// through the functions that open and publish real sidecar files. The container is given its
// limits with each call, while the file functions follow environment variables. The environment
// belongs to the whole process and the cache to the thread, so both outlive a test unless they are
// reset, which the file fixture does after each test.
VectorSidecarKey key_named(const std::string& path) {
  VectorSidecarKey key;
  key.path = path;
  return key;
}

std::string paths_of(const VectorIndexCache& cache) {
  std::string out;
  // Entries run from least to most recently used, so the first letter is the next to be evicted.
  for (const auto& entry : cache.entries()) out += entry.key.path;
  return out;
}

std::shared_ptr<HnswIndex> empty_index() { return std::make_shared<HnswIndex>(small_index(2, {})); }

TEST(VectorIndexCacheTest, KeepsTheMostRecentlyUsedEntries) {
  VectorIndexCache cache;
  const VectorIndexCacheLimits two{2, std::nullopt};
  for (const char* path : {"A", "B", "C"}) cache.insert(key_named(path), empty_index(), 10, two);
  EXPECT_EQ(paths_of(cache), "BC");
  // The hit moves B behind C, so inserting A evicts C and leaves BA. Without that move B would go
  // and the result would be CA.
  EXPECT_NE(cache.get(key_named("B"), two), nullptr);
  EXPECT_EQ(cache.get(key_named("A"), two), nullptr);
  cache.insert(key_named("A"), empty_index(), 10, two);
  EXPECT_EQ(paths_of(cache), "BA");
  // An equal key replaces its entry and its size.
  cache.insert(key_named("A"), empty_index(), 15, two);
  EXPECT_EQ(paths_of(cache), "BA");
  EXPECT_EQ(cache.total_bytes(), 25U);
  // The cache switched off empties itself at the next operation.
  EXPECT_EQ(cache.get(key_named("A"), {0, std::nullopt}), nullptr);
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.total_bytes(), 0U);
}

TEST(VectorIndexCacheTest, ByteLimitsBoundTheTotalAndEachEntry) {
  VectorIndexCache cache;
  const VectorIndexCacheLimits hundred{10, 100};
  cache.insert(key_named("A"), empty_index(), 80, hundred);
  // 80 + 50 exceeds 100, so the older A has to go.
  cache.insert(key_named("B"), empty_index(), 50, hundred);
  EXPECT_EQ(paths_of(cache), "B");
  EXPECT_EQ(cache.total_bytes(), 50U);
  // An entry above the limit on its own can never fit; it is refused without evicting anything for
  // it, so B stays.
  EXPECT_FALSE(cache.insert(key_named("C"), empty_index(), 101, hundred));
  EXPECT_FALSE(cache.insert(key_named("C"), empty_index(), 4096, {10, 1000}));
  EXPECT_EQ(paths_of(cache), "B");
  // Sizes add up without wrapping.
  const VectorIndexCacheLimits unbounded{10, std::nullopt};
  // B still holds 50 bytes, so a wrapped sum would be 49.
  cache.insert(key_named("D"), empty_index(), UINT64_MAX, unbounded);
  EXPECT_EQ(cache.total_bytes(), UINT64_MAX);
  cache.trim({10, 0});
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(cache.total_bytes(), 0U);
}

TEST(VectorIndexCacheTest, LimitsComeFromTheEnvironment) {
  struct Case {
    const char* entries;
    const char* bytes;
    std::uint64_t max_entries;
    std::optional<std::uint64_t> max_bytes;
  };
  // An unset or unreadable entry count means 0, which switches the cache off, while an unreadable
  // byte limit means no limit. A leading plus is accepted. The last number is larger than 64 bits
  // can hold and gives 0 rather than the maximum.
  const Case cases[] = {
      {nullptr, nullptr, 0, std::nullopt}, {"2", "1000", 2, 1000},     {"+3", "x", 3, std::nullopt},
      {"-1", "+5", 0, 5},                 {"abc", nullptr, 0, std::nullopt}, {"99999999999999999999", nullptr, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    c.entries ? setenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES", c.entries, 1)
              : unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES");
    c.bytes ? setenv("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES", c.bytes, 1) : unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES");
    const VectorIndexCacheLimits limits = vector_index_cache_limits();
    EXPECT_EQ(limits.max_entries, c.max_entries) << (c.entries ? c.entries : "unset");
    EXPECT_EQ(limits.max_bytes, c.max_bytes) << (c.bytes ? c.bytes : "unset");
  }
  unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES");
  unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES");
}

class VectorIndexCacheFileTest : public VectorFixture {
 protected:
  void TearDown() override {
    unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES");
    unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES");
    thread_vector_index_cache().clear();
  }
};

TEST_F(VectorIndexCacheFileTest, OpensThroughTheCacheOnlyWhenItIsOn) {
  VectorIndexSpec spec = stored_spec("idx", 2);
  spec.sidecar_token = "g0000000000000001";
  save_vector_sidecar(vroot(), spec, *spec.sidecar_token, small_index(2, {{1, {1, 2}}}));
  // With no variable set the limit is 0 entries, so the file is opened but not kept.
  EXPECT_EQ(open_vector_index_cached(vroot(), spec)->size(), 1U);
  EXPECT_TRUE(thread_vector_index_cache().entries().empty());

  setenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES", "4", 1);
  const auto first = open_vector_index_cached(vroot(), spec);
  EXPECT_EQ(open_vector_index_cached(vroot(), spec), first);
  // Another thread has a cache of its own.
  std::shared_ptr<HnswIndex> other;
  // The join comes before `other` is read, and `first` keeps its index alive, so different
  // addresses do mean different objects.
  std::thread([&] { other = open_vector_index_cached(vroot(), spec); }).join();
  EXPECT_NE(other, first);

  // A file larger than the byte limit is opened and used, never cached.
  thread_vector_index_cache().clear();
  setenv("ZARN_VECTOR_INDEX_CACHE_MAX_BYTES", "10", 1);
  EXPECT_EQ(open_vector_index_cached(vroot(), spec)->size(), 1U);
  EXPECT_TRUE(thread_vector_index_cache().entries().empty());
}

TEST_F(VectorIndexCacheFileTest, PublishedIndexesAnswerTheNextOpen) {
  setenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES", "4", 1);
  VectorIndexSpec spec = stored_spec("idx", 2);
  const std::string token = "g0000000000000001";
  HnswIndex built = small_index(2, {{1, {1, 2}}});
  save_vector_sidecar(vroot(), spec, token, built);
  // The save has to come first, because the move hands the contents of `built` to the cache.
  publish_vector_index_to_cache(vroot(), spec, token, std::move(built));
  ASSERT_EQ(thread_vector_index_cache().entries().size(), 1U);
  const auto published = thread_vector_index_cache().entries().front().index;
  spec.sidecar_token = token;
  EXPECT_EQ(open_vector_index_cached(vroot(), spec), published);
  // An index that does not match its row is not published.
  thread_vector_index_cache().clear();
  // The row now expects 3 dimensions, but the index offered has 2.
  spec.dimensions = 3;
  publish_vector_index_to_cache(vroot(), spec, token, small_index(2, {}));
  EXPECT_TRUE(thread_vector_index_cache().entries().empty());
}

}  // namespace
}  // namespace zarn::backend::vector::test
