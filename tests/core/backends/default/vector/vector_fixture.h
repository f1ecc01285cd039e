#pragma once
// A file database with vector catalog rows written by SQL, as the DDL will
// write them; the graph helpers are the full-text fixture's.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/backends/default/fulltext/fulltext_fixture.h"
#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/sidecar_files.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_index_def.h"

namespace zarn::backend::vector::test {

using fulltext::test::failure_of;
using fulltext::test::refusal;

// A valid stored-vector node spec of `dims` dimensions over `embedding`.
inline VectorIndexSpec stored_spec(const std::string& name, std::int64_t dims) {
  VectorIndexSpec spec;
  spec.index_name = name;
  spec.properties = {"embedding"};
  spec.metric = "l2";
  spec.scalar_kind = "f32";
  spec.sidecar_engine = "usearch";
  spec.sidecar_options_json = "{}";
  spec.cache_policy = "none";
  spec.cache_engine = "row_blob_v1";
  spec.cache_options_json = "{}";
  spec.dimensions = dims;
  return spec;
}

// An index built in memory from (key, vector) pairs, nothing saved.
inline HnswIndex small_index(std::size_t dims, const std::vector<std::pair<std::uint64_t, std::vector<float>>>& items,
                             HnswMetric metric = HnswMetric::L2Squared) {
  HnswIndex index = HnswIndex::create({dims, metric, 0, 0, 64});
  index.reserve(items.size() + 1);
  for (const auto& [key, vector] : items) index.add(key, vector.data());
  return index;
}

class VectorFixture : public fulltext::test::FulltextFixture {
 protected:
  std::string vroot() const { return path_ + ".zarn-vector"; }

  // A catalog row: embedder NULL (stored vectors, cache policy none) unless given.
  void add_vector_index(const std::string& name, std::int64_t dims, const std::string& properties_json,
                        const std::string& embedder = "", const std::string& labels_json = "[]",
                        const std::string& kind = "NODE") {
    const std::string embedder_sql = embedder.empty() ? "NULL" : "'" + embedder + "'";
    const std::string policy = embedder.empty() ? "none" : "required";
    exec("INSERT INTO zarn_vector_index_catalog(index_name, entity_kind, labels_json, properties_json, embedder, "
         "dimensions, metric, cache_policy, state) VALUES ('" + name + "', '" + kind + "', '" + labels_json +
         "', '" + properties_json + "', " + embedder_sql + ", " + std::to_string(dims) + ", 'l2', '" + policy +
         "', 'NEEDS_EMBEDDER')");
  }

  VectorIndexSpec spec_of(const std::string& name) {
    auto spec = load_vector_index_spec(conn(), name);
    EXPECT_TRUE(spec.has_value()) << name;
    return spec.value_or(VectorIndexSpec{});
  }

  // "state|generation|token" of a vector index.
  std::string vector_state(const std::string& name) {
    return rows("SELECT state || '|' || generation || '|' || COALESCE(sidecar_token, 'NULL') FROM "
                "zarn_vector_index_catalog WHERE index_name = '" + name + "'");
  }

  // A SQL blob literal of a stored f32 vector value.
  static std::string f32_vector_literal(const std::vector<float>& values) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes = {'\x40', '\x11', static_cast<char>(values.size() & 0xFF), static_cast<char>(values.size() >> 8)};
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
    std::string literal = "X'";
    for (const char c : bytes) {
      literal += kHex[static_cast<unsigned char>(c) >> 4];
      literal += kHex[static_cast<unsigned char>(c) & 0xF];
    }
    return literal + "'";
  }
};

}  // namespace zarn::backend::vector::test
