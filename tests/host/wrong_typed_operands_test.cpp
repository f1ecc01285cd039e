// Operators and functions given a value of a type they do not take fail
// with a TypeError (or an ArgumentError) on every route, reading or
// writing, instead of answering with a coerced value or a codec message; a
// node, relationship or path still joins a list as one element.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace wrong_typed_operands_test {

using zarn_test::EnvScope;
using zarn_test::MemoryDbTest;

// A query must yield exactly one row of one column, since expect_everywhere demands a single cell.
// Values are compared whole, but an expected error is compared as a prefix, so it may stop
// wherever the rest of the message does not matter.
struct OperandCase {
  const char* query;
  const char* expected;  // the one cell, or "error: T" for an error holding T
};

// Cut off after "must be", so these cases do not pin how the message goes on.
constexpr const char* kAdditionError = "error: TypeError: addition operands must be";

// In the fixture's graph n.k is 1. One bad row fails the whole query: [1, true] gives a single
// error although its first element adds up. A unary minus is reported as a subtraction. A path
// joins a list whole, so size([1] + p) is 2, where splicing in its node, relationship and node
// would give 4. Addition runs from left to right: 'k' + 1 is 'k1', and + 1 makes 'k11'.
const OperandCase kArithmeticCases[] = {
    {"MATCH (n:A) RETURN n + 1 AS v", kAdditionError},
    {"MATCH (n:A) RETURN 1 + n AS v", kAdditionError},
    {"MATCH (n:A) RETURN n + 'x' AS v", kAdditionError},
    {"MATCH (n:A) RETURN n + n AS v", kAdditionError},
    {"MATCH (n:A) RETURN n + 1 + 2 AS v", kAdditionError},
    {"MATCH ()-[r:R]->() RETURN r + 1 AS v", kAdditionError},
    {"MATCH p = (:A)-->() RETURN p + 1 AS v", kAdditionError},
    {"MATCH (n:A) WITH n + 1 AS x RETURN x AS v", kAdditionError},
    {"MATCH (n:A) WITH collect(n) AS ns UNWIND ns AS m RETURN m + 1 AS v", kAdditionError},
    {"MATCH (n:A) RETURN n * 2 AS v", "error: TypeError: multiplication operands must be numeric"},
    {"MATCH (n:A) RETURN -n AS v", "error: TypeError: subtraction operands must be numeric"},
    {"RETURN true + 1 AS v", kAdditionError},
    {"UNWIND [1, true] AS x RETURN x + 1 AS v", kAdditionError},
    {"RETURN {a: 1} + 1 AS v", kAdditionError},
    {"RETURN {a: 1} + {b: 2} AS v", kAdditionError},
    {"RETURN 'x' + false AS v", kAdditionError},
    {"MATCH (n:A) CREATE (x:X {v: n + 1}) RETURN x.v AS v", kAdditionError},
    {"MATCH ()-[r:R]->() MERGE (x:X {v: r + 1}) RETURN x.v AS v", kAdditionError},
    {"MATCH (n:A), (b:B) SET b.v = n.k + true RETURN b.v AS v", kAdditionError},
    // Lists take any value as one element; a path stays one element too.
    {"MATCH (n:A) RETURN size([1] + n) AS v", "int:2"},
    {"MATCH (n:A) RETURN (n + [1])[0].k AS v", "int:1"},
    {"MATCH ()-[r:R]->() RETURN size(r + [1, 2]) AS v", "int:3"},
    {"MATCH p = (:A)-->() RETURN size([1] + p) AS v", "int:2"},
    {"MATCH p = (:A)-->() RETURN length(([1] + p)[1]) AS v", "int:1"},
    {"MATCH (n:A) RETURN 'k' + n.k + 1 AS v", "text:k11"},
    {"MATCH (n:A) RETURN n.k + 1.5 AS v", "float:2.500000"},
};

// Many checks come both with a literal and with a value known only while running: n.k - 1 is a
// step of 0 just like the written one. A null argument wins over a wrongly typed one, so
// split(null, 1) is null. The case adding size(keys(n)) to size(keys({a: 1})) expects 1 + 1 = 2,
// which holds only while n has k as its sole property; a failed SET n.r that left its property
// behind would make it 3. The path case adds 2 nodes to a tail of 1 element, giving 3.
const OperandCase kArgumentCases[] = {
    {"RETURN split('a', 1) AS v", "error: TypeError: split() delimiter must be a string"},
    {"RETURN split(1, ',') AS v", "error: TypeError: split() first argument must be a string"},
    {"MATCH (n:A) RETURN split('a1b', n.k) AS v", "error: TypeError"},
    {"RETURN split(null, 1) AS v", "null"},
    {"RETURN split('a', null) AS v", "null"},
    {"RETURN size(split('a,b', ',')) AS v", "int:2"},
    {"RETURN range(1, 2, 0) AS v", "error: ArgumentError: NumberOutOfRange"},
    {"MATCH (n:A) RETURN range(1, 3, n.k - 1) AS v", "error: ArgumentError: NumberOutOfRange"},
    {"WITH 0 AS s UNWIND range(1, 3, s) AS x RETURN count(x) AS v", "error: ArgumentError: NumberOutOfRange"},
    {"WITH 1.5 AS x RETURN range(x, 3) AS v", "error: TypeError: range() start argument must be an integer"},
    {"WITH '1' AS x RETURN range(x, 3) AS v", "error: TypeError"},
    {"WITH true AS x RETURN range(1, x) AS v", "error: TypeError: range() end argument must be an integer"},
    {"WITH 2.5 AS x RETURN range(1, 4, x) AS v", "error: TypeError: range() step argument must be an integer"},
    {"WITH null AS x RETURN range(1, x) AS v", "null"},
    {"MATCH (n:A) RETURN size(range(n.k, 3)) AS v", "int:3"},
    {"WITH 'x' AS x RETURN abs(x) AS v", "error: TypeError: abs() argument must be numeric"},
    {"WITH [1] AS x RETURN sign(x) AS v", "error: TypeError: sign() argument must be numeric"},
    {"MATCH (n:A) RETURN abs(-n.k) + sign(-n.k) AS v", "int:0"},
    {"MATCH (n:A) CREATE (x:X {v: split('a', n.k)}) RETURN x.v AS v", "error: TypeError"},
    {"MATCH (n:A) SET n.r = range(1, 2, n.k - 1) RETURN n.r AS v", "error: ArgumentError"},
    // List, map and path functions refuse values of another type; a string
    // has a size and a reverse, null stays null.
    {"RETURN size(1) AS v", "error: TypeError: size() argument must be a list or a string"},
    {"MATCH (n:A) RETURN size(n.k) AS v", "error: TypeError: size() argument must be"},
    {"WITH true AS x RETURN size(x) AS v", "error: TypeError: size() argument must be"},
    {"RETURN head('abc') AS v", "error: TypeError: head() argument must be a list"},
    {"MATCH (n:A) RETURN head(n.k) AS v", "error: TypeError: head() argument must be a list"},
    {"RETURN last('abc') AS v", "error: TypeError: last() argument must be a list"},
    {"MATCH (n:A) RETURN last(n) AS v", "error: TypeError: last() argument must be a list"},
    {"RETURN tail(1) AS v", "error: TypeError"},
    {"MATCH (n:A) RETURN tail(n.k) AS v", "error: TypeError"},
    {"RETURN reverse(1) AS v", "error: TypeError: reverse() argument must be a list or a string"},
    {"WITH 1.5 AS x RETURN reverse(x) AS v", "error: TypeError: reverse() argument must be"},
    {"RETURN keys(1) AS v", "error: TypeError: keys() argument must be a map, a node or a relationship"},
    {"MATCH (n:A) RETURN keys(n.k) AS v", "error: TypeError: keys() argument must be"},
    {"RETURN nodes(1) AS v", "error: TypeError: nodes() argument must be a path"},
    {"MATCH (n:A) RETURN nodes(n.k) AS v", "error: TypeError: nodes() argument must be a path"},
    {"RETURN relationships(1) AS v", "error: TypeError: relationships() argument must be a path"},
    {"MATCH (n:A) CREATE (x:X {v: head(n.k)}) RETURN x.v AS v", "error: TypeError"},
    {"MATCH (n:A) SET n.r = size(n.k) RETURN n.r AS v", "error: TypeError"},
    {"RETURN size('abc') + size([1, 2]) AS v", "int:5"},
    {"MATCH (n:A) RETURN reverse(toString(n.k) + 'x') AS v", "text:x1"},
    {"MATCH (n:A) RETURN size(keys(n)) + size(keys({a: 1})) AS v", "int:2"},
    {"MATCH p = (:A)-->() WITH collect(p) AS ps RETURN size(nodes(head(ps))) + size(tail([1, 2])) AS v", "int:3"},
    {"WITH [1, 2] AS l RETURN head(l) + last(l) + size(reverse(l)) AS v", "int:5"},
    // String functions given a node, relationship, path, list or map.
    {"MATCH (n:A) RETURN toUpper(n) AS v", "error: TypeError: toUpper() argument must be a string"},
    {"MATCH ()-[r:R]->() RETURN lTrim(r) AS v", "error: TypeError: ltrim() argument must be a string"},
    {"MATCH p = (:A)-->() RETURN left(p, 1) AS v", "error: TypeError: left() first argument must be a string"},
    {"RETURN toLower([1]) AS v", "error: TypeError: toLower() argument must be a string"},
    {"RETURN trim({a: 1}) AS v", "error: TypeError: trim() argument must be a string"},
    {"MATCH (n:A) RETURN substring('abc', n) AS v", "error: TypeError: substring() start argument must be an integer"},
    {"MATCH (n:A) RETURN replace(n, 'a', 'b') AS v", "error: TypeError"},
    {"MATCH (n:A) SET n.r = toUpper(n.k + [1]) RETURN n.r AS v", "error: TypeError: toUpper() argument must be"},
    {"MATCH (n:A) RETURN coalesce(size(n.none), head(n.none), last(n.none), tail(n.none), reverse(n.none), "
     "keys(n.none), nodes(n.none), relationships(n.none)) AS v",
     "null"},
};

// All four route combinations run on the same database, so a case added to the tables must leave
// the graph as it found it, or later cases and passes see different data.
class WrongTypedOperands : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    // One :A, one :B and one :R between them, so each MATCH in the tables finds exactly one row
    // and each query gives one cell. A second :A node would break the single-cell check.
    ASSERT_EQ(run("CREATE (:A {k: 1})-[:R]->(:B)"), "ok");
  }

  // Every case on both read routes and both write routes.
  void expect_everywhere(const std::vector<OperandCase>& cases) {
    // Two write settings times two read settings run the whole list four times. The outer scope
    // object stays alive across both inner passes.
    for (const char* write_switch : {"1", "0"}) {
      const EnvScope writes(zarn_test::kSmallWriteSwitch, write_switch);
      for (const char* read_switch : {"1", "0"}) {
        const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
        for (const OperandCase& c : cases) {
          const std::vector<std::string> got = cells(c.query);
          // Copied into a std::string because the prefix test below needs rfind, which a plain
          // character pointer lacks.
          const std::string expected = c.expected;
          const std::string route = std::string(" (read fast path ") + read_switch + ", small writes " + write_switch + ")";
          // Guards the got[0] below. A failure here leaves expect_everywhere at once, skipping the
          // remaining cases and routes, while the calling test carries on with its own checks.
          ASSERT_EQ(got.size(), 1u) << c.query << route;
          // rfind with position 0 can match only at the very start, so it returns 0 for a prefix
          // and npos otherwise.
          if (expected.rfind("error: ", 0) == 0) {
            // The actual message is printed because a prefix mismatch alone would show only two
            // positions.
            EXPECT_EQ(got[0].rfind(expected, 0), 0u) << c.query << route << " gave " << got[0];
          } else {
            EXPECT_EQ(got[0], expected) << c.query << route;
          }
        }
      }
    }
  }
};

TEST_F(WrongTypedOperands, ArithmeticOnGraphValuesBooleansAndMapsIsATypeError) {
  // The two pointers select the vector's range constructor, so a row added to the table is run
  // without any change here.
  expect_everywhere({std::begin(kArithmeticCases), std::end(kArithmeticCases)});
  // One CREATE and one MERGE in the table try to make an :X node with a failing property value, in
  // each of the four passes. None of these attempts may leave a node behind, which the error cells
  // alone would not reveal.
  EXPECT_EQ(cells("MATCH (x:X) RETURN count(x)"), std::vector<std::string>{"int:0"});
}

TEST_F(WrongTypedOperands, TextAndListFunctionsCheckTheirArguments) {
  expect_everywhere({std::begin(kArgumentCases), std::end(kArgumentCases)});
  // The CREATE cases with split() and head() fail while computing v, so no :X node may remain from
  // them either.
  EXPECT_EQ(cells("MATCH (x:X) RETURN count(x)"), std::vector<std::string>{"int:0"});
}

// The same checks on values handed in as parameters: a number is no list,
// map or path, a string has a size and a reverse but no head.
TEST_F(WrongTypedOperands, ParameterArgumentsAreCheckedToo) {
  // Filled once and shared by every query below, on both read routes.
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  // The values are JSON text, so the string needs its own inner quotes: "\"abc\"" is the string
  // abc. The lengths are passed explicitly and leave out the terminating null character.
  for (const auto& [name, json] : {std::pair{"i", "1"}, std::pair{"s", "\"abc\""}, std::pair{"l", "[1, 2]"}}) {
    ASSERT_EQ(zarn_query_params_set_json(params, name, std::strlen(name), json, std::strlen(json), &err), ZARN_OK)
        << zarn_test::take(err);
  }
  // The options hold just a pointer to the parameters, so these must outlive every call made
  // through param_cells and are freed at the very end.
  const zarn_exec_options options{0, 0, params};
  // Gives a failure as one "error: " cell, the form the table cases use, so that one size check
  // serves both outcomes. It uses options, err and db_ in place and must not outlive this test.
  const auto param_cells = [&](const char* query) -> std::vector<std::string> {
    zarn_table* table = nullptr;
    if (zarn_exec_one_with_options(db_, query, &options, &table, &err) != ZARN_OK)
      return {"error: " + zarn_test::take(err)};
    // The cells are copied out into strings before the table is closed.
    std::vector<std::string> out = zarn_test::table_cells(table);
    zarn_table_close(table);
    return out;
  };
  // Only the read switch varies, since none of these queries writes.
  for (const char* read_switch : {"1", "0"}) {
    const EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
    // Each function gets a parameter of a type it refuses. The last query does so beside a matched
    // row, the others without touching the graph.
    for (const char* query : {"RETURN size($i) AS v", "RETURN head($s) AS v", "RETURN tail($i) AS v",
                              "RETURN keys($l) AS v", "RETURN nodes($s) AS v", "MATCH (n:A) RETURN last($i) AS v"}) {
      const std::vector<std::string> got = param_cells(query);
      ASSERT_EQ(got.size(), 1u) << query;
      // Only the kind of error is checked, not which function it names.
      EXPECT_EQ(got[0].rfind("error: TypeError", 0), 0u) << query << " gave " << got[0];
    }
    // The accepted counterparts: "abc" has size 3, [1, 2] has size 2 and its head is 1, which
    // makes 6.
    EXPECT_EQ(param_cells("RETURN size($s) + size($l) + head($l) AS v"), std::vector<std::string>{"int:6"});
    EXPECT_EQ(param_cells("RETURN reverse($s) AS v"), std::vector<std::string>{"text:cba"});
  }
  zarn_query_params_free(params);
}

}  // namespace wrong_typed_operands_test
