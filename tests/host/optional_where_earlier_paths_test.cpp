// The WHERE of an OPTIONAL MATCH reads a path an earlier MATCH or OPTIONAL
// MATCH named (the path itself, its nodes, relationships and length; fixed
// or variable length; bound in the same block or handed on by WITH *): a row whose
// condition fails keeps the optional variables null. Both read routes,
// reads and writes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

// Builds small graphs of a few nodes in a row and runs Cypher statements over them through one
// shared helper, passing a setup statement and a list of cases. A case pairs a query with its
// expected rows; writing cases add a follow-up query and its rows, which check what the write left
// in the graph. Expected rows are listed in sorted order, not the order the query yields them. The
// walks mostly produce several rows with different path lengths, so a condition holds on one row
// and fails on another.
constexpr const char* kChainOfThree = "CREATE (:A {k: 1})-[:R]->(:B {k: 2})-[:R]->(:C {k: 3})";

// The `*1..2` walk gives two rows, b.k = 2 with a path of length 1 and b.k = 3 with length 2. Node
// 3 has no outgoing relationship, so its c is null whatever the condition says, and the row for
// node 2 shows the effect of the WHERE. With `size(relationships(p)) = 2`, node 2 fails the
// condition and node 3 passes it but finds no match, so both rows end in null.
TEST(OptionalWhereEarlierPaths, ReadsThePathOfTheMatchBefore) {
  expect_cases_on_both_routes(
      kChainOfThree,
      {
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE size(nodes(p)) > 1 RETURN c.k", {"[3]"}},
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE size(nodes(p)) > 2 RETURN c.k", {"[null]"}},
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE p IS NOT NULL RETURN c.k", {"[3]"}},
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE last(nodes(p)).k = 2 RETURN c.k", {"[3]"}},
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE relationships(p)[0] IS NULL RETURN c.k",
           {"[null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE size(nodes(p)) = 2 RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE size(relationships(p)) = 2 "
           "RETURN b.k, c.k",
           {"[2,null]", "[3,null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE nodes(p)[1].k = 2 RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE length(p) = 1 RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) WITH * OPTIONAL MATCH (b)-->(c) WHERE length(p) > 0 RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) WITH * OPTIONAL MATCH (b)-->(c) WHERE size(nodes(p)) > 2 "
           "RETURN b.k, c.k",
           {"[2,null]", "[3,null]"}},
          {"MATCH p = (a:A)-->(b) WITH * OPTIONAL MATCH (b)-->(c) WHERE p IS NULL RETURN c.k", {"[null]"}},
          // Each group reads the path of the rows as the group before left them.
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE length(p) = 1 "
           "OPTIONAL MATCH (a)-->(d) WHERE size(nodes(p)) = 3 RETURN b.k, c.k, d.k",
           {"[2,3,null]", "[3,null,2]"}},
      });
}

// Here the path may itself be null. Starting from the `:C` node, `(x)-->(y)` finds nothing, so p
// is null, `p IS NULL` holds and the last group still binds z.k = 2. Starting from `:B`, p runs
// from node 2 to node 3 and z is node 1.
TEST(OptionalWhereEarlierPaths, ReadsThePathOfAnEarlierOptionalMatch) {
  expect_cases_on_both_routes(
      kChainOfThree,
      {
          {"OPTIONAL MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE p IS NOT NULL RETURN c.k", {"[3]"}},
          {"OPTIONAL MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE p IS NULL RETURN c.k", {"[null]"}},
          {"MATCH (a:A) OPTIONAL MATCH p = (a)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE length(p) = 1 "
           "RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}},
          // The earlier group did not match: its path is null.
          {"MATCH (x:C) OPTIONAL MATCH p = (x)-->(y) OPTIONAL MATCH (x)<--(z) WHERE p IS NULL RETURN y, z.k",
           {"[null,2]"}},
          {"MATCH (x:B) OPTIONAL MATCH p = (x)-->(y) OPTIONAL MATCH (x)<--(z) WHERE nodes(p)[0] = x "
           "RETURN y.k, z.k",
           {"[3,1]"}},
          {"MATCH (x:B) OPTIONAL MATCH p = (x)-->(y) OPTIONAL MATCH (x)<--(z) WHERE size(nodes(p)) = 2 "
           "SET z.seen = true RETURN z.k",
           {"[1]"}, "MATCH (n) WHERE n.seen RETURN n.k", {"[1]"}},
      });
}

// A row whose optional part failed still reaches the write. Setting `b.next` from a null c stores
// no value, so the follow-up finds just node 2, while CREATE runs for both rows of the last case
// and makes two `:Log` nodes. That count leaves no room for the `:Log` of the case before it, so
// the cases rely on each starting from the setup graph alone.
TEST(OptionalWhereEarlierPaths, ReadsThePathBeforeWrites) {
  expect_cases_on_both_routes(
      kChainOfThree,
      {
          {"MATCH p = (a:A)-[*1..2]->(b) OPTIONAL MATCH (b)-->(c) WHERE size(nodes(p)) = 2 SET b.next = c.k "
           "RETURN b.k, c.k",
           {"[2,3]", "[3,null]"}, "MATCH (b) WHERE b.next IS NOT NULL RETURN b.k, b.next", {"[2,3]"}},
          {"MATCH p = (a:A)-->(b) OPTIONAL MATCH (b)-->(c) WHERE size(relationships(p)) = 1 CREATE (:Log {k: c.k}) "
           "RETURN c.k",
           {"[3]"}, "MATCH (l:Log) RETURN l.k", {"[3]"}},
          {"MATCH p = (a:A)-[*1..2]->(b) WITH * OPTIONAL MATCH (b)-->(c) WHERE length(p) > 1 CREATE (:Log) "
           "RETURN b.k, c.k",
           {"[2,null]", "[3,null]"}, "MATCH (l:Log) RETURN count(l)", {"[2]"}},
      });
}

// The same for the relationship list of a variable-length relationship an
// earlier MATCH or OPTIONAL MATCH of the block bound.
TEST(OptionalWhereEarlierPaths, ReadsTheRelationshipListOfTheMatchBefore) {
  // Two `:A` nodes followed by a `:C`, so the label on b ends the walk before node 3.
  constexpr const char* kWeightedChain = "CREATE (:A {k: 1})-[:R {w: 5}]->(:A {k: 2})-[:R {w: 6}]->(:C {k: 3})";
  // Yields three rows as (a.k, b.k, r): (1, 1, empty), (1, 2, the relationship with w 5) and (2,
  // 2, empty). A walk of zero hops binds r to an empty list, not null, which is why `r IS NULL`
  // below matches no row. The trailing space separates this text from the clause appended to it.
  constexpr const char* kWalk = "MATCH (a)-[r:R*0..1]->(b:A) ";
  // On an empty list `r[0].w` is null, so the comparison with 5 is not true and the row keeps a
  // null c instead of raising. The case matching `(c)<-[:R]-(d)` shares no variable with the walk,
  // so its two matches pair with all three rows and give six.
  expect_cases_on_both_routes(
      kWeightedChain,
      {
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE size(r) > 0 RETURN a.k, b.k, c.k",
           {"[1,1,null]", "[1,2,3]", "[2,2,null]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE r[0].w = 5 RETURN a.k, b.k, c.k",
           {"[1,1,null]", "[1,2,3]", "[2,2,null]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE [y IN r | y.w] = [] RETURN a.k, b.k, c.k",
           {"[1,1,2]", "[1,2,null]", "[2,2,3]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (c)<-[:R]-(d) WHERE NOT ([y IN r | y.w] IS NULL) RETURN b.k, c.k",
           {"[1,2]", "[1,3]", "[2,2]", "[2,2]", "[2,3]", "[2,3]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE r IS NULL RETURN a.k, b.k, c.k",
           {"[1,1,null]", "[1,2,null]", "[2,2,null]"}},
          {"OPTIONAL MATCH (a)-[r:R*0..1]->(b:A) OPTIONAL MATCH (b)-->(c) WHERE size(r) = 1 RETURN a.k, b.k, c.k",
           {"[1,1,null]", "[1,2,3]", "[2,2,null]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE size(r) > 0 OPTIONAL MATCH (b)<--(d) "
                                "WHERE r = [] RETURN a.k, b.k, c.k, d.k",
           {"[1,1,null,null]", "[1,2,3,null]", "[2,2,null,1]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE size(r) > 0 SET c.seen = true RETURN a.k, b.k, c.k",
           {"[1,1,null]", "[1,2,3]", "[2,2,null]"}, "MATCH (n) WHERE n.seen RETURN n.k", {"[3]"}},
          {std::string(kWalk) + "OPTIONAL MATCH (b)-->(c) WHERE r[0].w = 5 CREATE (:Log {k: c.k}) RETURN b.k",
           {"[1]", "[2]", "[2]"}, "MATCH (l:Log) RETURN l.k", {"[3]", "[null]", "[null]"}},
      });
}

// An UNWIND list reads the relationship list of the MATCH before as a WITH
// between them would pass it on.
TEST(OptionalWhereEarlierPaths, AnUnwindListReadsTheRelationshipListOfTheMatchBefore) {
  constexpr const char* kWeightedChain = "CREATE (:A {k: 1})-[:R {w: 5}]->(:A {k: 2})-[:R {w: 6}]->(:C {k: 3})";
  // Gives b.k = 2 with one relationship (w 5) and b.k = 3 with two (w 5 and 6), so unwinding r
  // makes three rows.
  constexpr const char* kWalk = "MATCH (a {k: 1})-[r:R*1..2]->(b) ";
  // For b.k = 3 the computed list is [6, 2], the last weight and then the size. An unwound x is a
  // bound relationship, so `(s)-[x]->(t)` finds only its own two ends. The SET reaches the
  // relationship with w 5 from two rows, yet the follow-up lists it once.
  expect_cases_on_both_routes(
      kWeightedChain,
      {
          {std::string(kWalk) + "UNWIND r AS x RETURN b.k, x.w", {"[2,5]", "[3,5]", "[3,6]"}},
          {std::string(kWalk) + "UNWIND [last([y IN r | y.w]), size(r)] AS x RETURN b.k, x",
           {"[2,1]", "[2,5]", "[3,2]", "[3,6]"}},
          {std::string(kWalk) + "UNWIND r AS x MATCH (s)-[x]->(t) RETURN b.k, s.k, t.k",
           {"[2,1,2]", "[3,1,2]", "[3,2,3]"}},
          {std::string(kWalk) + "UNWIND r AS x SET x.seen = true RETURN b.k",
           {"[2]", "[3]", "[3]"}, "MATCH ()-[x {seen: true}]->() RETURN x.w", {"[5]", "[6]"}},
      });
}

}  // namespace
}  // namespace zarn_test
