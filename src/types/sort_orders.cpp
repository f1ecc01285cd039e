/*
 * Implements less-than orders, many as tuple comparisons: fields are compared left to right, and a
 * later field counts only when the earlier ones tie. A descending field has its a and b values
 * swapped between the tuples. No state is shared; TopkRowOrder alone carries data, its descending
 * flags.
 */
#include "types/sort_orders.h"

#include <bit>
#include <limits>
#include <tuple>

#include "types/float_text.h"
#include "types/number_text.h"

namespace zarn::types {

std::uint64_t projection_column_position(const ColumnPositions& positions, std::string_view name) {
  const auto it = positions.find(name);
  return it == positions.end() ? std::numeric_limits<std::uint64_t>::max() : it->second;
}

bool property_filter_order(const PropertyFilterKey& a, const PropertyFilterKey& b) {
  // Priority is swapped between the sides: with a at 5 and b at 2 the first test is 2 < 5, so a
  // comes first.
  return std::tuple(b.priority, a.key_id, a.non_numeric) < std::tuple(a.priority, b.key_id, b.non_numeric);
}

std::string numeric_literal_text(const NumericLiteral& value) {
  if (const auto* d = std::get_if<double>(&value)) return numeric_literal_text(*d);
  std::string out;
  append_int(out, std::get<std::int64_t>(value));
  return out;
}

bool numeric_value_text_order(const NumericLiteral& a, const NumericLiteral& b) {
  return numeric_literal_text(a) < numeric_literal_text(b);
}

bool merge_match_key_order(const MergeMatchKey& a, const MergeMatchKey& b) {
  return std::tuple(a.key_id, a.name) < std::tuple(b.key_id, b.name);
}

bool filter_ref_order(const FilterRefKey& a, const FilterRefKey& b) {
  return std::tuple(static_cast<unsigned char>(a.kind), a.id, a.name) <
         std::tuple(static_cast<unsigned char>(b.kind), b.id, b.name);
}

bool TopkRowOrder::operator()(const TopkRow& a, const TopkRow& b) const {
  // The loop stops at the shortest of the three lists, so rows with missing keys or flags are
  // decided by position.
  for (std::size_t i = 0; i < descending_.size() && i < a.keys.size() && i < b.keys.size(); ++i) {
    const int c = a.keys[i].compare(b.keys[i]);
    if (c != 0) return descending_[i] ? c > 0 : c < 0;
  }
  return a.position < b.position;
}

bool inline_predicate_order(const InlinePredicateKey& a, const InlinePredicateKey& b) {
  return std::tuple(b.score, a.position) < std::tuple(a.score, b.position);
}

namespace {
std::int32_t total_order_bits(float f) {
  const auto b = std::bit_cast<std::int32_t>(f);
  // A negative float gets its low 31 bits flipped, since a larger magnitude must sort lower: -0.0
  // (0x80000000) becomes -1 while +0.0 stays 0.
  return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}
}  // namespace

bool exact_vector_hit_order(const VectorHit& a, const VectorHit& b) {
  return std::tuple(total_order_bits(a.distance), a.key) < std::tuple(total_order_bits(b.distance), b.key);
}

}  // namespace zarn::types
