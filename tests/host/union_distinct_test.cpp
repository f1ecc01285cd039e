// UNION keeps the rows DISTINCT over UNION ALL keeps: values DISTINCT,
// grouping and count(DISTINCT) treat as one (lists and maps of equal
// numbers, maps in any key order, a literal and a stored list) are one row;
// lists of the same numbers in another order are two, collected or not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace union_distinct_test {

using Cells = std::vector<std::string>;

constexpr const char* kGraph = "CREATE (:S {v: [1, 2], m: 1}), (:S {v: [1.0, 2.0], m: 1.0}), (:T {v: [3]})";

struct UnionCase {
  const char* branches;   // '|' between branches
  Cells expected;         // of `branches` joined by UNION
  std::size_t all_cells;  // of `branches` joined by UNION ALL
};

const UnionCase kCases[] = {
    {"RETURN [1] AS x|RETURN [1.0] AS x", {"json:[1]"}, 2},
    {"RETURN {a: 1} AS x|RETURN {a: 1.0} AS x", {"json:{\"a\":1}"}, 2},
    {"RETURN {a: 1, b: [2]} AS x|RETURN {b: [2.0], a: 1} AS x", {"json:{\"a\":1,\"b\":[2]}"}, 2},
    {"RETURN [[1], [2.0]] AS x|RETURN [[1.0], [2]] AS x", {"json:[[1],[2.0]]"}, 2},
    {"RETURN 1 AS x|RETURN 1.0 AS x", {"int:1"}, 2},
    {"MATCH (s:S) RETURN s.v AS x|MATCH (s:S) RETURN s.v AS x", {"json:[1,2]"}, 4},
    {"RETURN [1, 2] AS x|MATCH (s:S) RETURN s.v AS x|MATCH (t:T) RETURN t.v AS x", {"json:[1,2]", "json:[3]"}, 4},
    {"MATCH (s:S) RETURN s.v AS x, s.m AS y|RETURN [1.0, 2] AS x, 1 AS y", {"json:[1,2]", "int:1"}, 6},
    {"UNWIND [[1], [1.0], [2]] AS x RETURN x|RETURN [2.0] AS x", {"json:[1]", "json:[2]"}, 4},
    {"RETURN [2, 1] AS x|MATCH (s:S) RETURN s.v AS x", {"json:[2,1]", "json:[1,2]"}, 3},
    {"RETURN {k: [2, 1]} AS x|RETURN {k: [1.0, 2.0]} AS x", {"json:{\"k\":[2,1]}", "json:{\"k\":[1.0,2.0]}"}, 2},
    {"MATCH (s:S) RETURN s.v AS x|MATCH (t:T) RETURN collect(t.v[0]) AS x|RETURN [2.0, 1.0] AS x",
     {"json:[1,2]", "json:[3]", "json:[2.0,1.0]"},
     4},
    {"MATCH (t:T) RETURN collect({k: t.v}) AS x|RETURN [{k: [3.0]}] AS x", {"json:[{\"k\":[3]}]"}, 2},
};

std::string joined(const char* branches, const char* glue) {
  std::string out;
  for (const char* c = branches; *c != '\0'; ++c) {
    if (*c == '|') {
      out += glue;
    } else {
      out += *c;
    }
  }
  return out;
}

TEST(UnionDistinct, UnionKeepsOneRowPerDistinctValue) {
  for (const char* read_fast_path : {"1", "0"}) {
    zarn_test::SwitchedDb db(zarn_test::kReadFastPathSwitch, read_fast_path, kGraph);
    for (const UnionCase& c : kCases) {
      const std::string with_union = joined(c.branches, " UNION ");
      EXPECT_EQ(db.cells(with_union), c.expected) << with_union << " (read fast path " << read_fast_path << ")";
      const std::string with_union_all = joined(c.branches, " UNION ALL ");
      EXPECT_EQ(db.cells(with_union_all).size(), c.all_cells) << with_union_all;
    }
  }
}

}  // namespace union_distinct_test
