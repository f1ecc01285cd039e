// Query and clause analysis through the parser: clause lists, scopes,
// patterns, procedure calls, projections, updating clauses and UNION.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ql/analyzer/analyze_text.h"
#include "ql/ast/debug_text.h"

namespace zarn::ql {
namespace {

using testing::analyze_text;

// Returns the debug text of the clauses in the single query that text holds, in query order.
// Failures are reported with EXPECT, so the helper carries on and still returns a vector; most
// callers index straight into it, so the text they pass must analyse without errors.
std::vector<std::string> clause_texts(std::string_view text) {
  const auto result = analyze_text(text);
  EXPECT_TRUE(result.parsed) << text;
  EXPECT_TRUE(result.errors.empty()) << text << ": " << (result.errors.empty() ? "" : result.errors.front());
  std::vector<std::string> out;
  // Several statements, or none, give an empty vector. A lone UNION would pass this check and then
  // make std::get throw, since it is held as a UnionStatement.
  if (result.statements.size() != 1) return out;
  for (const Clause& c : std::get<QueryStatement>(result.statements.front()).clauses) out.push_back(debug_clause(c));
  return out;
}

// One input with its complete expected message list. The vector is compared as a whole, so order,
// count and wording matter. The shadowing test below puts expected warnings in errors.
struct QueryMessageCase {
  std::string_view text;
  std::vector<std::string> errors;
};

// Checks that these texts parse and are then refused during analysis with exactly the listed
// messages. Analysis goes on past the first error: a reversed range followed by a repeated map key
// gives both messages in source order, and the errors of two statements separated by a semicolon
// end up in one list.
TEST(QueryAnalysis, ScopeAndClauseErrors) {
  // Shared by two cases: *5..2 alone, where 2 is less than 5, and the same range followed by a
  // duplicate key.
  const std::string range = "Invalid range: the end of the range is less than the start of the range";
  // How often a message appears is part of the contract. Three columns named 'a' give one
  // ColumnNameConflict, while n.x and keys(n) after DELETE n give one DeletedEntityAccess for each
  // use. The bound 9223372036854775808 is i64::MAX + 1, the smallest integer that overflows.
  const QueryMessageCase cases[] = {
      {"MATCH (a)-[*5..2]->(b) RETURN a", {range}},
      {"MATCH (a)-[*9223372036854775808]->(b) RETURN a", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"MATCH (a)-[*2..9223372036854775808]->(b) RETURN a", {"IntegerOverflow: Integer is larger than i64::MAX"}},
      {"MATCH (a)-[*5..2]->(b {x: 1, x: 2}) RETURN a", {range, "Duplicate map key"}},
      {"MATCH (a)<-[r]->(b) RETURN a", {"Invalid relationship direction"}},
      {"MATCH (a) WHERE EXISTS { MATCH (a)-->(b) CREATE (c) } RETURN a", {"Invalid clause composition"}},
      {"MATCH (a) WHERE EXISTS { MATCH (b) RETURN b UNION MATCH (c) RETURN c } RETURN a", {"Not supported yet"}},
      {"CALL db.index.vector.queryNodes('idx', 10)", {"Not supported yet"}},
      {"CALL DB.INDEX.VECTOR.queryNodes('idx', 10, [1.0])", {"Not supported yet"}},
      {"CALL db.index.fulltext.queryRelationships('idx', 'q') YIELD node", {"Not supported yet"}},
      {"CALL db.index.fulltext.queryNodes('idx', 'q', {limit: 5, limit: 6})", {"Duplicate map key", "Not supported yet"}},
      {"CALL db.index.fulltext.queryNodes('idx', 'q', {top: 5})", {"Not supported yet"}},
      {"CALL db.index.fulltext.queryNodes('idx', 'q', $options)", {"Not supported yet"}},
      {"RETURN 1 UNION RETURN 1 / 0", {"Integer division by zero"}},
      {"RETURN 1 / 0; RETURN {a: 1, a: 2}", {"Integer division by zero", "Duplicate map key"}},
      {"WITH 123.4 AS n MATCH (n) RETURN n", {"VariableTypeConflict: variable 'n' is a float, not a node"}},
      {"MATCH (n) WITH [n] AS ns MATCH (ns)-->(m) RETURN m", {"VariableTypeConflict: variable 'ns' is a list, not a node"}},
      {"WITH {x: 1} AS n, 1 AS k WITH * MATCH (a)-->(n) RETURN a",
       {"VariableTypeConflict: variable 'n' is a map, not a node"}},
      {"WITH 'x' AS s RETURN s.k",
       {"TypeError: InvalidArgumentType: property access expects a node, relationship, map, or null, got a string"}},
      {"WITH false AS b RETURN [b.k]",
       {"TypeError: InvalidArgumentType: property access expects a node, relationship, map, or null, got a boolean"}},
      {"WITH 1 AS r MATCH ()-[r]->() RETURN r", {"VariableTypeConflict: variable 'r' is an integer, not a relationship"}},
      {"MATCH p = ()-->() MATCH (p) RETURN p", {"VariableTypeConflict: variable 'p' is a path, not a node"}},
      {"UNWIND [1, 2] AS x UNWIND [3] AS x RETURN x", {"VariableAlreadyBound: variable 'x' is already bound"}},
      {"MATCH (n) MATCH p = (n)-->(), p = ()-->(n) RETURN p", {"VariableAlreadyBound: variable 'p' is already bound"}},
      {"MATCH (node) CALL db.index.vector.queryNodes('i', 1, [1.0]) YIELD node RETURN node",
       {"VariableAlreadyBound: variable 'node' is already bound"}},
      {"RETURN 1 AS a, 2 AS b, 3 AS a, 4 AS a", {"ColumnNameConflict: more than one column is named 'a'"}},
      {"MERGE (a)-[:A|B]->(b)", {"NoSingleRelationshipType: a relationship in MERGE needs exactly one type"}},
      {"CREATE (a)-[r]->(b), (a)-[:A]->(b)",
       {"NoSingleRelationshipType: a relationship in CREATE needs exactly one type"}},
      {"MATCH (n) DELETE n RETURN n.x, keys(n)",
       {"DeletedEntityAccess: variable 'n' refers to an entity deleted earlier in the query",
        "DeletedEntityAccess: variable 'n' refers to an entity deleted earlier in the query"}},
      {"UNWIND [1] AS x RETURN collect(x) AS l ORDER BY [y IN [1] | count(y)]",
       {"InvalidAggregation: aggregate function count() is not allowed in a list comprehension"}},
      {"MATCH (n) WITH n.k AS k, count(*) AS c ORDER BY n.a + n.b RETURN k",
       {"UndefinedVariable: the ORDER BY of an aggregating WITH can only use its columns, and 'n' is not one of them"}},
  };
  for (const auto& c : cases) {
    const auto result = analyze_text(c.text);
    // A text that does not parse ends the test here, whereas a wrong message list below is
    // recorded and the loop moves on to the next case.
    ASSERT_TRUE(result.parsed) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
}

// Only values analysis knows for certain are refused: unknown values,
// null, and names a WITH no longer passes on may still be anything.
TEST(QueryAnalysis, UnknownValuesAndDroppedNamesAreNoTypeErrors) {
  // In "WITH 1 AS x WITH {a: x} AS x RETURN x.a" the second WITH replaces the integer x with a
  // map, so x.a is accepted; the ORDER BY variant shows that sorting already sees the new x. In
  // "WITH 1 AS n WITH 2 AS m MATCH (n)" the integer n is gone after the second WITH, so MATCH may
  // bind a fresh node n.
  const std::string_view texts[] = {
      "WITH $p AS n MATCH (n) RETURN n.x",
      "WITH null AS n MATCH (n) RETURN n",
      "UNWIND [1] AS n MATCH (n) RETURN n",
      "WITH 1 AS n WITH 2 AS m MATCH (n) RETURN n, m",
      "WITH 1 AS x WITH {a: x} AS x RETURN x.a",
      "WITH 1 AS x WITH {a: x} AS x ORDER BY x.a RETURN x",
      "WITH [1] AS x UNWIND x AS y WITH y.k AS x RETURN x.a",
      "MATCH (n) WITH n AS m MATCH (m)-->(k) RETURN k.x",
      "WITH {a: 1} AS m RETURN m.a",
  };
  for (std::string_view text : texts) {
    const auto result = analyze_text(text);
    ASSERT_TRUE(result.parsed) << text;
    // GoogleTest evaluates the streamed message only when the expectation fails, which means at
    // least one error exists, so front() is not reached on an empty vector.
    EXPECT_TRUE(result.errors.empty()) << text << ": " << result.errors.front();
  }
}

// Checks that rebinding or reading an unknown name leaves the error list empty and shows up in
// warnings instead. Unlike the VariableAlreadyBound cases above, MATCH may name a node that is
// already bound.
TEST(QueryAnalysis, ShadowingAndUnknownNamesAreOnlyWarnings) {
  // An empty list means that no warning is expected either. UNWIND x AS x stays silent although x
  // is unbound, and SET m = {a: 1} does too, while SET m.x = 1 warns because it reads m. The CALL
  // case has no YIELD, yet node counts as bound afterwards, so the following MATCH (node) warns.
  const QueryMessageCase cases[] = {
      {"MATCH (a) MATCH (a)-->(b) RETURN b", {"Illegally shadowing variable 'a'"}},
      {"MATCH (a)-[r]->(b) RETURN q", {"No such variable: 'q'"}},
      {"MATCH p = (a)-[r]->(b) RETURN p, r", {}},
      {"UNWIND x AS x RETURN x", {}},
      {"MATCH (n) WITH n.x AS n RETURN n", {"Illegally shadowing variable 'n'"}},
      {"MATCH (n) RETURN n.x AS k ORDER BY k", {}},
      {"SET m = {a: 1}", {}},
      {"SET m.x = 1", {"No such variable: 'm'"}},
      {"CALL db.index.vector.queryNodes('i', 1, [1.0]) MATCH (node) RETURN node", {"Illegally shadowing variable 'node'"}},
  };
  for (const auto& c : cases) {
    const auto result = analyze_text(c.text);
    ASSERT_TRUE(result.parsed) << c.text;
    EXPECT_TRUE(result.errors.empty()) << c.text << ": " << result.errors.front();
    // The errors field holds warnings in this test.
    EXPECT_EQ(result.warnings, c.errors) << c.text;
  }
}

TEST(QueryAnalysis, NamesStartingWithTwoUnderscoresAreReserved) {
  // Builds the expected list of exactly one message, so an extra error in a case makes it fail.
  // The name is quoted with its underscores: "__n" ends the message as '__n'.
  const auto reserved = [](std::string name) {
    return std::vector<std::string>{"Variable names starting with '__' are reserved: '" + name + "'"};
  };
  // The cases go through the places that introduce a name: patterns, path variables, aliases,
  // UNWIND, comprehensions, quantifiers, EXISTS and YIELD. The CREATE case gives its relationship
  // the type T because an untyped one would add a NoSingleRelationshipType error to the list.
  const QueryMessageCase cases[] = {
      {"MATCH (__n) RETURN 1", reserved("__n")},
      {"MATCH (a)-[__r]->(b) RETURN a", reserved("__r")},
      {"MATCH __p = (a) RETURN a", reserved("__p")},
      {"CREATE (a)-[__r:T]->(b)", reserved("__r")},
      {"MERGE (__m:L)", reserved("__m")},
      {"WITH 1 AS __x RETURN 1", reserved("__x")},
      {"RETURN 1 AS __anon_n0", reserved("__anon_n0")},
      {"UNWIND [1] AS __u RETURN 1", reserved("__u")},
      {"RETURN [__i IN [1] | 1] AS l", reserved("__i")},
      {"RETURN all(__i IN [1] WHERE true) AS q", reserved("__i")},
      {"MATCH (a) RETURN [__q = (a)-->() | 1] AS l", reserved("__q")},
      {"MATCH (a) WHERE EXISTS { (a)-->(__b) } RETURN a", reserved("__b")},
      {"CALL db.index.vector.queryNodes('i', 1, [1.0]) YIELD node AS __hit RETURN 1", reserved("__hit")},
  };
  for (const auto& c : cases) {
    const auto result = analyze_text(c.text);
    ASSERT_TRUE(result.parsed) << c.text;
    EXPECT_EQ(result.errors, c.errors) << c.text;
  }
  // One underscore, an inner "__" and references are the user's.
  for (std::string_view text : {"MATCH (_n) RETURN _n", "UNWIND [1] AS a__b RETURN a__b", "RETURN __x"}) {
    // Looks at errors alone. RETURN __x reads an unbound name, which may still produce a "No such
    // variable" warning, but the reserved prefix is refused only where a name is introduced.
    EXPECT_TRUE(analyze_text(text).errors.empty()) << text;
  }
}

// Checks when RETURN gives an item a derived name. Parentheses in the written text are what
// trigger it, and analysis expresses the name by wrapping the item in an Alias.
TEST(QueryAnalysis, ReturnNamesParenthesisedItems) {
  const auto clauses = clause_texts("WITH 1 AS a, 2 AS b RETURN (a + b)");
  ASSERT_EQ(clauses.size(), 2U);
  // The derived name "(a+b)" has no spaces around the plus, whatever the query had. The first raw
  // string needs the delimiter x because the expected text contains a closing parenthesis followed
  // by a quote, which would end a plain R"(...)" early.
  EXPECT_EQ(clauses[1],
            R"x(Return { exprs: [AliasE(Alias(ArithmeticE(Plus(VarE("a"), VarE("b"))), "(a+b)"))], distinct: false, )x"
            R"(order_by: [], skip: None, limit: None })");
  // The first 35 characters are enough to show that the unparenthesised sum sits directly in exprs
  // with no AliasE around it.
  EXPECT_EQ(clause_texts("WITH 1 AS a, 2 AS b RETURN a + b")[1].substr(0, 35), "Return { exprs: [ArithmeticE(Plus(V");
  // WITH never derives a name: the bare (a) stays as it is.
  EXPECT_EQ(clause_texts("WITH 1 AS a WITH (a + 1) AS c, (a) RETURN c")[1],
            R"(With { exprs: [AliasE(Alias(ArithmeticE(Plus(VarE("a"), ValueE(IntV(1)))), "c")), VarE("a")], )"
            R"(distinct: false, where_: None, order_by: [], skip: None, limit: None })");
  // The star is kept as a variable named "*" in front of the explicit items and is not expanded to
  // n at this stage. The 62 characters compared reach just into the property access under the
  // alias.
  EXPECT_EQ(clause_texts("MATCH (n) RETURN *, n.x AS y")[1].substr(0, 62),
            R"(Return { exprs: [VarE("*"), AliasE(Alias(GeneralOpE(PropertyAc)");
}

TEST(QueryAnalysis, RangesAndDirections) {
  // Puts the pattern between (a) and (b) and cuts the relationship's part out of the MATCH debug
  // text. When there are no clauses it returns an empty string, which makes the checks below fail
  // instead of reading clauses[0].
  const auto rel = [](std::string_view pattern) {
    const auto clauses = clause_texts("MATCH (a)" + std::string(pattern) + "(b) RETURN a");
    if (clauses.empty()) return std::string();
    const std::string& m = clauses[0];
    const auto start = m.find("RelationPattern");
    // The end is the brace right before the second node, and the + 1 keeps that brace. Searching
    // for the longer "}, NodePattern" matters because a range prints braces of its own, which a
    // search for "}" alone would hit first.
    return m.substr(start, m.find("}, NodePattern", start) - start + 1);
  };
  // A bare star means one or more hops: start is filled in as 1 and end stays Unbound.
  EXPECT_EQ(rel("-[*]->"), "RelationPattern { direction: RightD, var: None, type_: [], range: Some(Range { start: "
                           "Bound(ValueE(IntV(1))), end: Unbound }), properties: [] }");
  // A single number sets both bounds, so *2 is exactly two hops, while *2.. below leaves the end
  // open.
  EXPECT_NE(rel("-[*2]->").find("start: Bound(ValueE(IntV(2))), end: Bound(ValueE(IntV(2)))"), std::string::npos);
  EXPECT_NE(rel("-[*2..]->").find("start: Bound(ValueE(IntV(2))), end: Unbound"), std::string::npos);
  // A missing start becomes 1, as with the bare star, so *..3 covers one to three hops.
  EXPECT_NE(rel("-[*..3]->").find("start: Bound(ValueE(IntV(1))), end: Bound(ValueE(IntV(3)))"), std::string::npos);
  EXPECT_NE(rel("-[*2..5]->").find("start: Bound(ValueE(IntV(2))), end: Bound(ValueE(IntV(5)))"), std::string::npos);
  // This is i64::MAX, the largest bound accepted. One more is an IntegerOverflow case in
  // ScopeAndClauseErrors.
  EXPECT_NE(rel("-[*9223372036854775807]->").find("IntV(9223372036854775807)"), std::string::npos);
  // Arrows on both ends mean either direction when there are no brackets, but the bracketed
  // <-[r]-> is refused as an invalid direction in ScopeAndClauseErrors.
  EXPECT_EQ(rel("<-->"), "RelationPattern { direction: AnyD, var: None, type_: [], range: None, properties: [] }");
  EXPECT_EQ(rel("<-[:T]-"), R"(RelationPattern { direction: LeftD, var: None, type_: ["T"], range: None, properties: [] })");
  // A parameter standing for the whole property map is stored as one entry under a special key,
  // next to where ordinary keys would go. In a raw string \0 is a backslash and a zero, so the
  // test expects the debug text to print the key's first character in that escaped form.
  EXPECT_NE(clause_texts("MATCH (n $p) RETURN n")[0].find(R"(properties: [("\0zarn_parameter_properties", ParameterE("p"))])"),
            std::string::npos);
}

// Checks that a supported CALL becomes a search clause and that a query ending in one gets a
// RETURN of the yielded variables appended, which is why one written clause gives two.
TEST(QueryAnalysis, ProcedureCalls) {
  // Without YIELD the variables take the default names node and score, and the appended RETURN
  // lists them in that order.
  EXPECT_EQ(clause_texts("CALL db.index.vector.queryNodes('idx', 10, [1.0])"),
            (std::vector<std::string>{
                R"(VectorQueryNodes { target: Node, index_name: ValueE(StringV("idx")), k: ValueE(IntV(10)), )"
                R"(query: ValueE(FloatListV([1.0])), node_var: "node", score_var: "score", where_: None })",
                R"(Return { exprs: [VarE("node"), VarE("score")], distinct: false, order_by: [], skip: None, limit: None })"}));
  // The YIELD aliases replace the default names, and its WHERE goes inside the search clause
  // instead of becoming a clause of its own. The variable is kept in node_var even though the
  // target is Relationship, and limit is taken out of the options map.
  const auto fulltext = clause_texts(
      "CALL db.index.fulltext.queryRelationships('idx', 'q', {limit: 5}) YIELD relationship AS n, score AS s "
      "WHERE s > 0.5");
  ASSERT_EQ(fulltext.size(), 2U);
  EXPECT_EQ(fulltext[0],
            R"(FulltextQueryNodes { target: Relationship, index_name: ValueE(StringV("idx")), query: ValueE(StringV("q")), )"
            R"(limit: Some(ValueE(IntV(5))), node_var: "n", score_var: "s", where_: Some(Where(ComparisonOpE(GreaterThan()"
            R"(VarE("s"), ValueE(FloatV(0.5)))))) })");
  EXPECT_EQ(fulltext[1].substr(0, 40), R"(Return { exprs: [VarE("n"), VarE("s")], )");
}

TEST(QueryAnalysis, UpdatingClauses) {
  // REMOVE of a property has no clause type of its own: it becomes a Set that assigns null.
  EXPECT_EQ(clause_texts("MATCH (n) REMOVE n.age")[1],
            R"(Set([GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("age")))), ValueE(NullV)))]))");
  // The two ON MATCH parts are joined in written order, x = 1 before z = 3, although ON CREATE
  // stands between them. Each kind has its own list, so y lands in on_create_set alone.
  const auto merge = clause_texts("MERGE (n:A) ON MATCH SET n.x = 1 ON CREATE SET n.y = 2 ON MATCH SET n.z = 3")[0];
  EXPECT_NE(merge.find(R"(on_create_set: [GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("y")))))"),
            std::string::npos);
  EXPECT_NE(merge.find(R"(on_match_set: [GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("x")))), )"
                       R"(ValueE(IntV(1)))), GeneralOpE(Assign(GeneralOpE(PropertyAccess(VarE("n"), ValueE(StringV("z")))))"),
            std::string::npos);
  EXPECT_EQ(clause_texts("MATCH (n), (m) DETACH DELETE n, m")[1], R"(DetachDelete([VarE("n"), VarE("m")]))");
  // SET n:A:B is one AddLabels with both labels, and += becomes PlusAssign, so it stays distinct
  // from a plain assignment.
  EXPECT_EQ(clause_texts("MATCH (n) SET n:A:B, n += {a: 1}")[1],
            R"(Set([GeneralOpE(AddLabels(VarE("n"), ["A", "B"])), GeneralOpE(PlusAssign(VarE("n"), MapE([("a", ValueE(IntV(1)))])))]))");
}

// Checks how statements and UNION branches are split: the semicolon gives two statements, and
// UNION ALL stays inside the first of them.
TEST(QueryAnalysis, UnionPartsAndStatements) {
  const auto result = analyze_text("RETURN 1 AS x UNION ALL RETURN 2 AS x; MATCH (n) RETURN n");
  ASSERT_EQ(result.statements.size(), 2U);
  const auto& u = std::get<UnionStatement>(result.statements[0]);
  // The first branch is held in first, and parts holds the branches after a UNION keyword, each
  // with its own all flag. Two branches therefore give one part.
  ASSERT_EQ(u.parts.size(), 1U);
  EXPECT_TRUE(u.parts[0].all);
  EXPECT_EQ(u.first.size(), 1U);
  EXPECT_EQ(std::get<QueryStatement>(result.statements[1]).clauses.size(), 2U);
}

TEST(QueryAnalysis, PragmaAndExplainItems) {
  // Spans in a parsed item are token indices, and this table turns them into source positions.
  // With three entries, the valid tokens are 0 to 2.
  const SourceSpanLut spans({SourceSpan{0, 6}, SourceSpan{7, 12}, SourceSpan{13, 33}});
  ParsedPragma pragma{"user_version", {"user_version"}, {1, 2}, ParsePragmaValue{}};
  pragma.value->kind = ParsePragmaValue::Kind::Integer;
  // This is 2^64 - 1, which fits the unsigned parse value but not the signed 64-bit integer a
  // statement holds.
  pragma.value->integer = 18446744073709551615ULL;
  pragma.value->span = {2, 3};
  const auto huge = analyze_pragma_item(pragma, spans);
  const auto& failed = std::get<AnalysisFailure>(huge);
  ASSERT_EQ(failed.errors.size(), 1U);
  const auto& record = std::get<MessageRecord>(failed.errors[0]);
  EXPECT_EQ(record.message, "IntegerOverflow: Integer is larger than i64::MAX");
  EXPECT_TRUE(record.located);
  // The value's span starts at token 2, whose source span is 13 to 33, so the message points at
  // 13.
  EXPECT_EQ(record.span.start, 13U);
  pragma.value->integer = 9;
  EXPECT_EQ(std::get<PragmaStatement>(std::get<AnalyzedStatement>(analyze_pragma_item(pragma, spans)).statement),
            (PragmaStatement{"user_version", PragmaArg(std::int64_t{9})}));
  // 2^63 is one more than i64::MAX, so it must be reported with a location. Its span now starts at
  // token 7, beyond the three known ones, and the lookup failure is returned in place of the
  // overflow message.
  pragma.value->integer = 1ULL << 63;
  pragma.value->span = {7, 8};
  EXPECT_EQ(std::get<QueryErrorKind>(analyze_pragma_item(pragma, spans)), QueryErrorKind::SpanOutOfBoundsOfSourceSpanLut);

  // EXPLAIN analyses its query as a unit: a UNION is not supported there.
  const auto query = [](std::string_view text) {
    // Runs the tokenizer and parser by hand because analyze_explain_item needs the parse tree
    // together with the spans of the same token run. The pair holds copies, so both outlive this
    // lambda's locals. The text must parse to a query, since the result is used unchecked.
    TokenPassOutput lexed = tokenize(text);
    auto parsed = parser::parse_statement_list(lexed.tokens);
    return std::pair(std::get<ParseQuery>(parsed.output->front().node), lexed.spans);
  };
  auto [union_query, union_spans] = query("RETURN 1 UNION RETURN 2");
  const auto refused = analyze_explain_item(ParsedExplain{union_query, false}, union_spans);
  EXPECT_EQ(std::get<MessageRecord>(std::get<AnalysisFailure>(refused).errors.at(0)).message, "Not supported yet");
  auto [plain, plain_spans] = query("RETURN 1");
  // The second field of ParsedExplain is carried through to the statement's analyze flag.
  const auto explained = analyze_explain_item(ParsedExplain{plain, true}, plain_spans);
  EXPECT_TRUE(std::get<ExplainStatement>(std::get<AnalyzedStatement>(explained).statement).analyze);
}

}  // namespace
}  // namespace zarn::ql
