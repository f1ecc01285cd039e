#pragma once
// The names and values random graphs are made of, shared by the graph
// generator and the query grammar so that queries meet the data: the same
// labels, relationship types, property keys and value pools.

#include <string>
#include <vector>

#include "random_source.h"

namespace querycheck {

// The kind of value a property key holds; Mixed keys hold values of several kinds.
enum class ValueKind { Int, Float, Text, Bool, NumberList, TextList, Date, DateTime, LocalDateTime, LocalTime, Duration, Mixed };

struct PropertyKey {
  std::string key;
  ValueKind kind;
  std::vector<std::string> pool;  // literals the key's values come from
};

const std::vector<std::string>& node_labels();
const std::vector<std::string>& relationship_types();
const std::vector<PropertyKey>& node_keys();
const std::vector<PropertyKey>& relationship_keys();
// Every key of either kind of element with the given value kind.
std::vector<const PropertyKey*> keys_of_kind(ValueKind kind, bool relationship);

// Literals of a value kind for queries (they overlap the stored pools).
const std::vector<std::string>& literal_pool(ValueKind kind);

// Integers at and next to the 64-bit bounds, and 2^62, which overflow under
// +1, *2, negation, abs, sums; the least both as one literal and as an
// expression in parentheses.
const std::vector<std::string>& bound_integers();

// The share in a hundred of integer literals in queries that are bounds.
constexpr int kQueryBoundPercent = 3;

// A literal of the pool; an integer pool gives, `bound_percent` times in a
// hundred, one of bound_integers() instead.
std::string pick_literal(RandomSource& random, const std::vector<std::string>& pool, ValueKind kind, int bound_percent);

// Pairs of literals that are equal values in Cypher though written apart:
// 1 and 1.0, [1] and [1.0], one date spelled two ways.
struct EqualLiterals {
  std::string a;
  std::string b;
};
const std::vector<EqualLiterals>& equal_literal_pairs();

}  // namespace querycheck
