#pragma once
// The index query procedures a block reads its rows from: a vector search
// (db.index.vector.queryNodes / queryRelationships) or a full-text search
// (db.index.fulltext.queryNodes / queryRelationships), with the arguments
// checked and turned into constants.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "types/property_value.h"

namespace zarn::engine::ir {

// The hits a full-text call returns when its options give no limit.
inline constexpr std::uint64_t kDefaultFulltextLimit = 1000;

struct VectorQuery {
  types::PropertyValue query;  // a text to embed, or a list of numbers
  std::uint64_t k = 1;         // at least 1
  std::string index_name;
  std::string node_var;  // the yielded hit (node or relationship)
  std::string score_var;
  bool relationships = false;
  friend bool operator==(const VectorQuery&, const VectorQuery&) = default;
};

struct FulltextQuery {
  std::string index_name;
  std::string query;
  std::string node_var;
  std::string score_var;
  std::uint64_t limit = kDefaultFulltextLimit;
  bool relationships = false;
  friend bool operator==(const FulltextQuery&, const FulltextQuery&) = default;
};

using ProcedureCallPlan = std::variant<VectorQuery, FulltextQuery>;

// "db.index.vector.queryNodes", "db.index.fulltext.queryRelationships", ...
std::string_view procedure_name(bool vector, bool relationships) noexcept;
std::string_view procedure_name(const ProcedureCallPlan& call) noexcept;

const std::string& procedure_hit_var(const ProcedureCallPlan& call) noexcept;
const std::string& procedure_score_var(const ProcedureCallPlan& call) noexcept;
bool procedure_reads_relationships(const ProcedureCallPlan& call) noexcept;

// VectorQuery { index: "docs", k: 5, query: List(...), node: "n", score: "s",
// relationships: false }: the debug text tests compare.
std::string debug_procedure_call(const ProcedureCallPlan& call);

}  // namespace zarn::engine::ir
