// A path inside a larger expression of an UNWIND list is read as the path,
// whatever the function it reaches; a path, held in a value or not, is no
// list, so the list functions and indexing refuse it (size() of a path
// variable already while planning); and a
// WITH condition that reads no variable is tested only on rows that reach
// it. Both read routes.
#include <gtest/gtest.h>

#include "fresh_route_cases.h"

namespace zarn_test {
namespace {

TEST(PathsAsOperands, APathInsideAnUnwoundExpressionIsReadAsThePath) {
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"MATCH p = (:A {k: 1})-[*1..2]->() UNWIND [length(p) - 1] AS x RETURN x", {"[0]", "[1]"}},
          {"MATCH p = (:A {k: 1})-[*1..2]->() UNWIND [{a: length(p) + 1, b: 1}] AS m RETURN m.a", {"[2]", "[3]"}},
          {"MATCH p = (:A {k: 4})-->() UNWIND [{a: length(p) - 1}, {a: 2}] AS m RETURN m.a", {"[0]", "[2]"}},
          {"MATCH p = (:A {k: 1})-[*2]->() UNWIND [[size(nodes(p)) * 10, size(relationships(p)) - length(p)]] AS x "
           "RETURN x",
           {"[[30,0]]"}},
          {"MATCH p = (:A {k: 1})-[:E]->()-[*1]->() UNWIND [size(relationships([y IN [p] | y][0])) - length(p)] AS x "
           "RETURN x",
           {"[0]"}},
      });
}

TEST(PathsAsOperands, ListFunctionsAndIndexingRefuseAPath) {
  const std::string size = "error: TypeError: size() argument must be a list or a string";
  const std::string size_of_path =
      "error: Invalid query: InvalidArgumentType: size() of the path 'p'; length() gives its length";
  const std::string head = "error: TypeError: head() argument must be a list";
  const std::string last = "error: TypeError: last() argument must be a list";
  const std::string reverse = "error: TypeError: reverse() argument must be a list or a string";
  const std::string slice = "error: TypeError: tail() or slice argument must be a list";
  const std::string index = "error: TypeError: an indexed value must be a list";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          // size() of a path variable is refused while planning, rows or none.
          {"MATCH p = (:A {k: 4})-->() RETURN size(p)", {size_of_path}},
          {"MATCH p = (:A {k: 1})-[*]->() RETURN size(p)", {size_of_path}},
          {"MATCH p = (:Z)-->() RETURN size(p)", {size_of_path}},
          {"MATCH p = (:A {k: 4})-->() WITH p RETURN size(p)", {size_of_path}},
          {"MATCH p = (:A {k: 4})-->() RETURN head(p)", {head}},
          {"MATCH p = (:A {k: 4})-->() RETURN last(p)", {last}},
          {"MATCH p = (:A {k: 4})-->() RETURN reverse(p)", {reverse}},
          {"MATCH p = (:A {k: 4})-->() RETURN tail(p)", {slice}},
          {"MATCH p = (:A {k: 4})-->() RETURN p[0]", {index}},
          {"MATCH p = (:A {k: 4})-->() RETURN p[0..1]", {slice}},
          // A path held in a list or a map is the same path.
          {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN size(q)", {size}},
          {"MATCH p = (:A {k: 4})-->() WITH {k: p} AS m RETURN head(m.k)", {head}},
          {"MATCH p = (:A {k: 1})-[*]->() WITH collect(p) AS ps UNWIND ps AS q RETURN reverse(q)", {reverse}},
          {"MATCH p = (:A {k: 4})-->() WITH [p][0] AS q RETURN q[1]", {index}},
          // Lists of entities and lists of paths stay lists.
          {"MATCH p = (a:A {k: 4})-[r]->(b) RETURN size([a, r, b]), size([p]), size(nodes(p)), head([p]) = p",
           {"[3,1,2,true]"}},
      });
}

TEST(PathsAsOperands, AConditionReadingNoVariableWaitsForARow) {
  const std::string length = "error: TypeError: InvalidArgumentType: length() expects a path or a string";
  expect_cases_on_both_routes(
      kTwoChains,
      {
          {"UNWIND [] AS x WITH x WHERE length([1]) = 1 RETURN x", {}},
          {"UNWIND [] AS x WITH x, 1 AS y WHERE length([1]) = 1 RETURN x", {}},
          {"UNWIND [] AS x WITH x LIMIT 2 WHERE length([1]) = 1 RETURN x", {}},
          {"UNWIND [1] AS x WITH x WHERE length([1]) = 1 RETURN x", {length}},
          {"UNWIND [null] AS x WITH x WHERE 1 = 1 RETURN x", {"[null]"}},
      });
}

}  // namespace
}  // namespace zarn_test
