#pragma once
// Orders that planners and executors use to sort short in-memory lists. Each
// is a strict weak "less" over the item's keys; callers apply it with
// std::stable_sort, projecting their own items onto the key structs below, so
// items the order holds equal keep the order in which they were built.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarn::types {

// Output columns back in the order the clause names them. The map holds each
// output column name with the 0-based position of its first written item.
using ColumnPositions = std::map<std::string, std::uint64_t, std::less<>>;
// The position under name; the largest value when the name is missing.
std::uint64_t projection_column_position(const ColumnPositions& positions, std::string_view name);
inline bool projection_column_order(std::uint64_t a_position, std::uint64_t b_position) {
  return a_position < b_position;
}

// Property-filter fragments of one node pattern: higher priority first, then
// key id ascending, then numeric comparisons (flag clear) before the others.
struct PropertyFilterKey {
  std::int64_t priority = 0;
  std::int64_t key_id = 0;
  bool non_numeric = false;
};
bool property_filter_order(const PropertyFilterKey& a, const PropertyFilterKey& b);

// Literal values of an equality seed candidate, ordered by their decimal text
// byte-wise (so 10 < 9 and an Integer equals a Float of the same text).
using NumericLiteral = std::variant<std::int64_t, double>;
std::string numeric_literal_text(const NumericLiteral& value);
bool numeric_value_text_order(const NumericLiteral& a, const NumericLiteral& b);

// Match keys of a MERGE pattern: key id ascending, then name byte-wise.
struct MergeMatchKey {
  std::int64_t key_id = 0;
  std::string_view name;
};
bool merge_match_key_order(const MergeMatchKey& a, const MergeMatchKey& b);

// References of a read query's global filter: kind letter ('e', 'l', 'n',
// 'r'), then id (signed), then name byte-wise.
struct FilterRefKey {
  char kind = 'n';
  std::int64_t id = 0;
  std::string_view name;
};
bool filter_ref_order(const FilterRefKey& a, const FilterRefKey& b);

// Rows of a top-k variable-length path query: the sort keys of the ORDER BY
// items, each compared byte-wise and reversed where the item is descending;
// then the row's production position ascending.
struct TopkRow {
  std::uint64_t position = 0;
  std::vector<std::string> keys;  // one cypher_sort_key per ORDER BY item
};
class TopkRowOrder {
 public:
  explicit TopkRowOrder(std::vector<bool> descending) : descending_(std::move(descending)) {}
  bool operator()(const TopkRow& a, const TopkRow& b) const;

 private:
  std::vector<bool> descending_;
};

// Inline predicates of a pattern: score descending, then position ascending.
struct InlinePredicateKey {
  std::uint64_t score = 0;
  std::uint64_t position = 0;
};
bool inline_predicate_order(const InlinePredicateKey& a, const InlinePredicateKey& b);

// Candidates of an exact vector search: distance ascending in IEEE 754 total
// order (-NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN), then key.
struct VectorHit {
  std::uint64_t key = 0;
  float distance = 0;
};
bool exact_vector_hit_order(const VectorHit& a, const VectorHit& b);

}  // namespace zarn::types
