// Scalar functions end to end: each function gives the same value, the same
// null and the same error whether it runs in a RETURN-only query, on the read
// path after MATCH, or in a statement that writes; WHERE compares two
// computed values; the clock, UUID and graph-end functions behave in every
// context; coalesce() without arguments is refused in every context.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace scalar_functions_test {

using zarn_test::MemoryDbTest;

// One call checked against one argument. The same argument is pasted into the query as a literal
// and stored as a node property, so it has to be valid in both places. A null argument stores no
// property, and reading the absent property gives null again.
struct FunctionCase {
  const char* call;      // X stands for the argument
  const char* argument;  // a Cypher literal
  const char* expected;  // the cell as table_cells writes it; "error: T" for an error holding T
};

// The contexts a call is run in: {call} is the call over the literal itself,
// or over the property x of the case's node {i}.
struct Context {
  // Only used in failure messages, to tell which context disagreed.
  const char* name;
  // Has the hole {call} and, where a node is matched, the hole {i}. In "(n:T {i: {i}})" only the
  // inner braces match the hole, because the outer ones are followed by ": ".
  const char* query;
};

// The SET in the third context turns the statement into a write. It touches only the property
// seen, so x stays as created and the order of the contexts does not matter.
constexpr Context kContexts[] = {
    {"RETURN only", "RETURN {call} AS v"},
    {"read path", "MATCH (n:T {i: {i}}) RETURN {call} AS v"},
    {"writing", "MATCH (n:T {i: {i}}) SET n.seen = true RETURN {call} AS v"},
};

// The position of a row is also the i of its node. Rows such as sqrt(X) <> sqrt(X) detect NaN, the
// one float value that is unequal to itself, so true means the function gave NaN rather than an
// error or null. Floats are compared as text with six decimals, so e() is expected as 2.718282.
const FunctionCase kCases[] = {
    {"toUpper(X)", "'aßé'", "text:ASSÉ"},
    {"toUpper(X)", "null", "null"},
    {"toUpper(X)", "1", "error: TypeError"},
    {"toLower(X)", "'ÄB'", "text:äb"},
    {"trim(X)", "'  x y  '", "text:x y"},
    {"ltrim(X)", "'  x  '", "text:x  "},
    {"rtrim(X)", "'  x  '", "text:  x"},
    {"rtrim(X)", "null", "null"},
    {"replace(X, 'an', 'AN')", "'banana'", "text:bANANa"},
    {"replace(X, '', 'z')", "'ab'", "text:ab"},
    {"replace(X, 'a', 'b')", "null", "null"},
    {"left(X, 2)", "'héllo'", "text:hé"},
    {"left(X, 9)", "'ab'", "text:ab"},
    {"left(X, -1)", "'ab'", "error: TypeError"},
    {"right(X, 2)", "'héllo'", "text:lo"},
    {"right(X, 2)", "null", "null"},
    {"length(X)", "'héllo'", "int:5"},
    {"length(X)", "null", "null"},
    {"floor(X)", "2.7", "float:2.000000"},
    {"floor(X)", "-3", "float:-3.000000"},
    {"floor(X)", "null", "null"},
    {"floor(X)", "'a'", "error: TypeError"},
    {"exp(X)", "0", "float:1.000000"},
    {"log(X)", "1", "float:0.000000"},
    {"log(X) <> log(X)", "-1", "bool:true"},  // NaN
    {"log10(X)", "100", "float:2.000000"},
    {"sqrt(X) <> sqrt(X)", "-1", "bool:true"},
    {"e() * X", "1", "float:2.718282"},
    {"pi() * X", "1", "float:3.141593"},
    {"sin(X)", "0", "float:0.000000"},
    {"cos(X)", "0", "float:1.000000"},
    {"tan(X)", "0", "float:0.000000"},
    {"cot(X)", "1.0", "float:0.642093"},
    {"asin(X)", "1", "float:1.570796"},
    {"asin(X) <> asin(X)", "2", "bool:true"},
    {"acos(X)", "1", "float:0.000000"},
    {"atan(X)", "0", "float:0.000000"},
    {"atan2(X, 1.0)", "0", "float:0.000000"},
    {"atan2(X, 1.0)", "null", "null"},
    {"haversin(X)", "0", "float:0.000000"},
    {"degrees(X)", "3.141592653589793", "float:180.000000"},
    {"radians(X)", "180", "float:3.141593"},
    {"sin(X)", "null", "null"},
    {"sin(X)", "'a'", "error: TypeError"},
    {"toStringOrNull(X)", "12", "text:12"},
    {"toStringOrNull(X)", "[1]", "null"},
    {"toIntegerOrNull(X)", "'42'", "int:42"},
    {"toIntegerOrNull(X)", "'x'", "null"},
    {"toIntegerOrNull(X)", "[1]", "null"},
    {"toFloatOrNull(X)", "'2.5'", "float:2.500000"},
    {"toFloatOrNull(X)", "true", "null"},
    {"toBooleanOrNull(X)", "'true'", "bool:true"},
    {"toBooleanOrNull(X)", "1", "null"},
    {"toBooleanOrNull(X)", "null", "null"},
};

// Replaces every occurrence of hole. The hole must not be empty: an empty string is found at every
// position, so the loop would insert text forever.
std::string replaced(std::string text, const std::string& hole, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that itself contains the hole is
  // not expanded again.
  for (std::size_t at = text.find(hole); at != std::string::npos; at = text.find(hole, at + with.size())) {
    text.replace(at, hole.size(), with);
  }
  return text;
}

class ScalarFunctions : public MemoryDbTest {};

// Creates one node for each case, then runs each case in each context against those nodes. The
// expected cell is the same throughout, so a function that differs between routes fails with the
// context's name.
TEST_F(ScalarFunctions, EachFunctionAgreesInEveryContext) {
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    // For the fourth case this gives CREATE (:T {i: 3, x: 'ÄB'}). The label T and the number i
    // together pick out one node later on.
    const std::string create = "CREATE (:T {i: " + std::to_string(i) + ", x: " + kCases[i].argument + "})";
    ASSERT_EQ(run(create.c_str()), "ok") << create;
  }
  for (const Context& context : kContexts) {
    // Only a query with MATCH binds n, so only there can the call read n.x. The RETURN-only query
    // gets the literal itself.
    const bool reads_node = std::string(context.query).find("MATCH") != std::string::npos;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      const FunctionCase& c = kCases[i];
      // The function name stays intact because the hole is a capital X, which must not appear
      // elsewhere in a call: toUpper(X) becomes toUpper(n.x) or toUpper('aßé').
      const std::string call = replaced(c.call, "X", reads_node ? "n.x" : c.argument);
      // The call goes in first and the number second, so a call containing "{i}" would be changed
      // as well; none in the table does. Case 3 on the read path becomes MATCH (n:T {i: 3}) RETURN
      // toLower(n.x) AS v.
      const std::string query = replaced(replaced(context.query, "{call}", call), "{i}", std::to_string(i));
      const std::vector<std::string> got = cells(query.c_str());
      const std::string expected = c.expected;
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      if (expected.rfind("error: ", 0) == 0) {
        // Stops the test here when there is no cell, since the next check reads got[0].
        ASSERT_EQ(got.size(), 1u) << context.name << ": " << query;
        // Dropping the 7 characters of "error: " leaves the part to look for, such as TypeError.
        // The rest of the message is free to change.
        EXPECT_NE(got[0].find(expected.substr(7)), std::string::npos) << context.name << ": " << query << " gave "
                                                                     << got[0];
      } else {
        EXPECT_EQ(got, std::vector<std::string>{expected}) << context.name << ": " << query;
      }
    }
  }
}

TEST_F(ScalarFunctions, FunctionsWorkInSetCreateWhereAndOrdering) {
  // The mixed case matters for the ordering query: lowered, 'cd' sorts after 'ab', so DESC puts Cd
  // first, while plain byte order would put 'ab' first.
  ASSERT_EQ(run("CREATE (:P {name: 'ab', n: 2}), (:P {name: 'Cd', n: 1})"), "ok");
  // The statements share one graph and run in this order. The writes add only the properties u, f
  // and hit or a node labelled Q, so the name and n that other rows read stay as created. The
  // third row expects nothing: 'a' is compared with 'b', and 'C' with 'd'.
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"MATCH (n:P) WHERE toUpper(n.name) = 'AB' RETURN n.n", {"int:2"}},
      {"MATCH (n:P) WHERE toUpper(n.name) = toUpper('cd') RETURN n.n", {"int:1"}},
      {"MATCH (n:P) WHERE left(n.name, 1) = toLower(right(n.name, 1)) RETURN n.n", {}},
      {"MATCH (n:P) WITH n, toLower(n.name) AS low WHERE low STARTS WITH 'c' RETURN n.n", {"int:1"}},
      {"MATCH (n:P) RETURN n.name ORDER BY toLower(n.name) DESC", {"text:Cd", "text:ab"}},
      {"UNWIND ['b', 'A'] AS s RETURN toUpper(s) AS u ORDER BY u", {"text:A", "text:B"}},
      {"MATCH (n:P) SET n.u = toUpper(n.name) RETURN n.u ORDER BY n.u", {"text:AB", "text:CD"}},
      {"MATCH (n:P {n: 2}) SET n.f = floor(n.n / 3.0) RETURN n.f", {"float:0.000000"}},
      {"CREATE (m:Q {v: replace('a-b', '-', '+'), w: toUpper('x')}) RETURN m.v, m.w", {"text:a+b", "text:X"}},
      {"MATCH (n:P) WHERE toUpper(n.name) = 'AB' SET n.hit = true RETURN n.n", {"int:2"}},
  };
  for (const auto& [query, expected] : cases) EXPECT_EQ(cells(query), expected) << query;
}

TEST_F(ScalarFunctions, WrongArgumentCountsAreRefused) {
  // No node is created in this test, so the query over MATCH (n) has to be refused without any row
  // to evaluate replace() on.
  for (const char* query : {"RETURN toUpper('a', 'b')", "RETURN pi(1)", "UNWIND [1] AS x RETURN atan2(x)",
                            "MATCH (n) RETURN replace(n.a, 'b')"}) {
    const std::vector<std::string> got = cells(query);
    ASSERT_EQ(got.size(), 1u) << query;
    EXPECT_NE(got[0].find("expects exactly"), std::string::npos) << query << " gave " << got[0];
  }
}

// coalesce() has no argument to pick: refused as written in every clause,
// on every route, even where nothing reads its value.
TEST_F(ScalarFunctions, CoalesceWithoutArgumentsIsRefusedEverywhere) {
  // Gives the MATCH queries a row to work on, and gives the final check a known graph to compare
  // with.
  ASSERT_EQ(run("CREATE (:N {x: 1})"), "ok");
  // Compared as a whole cell, so the wording and the error prefix are both fixed here.
  const std::vector<std::string> refused{"error: Invalid query: coalesce() expects at least 1 argument"};
  const char* const queries[] = {
      "RETURN coalesce()",
      "RETURN COALESCE() AS c",
      "RETURN 1 + coalesce() AS c",
      "RETURN [x IN [1] | coalesce()] AS l",
      "WITH coalesce() AS x RETURN x",
      "WITH coalesce() AS x RETURN 1 AS one",
      "MATCH (n) WHERE coalesce() IS NULL RETURN n.x",
      "MATCH (n) RETURN n.x ORDER BY coalesce()",
      "MATCH (n) WITH n, coalesce() AS unread RETURN n.x",
      "UNWIND [coalesce()] AS x RETURN x",
      "MATCH (n) WHERE EXISTS { MATCH (n)-->(m) WITH m WHERE coalesce() IS NULL RETURN m } RETURN n.x",
      "CREATE (m:M {v: coalesce()}) RETURN m.v",
      "MATCH (n:N) SET n.y = coalesce() RETURN n.y",
      "MERGE (m:Q {v: coalesce()}) RETURN m.v",
      "RETURN 1 AS v UNION RETURN coalesce() AS v",
  };
  // The 15 queries run under all four combinations of the two switches. The scope objects have
  // names so that they live until the end of the loop body; unnamed temporaries would be gone
  // after their own statement.
  for (const char* write_switch : {"1", "0"}) {
    const zarn_test::EnvScope writes(zarn_test::kSmallWriteSwitch, write_switch);
    for (const char* read_switch : {"1", "0"}) {
      const zarn_test::EnvScope reads(zarn_test::kReadFastPathSwitch, read_switch);
      for (const char* query : queries) {
        EXPECT_EQ(cells(query), refused) << query << " with read fast path " << read_switch
                                         << ", small-write fast path " << write_switch;
      }
    }
  }
  // Shows that the refused CREATE, SET and MERGE added no node and that coalesce() with arguments
  // still works. A leftover node without x would form a second group and add two more cells.
  EXPECT_EQ(cells("MATCH (n) RETURN count(*) AS nodes, coalesce(null, n.x) AS c"),
            (std::vector<std::string>{"int:1", "int:1"}));
}

TEST_F(ScalarFunctions, TimestampIsOneValuePerStatement) {
  // The lower bound tells milliseconds from seconds: a current time in seconds is about a thousand
  // times smaller and would fail.
  EXPECT_EQ(cells("RETURN timestamp() = timestamp() AND timestamp() > 1600000000000 AS v"),
            std::vector<std::string>{"bool:true"});
  // Both functions have to draw on the same clock reading within a statement for this to hold.
  EXPECT_EQ(cells("RETURN timestamp() = datetime().epochMillis AS v"), std::vector<std::string>{"bool:true"});
  ASSERT_EQ(run("CREATE (:C), (:C)"), "ok");
  // Each of the two nodes stores its own timestamp, and DISTINCT folds them to one entry only if
  // they are equal.
  EXPECT_EQ(cells("MATCH (c:C) SET c.t = timestamp() WITH collect(DISTINCT c.t) AS ts RETURN size(ts)"),
            std::vector<std::string>{"int:1"});
}

TEST_F(ScalarFunctions, RandomUuidIsAFreshVersionFourUuid) {
  const std::vector<std::string> got =
      cells("UNWIND [1, 2] AS i WITH randomUUID() AS u RETURN size(u), substring(u, 14, 1), u");
  // Two rows of three cells: 0 to 2 belong to the first UUID, 3 to 5 to the second.
  ASSERT_EQ(got.size(), 6u);
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(got[0], "int:36");
  // substring() counts from 0, and 8 digits, a hyphen, 4 digits and a hyphen come first, so index
  // 14 is the version digit.
  EXPECT_EQ(got[1], "text:4");
  EXPECT_NE(got[2], got[5]);
}

TEST_F(ScalarFunctions, StartAndEndNodesAreNodeValues) {
  ASSERT_EQ(run("CREATE (:S {k: 1})-[:R]->(:E {k: 2})"), "ok");
  // The expected cells come from plain matches of the same nodes, so the test does not depend on
  // how a node value is written out.
  const std::vector<std::string> start = cells("MATCH (a:S) RETURN a");
  const std::vector<std::string> end = cells("MATCH (b:E) RETURN b");
  EXPECT_EQ(cells("MATCH ()-[r:R]->() RETURN startNode(r)"), start);
  EXPECT_EQ(cells("MATCH ()-[r:R]->() RETURN endNode(r)"), end);
  // The write changes the relationship only, so the start node must still look exactly as it did
  // before.
  EXPECT_EQ(cells("MATCH ()-[r:R]->() SET r.seen = true RETURN startNode(r)"), start);
  EXPECT_EQ(cells("MATCH ()-[r:R]->() RETURN startNode(r).k, endNode(r).k"), (std::vector<std::string>{"int:1", "int:2"}));
  // No relationship has the type Nope, so OPTIONAL MATCH binds r to null and endNode() passes the
  // null on.
  EXPECT_EQ(cells("OPTIONAL MATCH ()-[r:Nope]->() RETURN endNode(r)"), std::vector<std::string>{"null"});
}

}  // namespace scalar_functions_test
