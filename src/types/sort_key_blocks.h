#pragma once
// Building blocks of the Cypher sort key: byte strings whose plain byte-wise
// order (shorter first on a common prefix) is Cypher's order of values.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::types {

// First byte of every key and nested element key; ascending order of classes.
enum class SortClass : std::uint8_t {
  Map = 1,
  Node = 2,
  Relationship = 3,
  List = 4,
  Path = 5,
  Other = 6,  // temporal, spatial, vectors, bytes, empty blobs; a sub-tag follows
  String = 7,
  Bool = 8,
  Number = 9,
  NaN = 10,
  Null = 11,
};

// Closes lists and paths, so a list that is a prefix of another sorts first.
inline constexpr char kSortListEnd = '\0';

inline void append_sort_class(std::string& key, SortClass c) { key.push_back(static_cast<char>(c)); }

// A number on one scale for integers and floats: equal values give equal
// blocks (1 and 1.0, 0 and -0.0) and integers keep all 64 bits. No class byte.
void append_sort_int(std::string& key, std::int64_t value);
// REQUIRES: value is not NaN (NaN has its own class).
void append_sort_float(std::string& key, double value);

// Every byte b as the pair 0x01 b, then 0x00.
void append_sort_escaped(std::string& key, std::string_view bytes);

// Eight bytes, big-endian (counts of maps and vectors).
void append_sort_u64(std::string& key, std::uint64_t value);

}  // namespace zarn::types
