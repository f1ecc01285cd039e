// The compliant grammar of statements, queries and clauses, through the
// parse entry: tables of (input, dump line) in the statement form of the
// parse dump, and the recorded errors of rejected texts (position, found
// token, context chain).

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ql/lexer/token_pass.h"
#include "ql/parse_entry.h"
#include "ql/parser/compliant/query_grammar.h"
#include "tools/parse_dump/statement_dump.h"

namespace zarn::ql::parser {
namespace {

using tools::dump_parsed_statements;
using tools::dump_statement_list;

struct DumpCase {
  std::string_view input;
  std::string_view dump;
};

// Compares the whole dump, and prints the input on a mismatch because the rows share one
// assertion. A failed row does not stop the ones after it.
void expect_dumps(std::span<const DumpCase> cases) {
  for (const DumpCase& c : cases) {
    EXPECT_EQ(dump_parsed_statements(c.input), c.dump) << "input: " << c.input;
  }
}

// Empty text, a lone semicolon and a comment all give an empty list, whose dump is OK with a space
// behind it. ANALYZE is matched without regard to case where a statement starts, but after AS the
// same word is an ordinary name and keeps its spelling.
const DumpCase kStatementLists[] = {
    {"", "OK "},
    {";", "OK "},
    {"  /* nothing */  ", "OK "},
    {"RETURN 1", "OK (Query (Return 1))"},
    {"RETURN 1;", "OK (Query (Return 1))"},
    {"RETURN 1; RETURN 2;", "OK (Query (Return 1)) ; (Query (Return 2))"},
    {"analyze", "OK Analyze"},
    {"ANALYZE; RETURN 1", "OK Analyze ; (Query (Return 1))"},
    {"return 1 as analyze", "OK (Query (Return (As 1 analyze)))"},
};

TEST(StatementGrammar, StatementLists) { expect_dumps(kStatementLists); }

// The number after Rel is the direction: 0 points left, 1 points right and 2 has no arrowhead. The
// last two rows write one pattern with Unicode and with ASCII arrows and expect the same dump. A
// WHERE belongs to the clause before it, so it is dumped inside Match or Yield. A keyword such as
// match can serve as a variable.
const DumpCase kReadingClauses[] = {
    {"MATCH p = (a)-[r*1..3]->(b) WHERE a.x > 1 RETURN a.n AS x ORDER BY x DESC SKIP 1 LIMIT 2",
     "OK (Query (Match (Part p= (Chain (Node a) (Rel 1 (Detail r *1..3)) (Node b))) (Where (Gt (Prop a x) 1))) "
     "(Return (As (Prop a n) x) (OrderBy (Desc x)) (Skip 1) (Limit 2)))"},
    {"OPTIONAL MATCH (n:Person) RETURN n", "OK (Query (Match Optional (Part (Chain (Node n :Person)))) (Return n))"},
    {"MATCH (a), (b) OPTIONAL MATCH (a)--(b) RETURN *",
     "OK (Query (Match (Part (Chain (Node a))) (Part (Chain (Node b)))) "
     "(Match Optional (Part (Chain (Node a) (Rel 2) (Node b)))) (Return *))"},
    {"UNWIND [1, 2] AS match RETURN match", "OK (Query (Unwind (List 1 2) match) (Return match))"},
    {"CALL db.index.vector.queryNodes('i', 3, [0.1]) YIELD node, score RETURN node",
     "OK (Query (InQueryCall db.index.vector.queryNodes (Args \"i\" 3 (List 0.1)) (Yield node score)) "
     "(Return node))"},
    {"CALL p() YIELD a AS b, c WHERE b > 1 RETURN b",
     "OK (Query (InQueryCall p (Args) (Yield (As a b) c (Where (Gt b 1)))) (Return b))"},
    {"MATCH (x)\u27e8\u2014[:KNOWS]\u2014(y) RETURN x",
     "OK (Query (Match (Part (Chain (Node x) (Rel 0 (Detail (Types KNOWS))) (Node y)))) (Return x))"},
    {"MATCH (x)<-[:KNOWS]-(y) RETURN x",
     "OK (Query (Match (Part (Chain (Node x) (Rel 0 (Detail (Types KNOWS))) (Node y)))) (Return x))"},
};

TEST(StatementGrammar, ReadingClauses) { expect_dumps(kReadingClauses); }

// The form of a SET item decides its node: = on a property gives SetProp, = on a variable SetVar,
// += AppendVar, and labels SetLabels. For n.a.b the lookups nest from the left, (Prop (Prop n a)
// b), so the last name is the property that is set. Items after a comma stay in the same ON MATCH
// action, while a second ON starts a new one. A query with an updating clause may end without
// RETURN.
const DumpCase kUpdatingClauses[] = {
    {"CREATE (a:P {n: 1})-[:R]->(b)",
     "OK (Query (Create (Part (Chain (Node a :P (Map (n 1))) (Rel 1 (Detail (Types R))) (Node b)))))"},
    {"CREATE (a), (b) RETURN a", "OK (Query (Create (Part (Chain (Node a))) (Part (Chain (Node b)))) (Return a))"},
    {"MERGE (n:K {id: 1}) ON CREATE SET n.c = 1 ON MATCH SET n.c = n.c + 1",
     "OK (Query (Merge (Part (Chain (Node n :K (Map (id 1))))) (OnCreate (SetProp (Prop n c) 1)) "
     "(OnMatch (SetProp (Prop n c) (Add (Prop n c) 1)))))"},
    {"MATCH (n) SET n += {a: 1}", "OK (Query (Match (Part (Chain (Node n)))) (Set (AppendVar n (Map (a 1)))))"},
    {"MATCH (n) SET n:A:B, n = $p, n.a.b = 2",
     "OK (Query (Match (Part (Chain (Node n)))) (Set (SetLabels n A B) (SetVar n $p) (SetProp (Prop (Prop n a) b) 2)))"},
    {"MATCH (n) REMOVE n.x, n:A", "OK (Query (Match (Part (Chain (Node n)))) (Remove (RemoveProp (Prop n x)) (RemoveLabels n A)))"},
    {"MATCH (n) DETACH DELETE n", "OK (Query (Match (Part (Chain (Node n)))) (Delete Detach n))"},
    {"MATCH (a) DELETE a, b RETURN count(*)",
     "OK (Query (Match (Part (Chain (Node a)))) (Delete a b) (Return CountStar))"},
    {"MERGE (n) ON MATCH SET n.a = 1, n.b = 2",
     "OK (Query (Merge (Part (Chain (Node n))) (OnMatch (SetProp (Prop n a) 1) (SetProp (Prop n b) 2))))"},
    {"CREATE (n) SET match = 1", "OK (Query (Create (Part (Chain (Node n)))) (Set (SetVar match 1)))"},
};

TEST(StatementGrammar, UpdatingClauses) { expect_dumps(kUpdatingClauses); }

// A CALL that stands alone is a statement of its own, dumped as Call; followed by RETURN it
// becomes a clause, InQueryCall. Without parentheses there is no Args node, with empty ones an
// empty node. An explicit ASC is kept as Asc, whereas a sort item without direction is dumped
// bare. In WITH the WHERE comes after ORDER BY and LIMIT. The body of EXISTS shows only as Query,
// so this table does not check what is inside it.
const DumpCase kProjectionsAndQueries[] = {
    {"MATCH (a) WITH a, count(*) AS c WHERE c > 1 RETURN a",
     "OK (Query (Match (Part (Chain (Node a)))) (With a (As CountStar c) (Where (Gt c 1))) (Return a))"},
    {"RETURN 1 AS x UNION ALL RETURN 2 AS x", "OK (Query (Return (As 1 x))) UNION ALL (Query (Return (As 2 x)))"},
    {"RETURN 1 UNION ALL RETURN 2 UNION RETURN 3",
     "OK (Query (Return 1)) UNION ALL (Query (Return 2)) UNION (Query (Return 3))"},
    {"RETURN DISTINCT a, b AS c ORDER BY a ASC, b SKIP 1 LIMIT 2",
     "OK (Query (Return Distinct a (As b c) (OrderBy (Asc a) b) (Skip 1) (Limit 2)))"},
    {"RETURN *, a", "OK (Query (Return * a))"},
    {"RETURN n.skip", "OK (Query (Return (Prop n skip)))"},
    {"CREATE (a) WITH a MATCH (b) RETURN b",
     "OK (Query (Create (Part (Chain (Node a)))) (With a) (Match (Part (Chain (Node b)))) (Return b))"},
    {"MATCH (n) WITH n WITH n ORDER BY n LIMIT 3 WHERE n > 1 RETURN n",
     "OK (Query (Match (Part (Chain (Node n)))) (With n) (With n (OrderBy n) (Limit 3) (Where (Gt n 1))) (Return n))"},
    {"CALL db.labels", "OK (Call db.labels)"},
    {"CALL p()", "OK (Call p (Args))"},
    {"CALL p() YIELD *", "OK (Call p (Args) (Yield *))"},
    {"CALL p(1) YIELD x WHERE x > 1", "OK (Call p (Args 1) (Yield x (Where (Gt x 1))))"},
    {"CALL p() YIELD x RETURN x", "OK (Query (InQueryCall p (Args) (Yield x)) (Return x))"},
    {"MATCH (n) WHERE EXISTS { MATCH (n)-->(m) RETURN m } RETURN n",
     "OK (Query (Match (Part (Chain (Node n))) (Where (Exists Query))) (Return n))"},
};

TEST(StatementGrammar, ProjectionsAndQueries) { expect_dumps(kProjectionsAndQueries); }

// ---- rejected texts ------------------------------------------------------------------

// The error the compliant parser keeps, written as its context chain, then
// what was found and where: "Statement > Query ... | found X at s..e".
std::string error_summary(std::string_view text) {
  // Works below parse, whose error is already rendered text, since the summary needs the error
  // values themselves.
  TokenPassOutput tokens = tokenize(text);
  EXPECT_EQ(tokens.status, TokenPassStatus::TokensReady) << text;
  auto outcome = parse_statement_list(tokens.tokens);
  if (outcome.ok()) return "parsed";
  // The table describes exactly one error per text. Any other count becomes a text of its own,
  // which also keeps front() below from running on an empty list.
  if (outcome.errors.size() != 1) return "errors: " + std::to_string(outcome.errors.size());
  std::string out;
  const ParseError* current = &outcome.errors.front();
  // Goes from the outermost rule inwards and stops at the first error that is not a wrapper. An
  // unwrapped error therefore yields no chain, and its summary starts with what was found.
  while (const auto* wrapped = current->as<Wrapped>()) {
    out += std::string(grammar_rule_name(wrapped->rule)) + " > ";
    current = &*wrapped->inner;
  }
  ErrorSpan span;
  if (const auto* found = current->as<ExpectedFound>()) {
    span = found->span;
    // Marks the places where the text should have stopped. The expected pattern may be absent, so
    // that is tested before its kind is read.
    if (found->expected && found->expected->kind == ExpectedPatternKind::EndOfInput) out += "end expected, ";
    out += "found ";
    // No found token means that the input ran out, which is a different case from an unexpected
    // token.
    if (!found->found) {
      out += "end";
    } else if (found->found->kind() == TokenKind::Keyword) {
      out += std::string(found->found->source_text());
    } else if (found->found->kind() == TokenKind::Punctuation) {
      out += std::string(punct_text(found->found->punct_kind()));
    } else if (found->found->kind() == TokenKind::Identifier) {
      out += std::string(found->found->text());
    } else {
      out += "literal";
    }
  } else if (const auto* pseudo = current->as<ExpectedPseudoToken>()) {
    span = pseudo->span;
    out += pseudo_token_name(pseudo->token) + " expected";
  } else {
    // No span has been taken from other kinds of error, so return before a position is added.
    return out + "other";
  }
  return out + " at " + std::to_string(span.start) + ".." + std::to_string(span.end);
}

struct ErrorCase {
  std::string_view input;
  std::string_view summary;
};

const ErrorCase kErrors[] = {
    // Two semicolons: the end of input is expected at the second one.
    {"RETURN 1;;", "end expected, found ; at 3..4"},
    {";;", "end expected, found ; at 1..2"},
    // A reading clause after an updating clause without WITH: the query ends
    // before it and the statement list fails there.
    {"MATCH (a) CREATE (b) MATCH (c) RETURN c", "found MATCH at 8..9"},
    // No RETURN and no updating clause: the query fails at the end.
    {"MATCH (n)", "Statement > Query > RegularQuery > SingleQuery > MultiPartQuery > found end at 4..4"},
    // The projection tails come in a fixed order.
    {"RETURN a LIMIT 1 SKIP 1", "found SKIP at 4..5"},
    // A missing name after AS.
    {"UNWIND x AS 5 RETURN 1",
     "Statement > Query > RegularQuery > SingleQuery > MultiPartQuery > ReadingClause > Unwind > "
     "SymbolicNameString expected at 3..3"},
    // RETURN without items.
    {"MATCH (n) RETURN",
     "Statement > Query > RegularQuery > SingleQuery > SinglePartQuery > Return > ProjectionBody > found end at 5..5"},
    // The star comes first only.
    {"RETURN a, *", "ProjectionItem > found * at 3..4"},
    // UNION ALL needs whitespace after UNION: ALL is left to the single query.
    {"RETURN 1 UNION/**/ALL RETURN 2", "Union > SingleQuery > MultiPartQuery > ReadingClause > Match > found ALL at 3..4"},
    // A trailing comma after DELETE's list: no expression follows it.
    {"MATCH (a) DELETE a,", "found end at 7..7"},
    // += follows only a plain variable.
    {"MATCH (n) SET n.x += 1",
     "Statement > Query > RegularQuery > SingleQuery > MultiPartQuery > UpdatingClause > Set > found += at 8..9"},
    // OPTIONAL without MATCH is no clause.
    {"OPTIONAL RETURN 1",
     "Statement > Query > RegularQuery > SingleQuery > MultiPartQuery > ReadingClause > Match > found RETURN at 1..2"},
    // An action that is neither ON MATCH nor ON CREATE ends the MERGE.
    {"MERGE (n) ON DELETE SET n.a = 1", "found DELETE at 5..6"},
    // An in-query CALL needs whitespace after CALL: read as a standalone
    // CALL, which ends before RETURN.
    {"CALL/**/p() YIELD x RETURN x", "found RETURN at 6..7"},
    // A word that is not ANALYZE.
    {"analyse", "found analyse at 0..1"},
};

TEST(StatementGrammar, ErrorsAndTheirPositions) {
  for (const ErrorCase& c : kErrors) EXPECT_EQ(error_summary(c.input), c.summary) << "input: " << c.input;
}

// The entry renders the diagnostic parser's findings, or the compliant
// parser's errors where those find nothing, as annotated reports.
TEST(StatementGrammar, EntryMessages) {
  // Turns a result into one string, so a text that parses against expectation shows up as the word
  // parsed in the failure output.
  const auto message = [](std::string_view text) {
    auto parsed = parse(text);
    return parsed ? std::string("parsed") : parsed.error();
  };
  const std::string semicolons = message("RETURN 1;;");
  EXPECT_TRUE(semicolons.starts_with("Error: trailing ; in StatementSeparation\n")) << semicolons;
  EXPECT_NE(semicolons.find("[1:10]"), std::string::npos) << semicolons;
  // The error table records only an unexpected end for this same text; the rendered report names
  // the clause that is missing.
  const std::string no_return = message("MATCH (n)");
  EXPECT_TRUE(no_return.starts_with("Error: Missing RETURN Clause after 'MATCH (n)' in SingleQuery\n")) << no_return;
  // An operand is due after the equals sign, but the next word is RETURN.
  const std::string no_predicate = message("MATCH (n) WHERE n.x = RETURN n");
  EXPECT_TRUE(no_predicate.starts_with("Error: Invalid Syntax\n")) << no_predicate;
  EXPECT_NE(no_predicate.find("tried to match"), std::string::npos) << no_predicate;
  EXPECT_TRUE(message("RETURN 'abc").starts_with("Error: Missing end delimiter\n"));
  // The byte 0xff cannot occur in UTF-8. This message lacks the Error: head of the others, so a
  // caller cannot rely on that prefix to recognise a failure.
  EXPECT_EQ(message("RETURN \xff"), "parser is unsound: [LexingFailure]");
}

// ---- spans ----------------------------------------------------------------------------

TEST(StatementGrammar, SpansOfQueriesAndNames) {
  auto parsed = parse("MATCH (a) UNWIND [1] AS x RETURN x");
  ASSERT_TRUE(parsed) << parsed.error();
  // An assertion that stops the test is needed here, because front() on an empty list would be
  // undefined.
  ASSERT_EQ(parsed->size(), 1u);
  const auto& regular = std::get<ParseRegularQueryWithSpan>(std::get<ParseQuery>(parsed->front().node));
  // Spans are half open and count tokens: MATCH (a) is 0 to 3, UNWIND [1] AS x is 4 to 9 and
  // RETURN x is 10 and 11, so the query is 0..12.
  EXPECT_EQ(regular.span, (TokenSpan{0, 12}));
  // Without WITH the query has a single part. std::get throws on any other alternative, so these
  // lines check the shape of the tree as well.
  const auto& single = std::get<ParseSinglePartQuery>(regular.query.first);
  ASSERT_EQ(single.reading.size(), 2u);
  EXPECT_EQ(std::get<ParseMatch>(single.reading[0]).span, (TokenSpan{0, 4}));
  // The variable's span covers the name alone, not the AS in front of it.
  EXPECT_EQ(std::get<ParseUnwind>(single.reading[1]).variable, (ParseName{"x", TokenSpan{9, 10}}));
}

TEST(StatementGrammar, SpansOfCalls) {
  auto parsed = parse("CALL db.p(1) YIELD a AS b RETURN b");
  ASSERT_TRUE(parsed) << parsed.error();
  const auto& regular = std::get<ParseRegularQueryWithSpan>(std::get<ParseQuery>(parsed->front().node));
  const auto& call = std::get<ParseInQueryCall>(std::get<ParseSinglePartQuery>(regular.query.first).reading[0]);
  // The clause runs from CALL at 0 through b at 10; RETURN at 11 is outside.
  EXPECT_EQ(call.span, (TokenSpan{0, 11}));
  // The invocation leaves out the CALL keyword and the YIELD part: db . p ( 1 ) are tokens 1 to 6.
  EXPECT_EQ(call.invocation.span, (TokenSpan{1, 7}));
  ASSERT_TRUE(call.yield);
  // For a AS b this span holds just the a at token 8, not the whole item up to b.
  EXPECT_EQ(call.yield->items[0].span, (TokenSpan{8, 9}));
}

// The parser keeps no shared state: threads parsing at once agree.
TEST(StatementGrammar, ParallelParsesAgree) {
  const std::string_view text =
      "MATCH (a)-[r:R*1..2]->(b) WHERE EXISTS { MATCH (b)-->(c) RETURN c } WITH a, count(*) AS n "
      "ORDER BY n DESC LIMIT 3 UNWIND [1, 2] AS x MERGE (m:M {x: x}) ON CREATE SET m.n = n RETURN m";
  // This parse runs before any thread starts and sets the text to compare with. It has to be a
  // success, or threads that all returned the same error would pass.
  const std::string expected = dump_parsed_statements(text);
  ASSERT_TRUE(expected.starts_with("OK (Query")) << expected;
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes only its own element and the vector is not resized,
  // so no lock is needed.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while threads run. Everything
    // else is captured by reference and must stay alive until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) mismatches[t] += dump_parsed_statements(text) == expected ? 0 : 1;
    });
  }
  // Joining comes before the counters are read; otherwise the comparison would race with the
  // threads.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// ---- depth ---------------------------------------------------------------------------

TEST(StatementGrammar, DeepNestingFailsCleanly) {
  // Four kinds of nesting are driven past the limit: parenthesised expressions, lists,
  // parenthesised pattern elements and EXISTS subqueries. Each must end in an ordinary error and
  // not exhaust the stack, so a new recursive rule needs the depth guard too.
  const std::size_t depth = 100000;
  const std::string parens = "RETURN " + std::string(depth, '(') + "1" + std::string(depth, ')');
  const std::string lists = "RETURN " + std::string(depth, '[') + std::string(depth, ']');
  const std::string elements = "MATCH " + std::string(depth, '(') + "a" + std::string(depth, ')') + " RETURN a";
  std::string exists = "RETURN 1";
  // Each round copies all the text built so far, so the cost grows with the square of the count.
  // 3000 levels are already enough to reach the limit.
  for (int i = 0; i < 3000; ++i) exists = "MATCH (n) WHERE EXISTS { " + exists + " } RETURN n";
  for (const std::string& text : {parens, lists, elements, exists}) {
    const std::string line = dump_statement_list(text);
    // The inputs run to some 200000 characters, so a failure prints just the first 200 of the
    // result.
    EXPECT_TRUE(line.starts_with("ERR Error: query nests too deeply")) << line.substr(0, 200);
  }
}

// Long flat texts repeat clauses and statements in loops, not by nesting.
TEST(StatementGrammar, LongFlatTextsParse) {
  // 3000 is the count that is too deep for EXISTS above. As clauses in a row it must parse, so
  // repetition may not use up nesting depth.
  std::string clauses;
  for (int i = 0; i < 3000; ++i) clauses += "UNWIND [1] AS x" + std::to_string(i) + " ";
  std::string statements;
  // The last statement ends in a semicolon too. It adds no empty statement, hence exactly 3000
  // below.
  for (int i = 0; i < 3000; ++i) statements += "RETURN 1;";
  EXPECT_TRUE(dump_parsed_statements(clauses + "RETURN 1").starts_with("OK (Query (Unwind (List 1) x0)"));
  auto parsed = parse(statements);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 3000u);
}

// The other side of the depth limit: 30 nested subqueries and 200 nested lists have to stay within
// it, so lowering the limit can break this test while the deep one still passes.
TEST(StatementGrammar, ModerateNestingParses) {
  std::string exists = "RETURN 1";
  for (int i = 0; i < 30; ++i) exists = "MATCH (n) WHERE EXISTS { " + exists + " } RETURN n";
  // There is nothing between the brackets, so the innermost list is empty.
  const std::string nested = "RETURN " + std::string(200, '[') + std::string(200, ']');
  EXPECT_TRUE(dump_parsed_statements(exists).starts_with("OK (Query (Match"));
  EXPECT_TRUE(dump_parsed_statements(nested).starts_with("OK (Query (Return (List (List"));
}

}  // namespace
}  // namespace zarn::ql::parser
