#pragma once
// Statements that may write, each run on a fresh handle holding the same
// graph, once per read route (the read fast path and the staged script):
// both routes must give the expected rows and leave the expected graph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "route_twins.h"

namespace zarn_test {

// Two chains: (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}) and
// (:A {k: 4})-[:F]->(:B {k: 5}).
inline constexpr const char* kTwoChains =
    "CREATE (:A {k: 1})-[:E]->(:B {k: 2})-[:E]->(:C {k: 3}), (:A {k: 4})-[:F]->(:B {k: 5})";

// The error of a subtraction whose operands are not numbers.
inline constexpr const char* kSubtractionError = "error: TypeError: subtraction operands must be numeric";

struct RouteCase {
  std::string statement;
  std::vector<std::string> expected;  // sorted JSON rows, or {"error: <message>"}
  std::string then = {};              // a read of the graph the statement left
  std::vector<std::string> then_expected = {};
};

inline void expect_cases_on_both_routes(const std::string& setup, const std::vector<RouteCase>& cases) {
  for (const RouteCase& c : cases) {
    for (const char* fast : {"1", "0"}) {
      SwitchedDb db(kReadFastPathSwitch, fast, setup);
      EXPECT_EQ(sorted_rows(db.db(), c.statement), c.expected)
          << c.statement << " (ZARN_READ_FAST_PATH=" << fast << ")";
      if (c.then.empty()) continue;
      EXPECT_EQ(sorted_rows(db.db(), c.then), c.then_expected)
          << c.then << " after " << c.statement << " (ZARN_READ_FAST_PATH=" << fast << ")";
    }
  }
}

}  // namespace zarn_test
