#pragma once
// Equality of keys (MERGE and property-pattern keys, row groups of MERGE,
// DISTINCT and grouping): SQL equality, except that two lists are one key
// when they hold equal elements in order (1 and 1.0 are equal), whatever
// form they are stored or carried in (typed, or JSON). Maps in JSON form are
// one key when their members are, in any order. A node or relationship is
// one key by its id, whether a row carries it as a reference or as JSON.

#include <span>
#include <string>
#include <string_view>

namespace zarn::sql {

// The value to group rows by: the sort key of a list or a JSON-backed value
// (equal values have equal sort keys), any other value itself. A value that
// is not a plain term is evaluated once in a one-row derived table, so it
// must not hold an aggregate call.
std::string equality_key_sql(std::string_view x);

// A stored value equals a key value (both in stored form).
std::string key_value_eq_sql(std::string_view stored, std::string_view value);

// "\nGROUP BY <key>, ...": DISTINCT over the select expressions, which the
// caller then selects without DISTINCT. Empty for no expression.
std::string distinct_group_by_sql(std::span<const std::string> values);

}  // namespace zarn::sql
