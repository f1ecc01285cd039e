// The Cypher text messages quote: written forms come back, and reading the
// text again gives the same tree.

#include "ql/ast/cypher_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ql/analyzer/analyze_text.h"
#include "ql/ast/debug_text.h"

namespace zarn::ql {
namespace {

// Every name the cases use is bound, so analysis accepts them.
constexpr std::string_view kBoundNames =
    "MATCH (n)-[r]->(o) WITH n, r, o, 1 AS a, 2 AS b, 3 AS c, [1, 2] AS l, 'x' AS s, 4 AS `my var` RETURN ";

// The analysed form of the one RETURN item of kBoundNames + item.
Expression returned_written_item(std::string_view item) {
  // The item is pasted in after RETURN, so it may use just the names bound by the prefix. Other
  // names would still be analysed but could add warnings or change what is being tested.
  const auto result = testing::analyze_text(std::string(kBoundNames) + std::string(item));
  EXPECT_TRUE(result.errors.empty()) << item << ": " << (result.errors.empty() ? "" : result.errors.front());
  // The default expression stands in when there is not exactly one statement, so the caller's
  // comparison can report a failure without reading a missing element.
  if (result.statements.size() != 1) return Expression();
  const auto& clauses = std::get<QueryStatement>(result.statements.front()).clauses;
  const Expression& e = std::get<ReturnClause>(clauses.back()).exprs.front();
  const auto* alias = std::get_if<Alias>(&e.node);
  // RETURN may wrap a parenthesised item in an alias with a derived name. Taking the alias off
  // lets an item and its rendered text be compared even when the rendering drops the parentheses.
  // The result is a copy, as e points into the local result.
  return alias != nullptr ? *alias->expr : e;
}

struct WrittenTextCase {
  std::string_view written;
  std::string_view text;
};

// Parentheses stay where grouping needs them: a - (b - c) keeps them, a - b - c has none, and (a +
// b) IS NOT NULL loses them because + binds tighter. Strings come back in single quotes with
// backslash escapes, unlike the doubled quotes of column names.
constexpr WrittenTextCase kWrittenForms[] = {
    {"(a + b) * c", "(a + b) * c"},
    {"a - (b - c)", "a - (b - c)"},
    {"a - b - c", "a - b - c"},
    {"-(a + b)", "-(a + b)"},
    {"a ^ (b ^ c)", "a ^ (b ^ c)"},
    {"NOT (a = b OR b = c)", "NOT (a = b OR b = c)"},
    {"a = b AND NOT b > c XOR a < c", "a = b AND NOT b > c XOR a < c"},
    {"(a = b) = (b = c)", "(a = b) = (b = c)"},
    {"(a + b) IS NOT NULL", "a + b IS NOT NULL"},
    {"s STARTS WITH 'x' OR a IN l", "s STARTS WITH 'x' OR a IN l"},
    {"n.name + n.`odd key`", "n.name + n.`odd key`"},
    {"`my var` + l[0] + l[1..2][..1]", "`my var` + l[0] + l[1..2][..1]"},
    {"n:Person:Admin", "n:Person:Admin"},
    {"{k: a, `b c`: \"it's\\n\"}", "{k: a, `b c`: 'it\\'s\\n'}"},
    {"[x IN l WHERE x > 1 | x * 2.0]", "[x IN l WHERE x > 1 | x * 2.0]"},
    {"all(x IN l WHERE x > 1) AND none(y IN l WHERE y = a)", "all(x IN l WHERE x > 1) AND none(y IN l WHERE y = a)"},
    {"single(x IN l WHERE x > 1)", "single(x IN l WHERE x > 1)"},
    {"CASE a WHEN 1 THEN 'one' ELSE s END", "CASE a WHEN 1 THEN 'one' ELSE s END"},
    {"toUpper(CASE WHEN a > 1 THEN s END)", "toUpper(CASE WHEN a > 1 THEN s END)"},
    {"count(*)", "count(*)"},
    {"count(DISTINCT a)", "count(DISTINCT a)"},
    {"size([p = (n)-[:KNOWS|LIKES*1..2]->(m:Person {age: a}) WHERE m.x > 1 | m.name])",
     "size([p = (n)-[:KNOWS|LIKES*1..2]->(m:Person {age: a}) WHERE m.x > 1 | m.name])"},
    {"size([(n)<--() | 1])", "size([(n)<--() | 1])"},
    {"$param", "$param"},
    {"EXISTS { (n)-[:T]-(m) WHERE m.x = a }", "EXISTS { (n)-[:T]-(m) WHERE m.x = a }"},
    {"EXISTS { MATCH (n)-->(m) WITH m ORDER BY m.x DESC LIMIT 2 RETURN m }",
     "EXISTS { MATCH (n)-->(m) WITH m ORDER BY m.x DESC LIMIT 2 RETURN m }"},
};

TEST(CypherText, ShowsTheWrittenForm) {
  for (const auto& c : kWrittenForms) EXPECT_EQ(cypher_text(returned_written_item(c.written)), c.text) << c.written;
}

// Renders the item, analyses that text behind the same bound names and compares the debug form of
// both trees. This catches a dropped pair of parentheses that changes the grouping.
TEST(CypherText, ReadsBackAsTheSameTree) {
  for (const auto& c : kWrittenForms) {
    const Expression original = returned_written_item(c.written);
    EXPECT_EQ(debug_expression(returned_written_item(cypher_text(original))), debug_expression(original)) << c.written;
  }
}

TEST(CypherText, ExcerptsAreCut) {
  // The name has to be longer than kCypherExcerptBytes for a cut to happen, so raising that limit
  // to 300 or more would leave this test checking nothing of the kind.
  const std::string long_name(300, 'x');
  const std::string text = cypher_excerpt(Expression(VarE{long_name}));
  EXPECT_LE(text.size(), kCypherExcerptBytes);
  // Checks the start alone, which leaves open how the cut end is marked.
  EXPECT_EQ(text.substr(0, 10), std::string(10, 'x'));
}

}  // namespace
}  // namespace zarn::ql
