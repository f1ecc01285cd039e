// The grammar of the statements beside queries (schema commands, SHOW,
// VACUUM / MIGRATE, EXPLAIN and PRAGMA): what the compliant parser builds,
// in the statement-dump form, before analysis; the errors it records; and
// bounded nesting of options and types.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token_pass.h"
#include "ql/parser/compliant/command_rules.h"
#include "ql/parser/compliant/query_grammar.h"
#include "ql/parser/commands/command_dump.h"
#include "tools/parse_dump/dump_format.h"
#include "tools/parse_dump/statement_dump.h"

namespace zarn::ql::parser {
namespace {

// The parser's output alone: commands and PRAGMA in the command-dump form
// (a SHOW projection as "body"), other statements through the statement dump;
// "ERR" when the text does not parse.
std::string dump_command_statements(std::string_view text) {
  // A text can reach TokensReady and still carry lexical diagnostics, so both are tested before
  // parsing. This result also begins with "ERR ", which means a check for that prefix alone cannot
  // tell a lexical failure from a syntax one.
  const TokenPassOutput tokens = tokenize(text);
  if (tokens.status != TokenPassStatus::TokensReady || !tokens.diagnostics.empty()) return "ERR lexical";
  auto parsed = parse_statement_list(tokens.tokens);
  // The errors held in parsed are not used here: the helper gets the raw text and produces the
  // rendered report. RefusedTexts and DeepNestingFailsCleanly search that string, so they depend
  // on its wording as well as on the refusal.
  if (!parsed.ok()) return tools::dump_statement_list(text);  // the rendered syntax error
  std::string out = "OK ";
  // Every statement in the list adds one piece, joined by " ; ". For "MIGRATE DATABASE; ANALYZE"
  // the loop runs twice and gives "OK Migrate ; Analyze".
  for (std::size_t i = 0; i < parsed.output->size(); ++i) {
    const ParsedStatement& s = (*parsed.output)[i];
    if (i > 0) out += " ; ";
    if (const auto* command = std::get_if<ParseCommand>(&s.node)) {
      // The two callbacks decide how much of a command is visible. Expressions are written out in
      // full, so WHERE present_count > 0 becomes (Gt present_count 0), while a projection
      // collapses to "body": a change inside the RETURN part of a SHOW would not alter the dump.
      out += tools::command_dump::command(
          *command, [](const ParseExpr& e) { return tools::dump_expression(e); },
          [](const ParseProjectionBody&) { return std::string("body"); });
    } else if (const auto* pragma = std::get_if<ParsedPragma>(&s.node)) {
      out += tools::command_dump::pragma(*pragma);
    } else if (const auto* explain = std::get_if<ParsedExplain>(&s.node)) {
      // Just the analyze flag is shown. The explained statement is left out, so these rows prove
      // that the prefix was recognised and that the rest parsed, not what the rest became.
      out += explain->analyze ? "ExplainAnalyze" : "Explain";
    } else if (std::holds_alternative<ParsedAnalyze>(s.node)) {
      out += "Analyze";
    } else {
      // This branch takes whatever the tests above it did not match. A new kind of statement would
      // be dumped as "Query" until it gets a branch of its own.
      out += "Query";
    }
  }
  return out;
}

// Both views point at string literals in the tables, which live as long as the program. In kTypes
// the two fields hold fragments, a type and its dump, and not a whole statement and line.
struct CommandDumpCase {
  std::string_view input;
  std::string_view dump;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run lists every row that differs, each
// with its input.
void expect_dumps(std::span<const CommandDumpCase> cases) {
  for (const CommandDumpCase& c : cases) EXPECT_EQ(dump_command_statements(c.input), c.dump) << "input: " << c.input;
}

// The digit after a relationship type tells the arrow apart: <-[]- gives 0, -[]-> gives 1, -[]-
// gives 2 and <-[]-> gives 3. Plain indexes dump a single Node or Rel. Vector and full-text
// indexes dump Nodes or Rels with a list that may be empty, as for FOR (n), and the undirected
// Rels row carries no digit.
const CommandDumpCase kIndexes[] = {
    // Preamble: IF is read as a name first, then as IF NOT EXISTS.
    {"CREATE INDEX IF NOT EXISTS FOR (n:L) ON n.p", "OK (CreateIndex IfNotExists (Node n L) (Props n.p))"},
    {"CREATE INDEX for FOR (n:L) ON n.p", "OK (CreateIndex for (Node n L) (Props n.p))"},
    {"CREATE INDEX FOR (n:L) ON n.p", "OK (CreateIndex (Node n L) (Props n.p))"},
    {"create or replace index i if not exists for (n:L) on (n.a, n.b)",
     "OK (CreateIndex OrReplace i IfNotExists (Node n L) (Props n.a n.b))"},
    {"CREATE INDEX $name FOR ()-[r:KNOWS]->() ON r.a", "OK (CreateIndex $name (Rel r KNOWS 1) (Props r.a))"},
    {"CREATE INDEX FOR ()<-[r:KNOWS]-() ON r.a", "OK (CreateIndex (Rel r KNOWS 0) (Props r.a))"},
    {"CREATE INDEX FOR ()-[r:KNOWS]-() ON r.a", "OK (CreateIndex (Rel r KNOWS 2) (Props r.a))"},
    {"CREATE INDEX FOR ()<-[r:KNOWS]->() ON r.a", "OK (CreateIndex (Rel r KNOWS 3) (Props r.a))"},
    // Vector and full-text targets take label and type lists.
    {"CREATE OR REPLACE VECTOR INDEX idx FOR (n:Doc) ON (n.embedding) OPTIONS {indexConfig: {x: 1}}",
     "OK (CreateVectorIndex OrReplace idx (Nodes n Doc) (Props n.embedding) (Options (indexConfig (Map (x 1)))))"},
    {"CREATE VECTOR INDEX v FOR (n:Doc|Page) ON EACH [n.a, n.*]",
     "OK (CreateVectorIndex v (Nodes n Doc Page) (Props n.a n.*))"},
    {"CREATE VECTOR INDEX v FOR (n) ON EACH [n.a] OPTIONS {}", "OK (CreateVectorIndex v (Nodes n) (Props n.a) (Options))"},
    {"CREATE FULLTEXT INDEX f FOR ()-[r:CITES|LINKS]-() ON EACH [r.t]",
     "OK (CreateFulltextIndex f (Rels r CITES LINKS) (Props r.t))"},
    // Option values: strings, integers, booleans and nested maps; keys may
    // be dotted or backquoted.
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {indexConfig: {vector.dimensions: 3, `vector.hnsw.m`: 16}, "
     "flag: TRUE, s: 'x'}",
     "OK (CreateVectorIndex v (Nodes n L) (Props n.e) (Options (indexConfig (Map (vector.dimensions 3) "
     "(vector.hnsw.m 16))) (flag true) (s \"x\")))"},
    // CREATE followed by a pattern is the CREATE clause.
    {"CREATE (n:L) RETURN n", "OK Query"},
};

TEST(CommandGrammar, Indexes) { expect_dumps(kIndexes); }

// These dumps show the parse before analysis, so a combination need not make sense to be accepted:
// IS RELATIONSHIP KEY on a node pattern still gives (Key Rel). INT! and INTEGER NOT NULL both set
// NotNull on part 5. Bare names such as age :: INTEGER take the separate RequireTyped form, which
// holds a list of name and type pairs.
const CommandDumpCase kConstraints[] = {
    {"CREATE CONSTRAINT c FOR (n:Person) REQUIRE n.email IS UNIQUE",
     "OK (CreateConstraint c (Node n Person) (Require (Props n.email) (Unique)))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.id IS NODE KEY", "OK (CreateConstraint (Node n P) (Require (Props n.id) (Key Node)))"},
    {"CREATE CONSTRAINT FOR ()-[r:T]-() REQUIRE (r.a, r.b) IS REL UNIQUE",
     "OK (CreateConstraint (Rel r T 2) (Require (Props r.a r.b) (Unique Rel)))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.x IS RELATIONSHIP KEY",
     "OK (CreateConstraint (Node n P) (Require (Props n.x) (Key Rel)))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.name IS NOT NULL", "OK (CreateConstraint (Node n P) (Require (Props n.name) NotNull))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.age :: INTEGER",
     "OK (CreateConstraint (Node n P) (Require (Props n.age) (Typed (Type (Part 5)))))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.age IS TYPED INT!",
     "OK (CreateConstraint (Node n P) (Require (Props n.age) (Typed (Type (Part 5 NotNull)))))"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE age :: INTEGER NOT NULL, name :: STRING",
     "OK (CreateConstraint (Node n P) (RequireTyped (age (Type (Part 5 NotNull))) (name (Type (Part 4)))))"},
};

TEST(CommandGrammar, Constraints) { expect_dumps(kConstraints); }

// Property types: the atom ordinal, (Of element), NotNull, suffix flags.
const CommandDumpCase kTypes[] = {
    {"INTEGER LIST NOT NULL", "(Type (Part 5 (Suffixes 1)))"},
    {"INTEGER NOT NULL ARRAY", "(Type (Part 5 NotNull (Suffixes 0)))"},
    {"LIST<INTEGER | FLOAT>", "(Type (Part 24 (Of (Type (Part 5) (Part 7)))))"},
    {"ARRAY<STRING>!", "(Type (Part 24 (Of (Type (Part 4))) NotNull))"},
    {"INTEGER | FLOAT | NULL", "(Type (Part 5) (Part 7) (Part 1))"},
    {"VARCHAR", "(Type (Part 3))"},
    {"SIGNED INTEGER", "(Type (Part 6))"},
    {"TIME WITH TIMEZONE", "(Type (Part 13))"},
    {"TIMESTAMP WITHOUT TIME ZONE", "(Type (Part 16))"},
    {"LOCAL TIME", "(Type (Part 9))"},
    {"ZONED DATETIME", "(Type (Part 12))"},
    {"PROPERTY VALUE", "(Type (Part 27))"},
    {"ANY", "(Type (Part 35))"},
    {"ANY NODE", "(Type (Part 28))"},
    {"ANY PROPERTY VALUE", "(Type (Part 33))"},
    {"ANY VALUE", "(Type (Part 34))"},
    {"ANY VALUE<INTEGER>", "(Type (Part 34 (Of (Type (Part 5)))))"},
    {"ANY<INTEGER>", "(Type (Part 35 (Of (Type (Part 5)))))"},
    {"LIST<LIST<INTEGER>>", "(Type (Part 24 (Of (Type (Part 24 (Of (Type (Part 5))))))))"},
    {"TIME", "ERR"},
    {"LIST", "ERR"},
    {"LIST<INTEGER", "ERR"},
};

TEST(CommandGrammar, PropertyTypes) {
  for (const CommandDumpCase& c : kTypes) {
    // The type stands last in the statement, so whatever it fails to consume has to be refused as
    // leftover text. The place of NOT NULL matters: in INTEGER NOT NULL ARRAY it belongs to the
    // element and gives (Part 5 NotNull (Suffixes 0)), while in INTEGER LIST NOT NULL it belongs
    // to the list and gives (Suffixes 1).
    const std::string text = "CREATE CONSTRAINT FOR (n:P) REQUIRE n.x :: " + std::string(c.input);
    const std::string line = dump_command_statements(text);
    // "ERR" is a marker in the table and not a full expected line. Such a row accepts any refusal,
    // whatever its message.
    if (c.dump == "ERR") {
      EXPECT_TRUE(line.starts_with("ERR ")) << c.input << ": " << line;
    } else {
      // The table holds just the (Type ...) part. The three closing brackets added here end Typed,
      // Require and CreateConstraint, in that order.
      EXPECT_EQ(line, "OK (CreateConstraint (Node n P) (Require (Props n.x) (Typed " + std::string(c.dump) + ")))")
          << c.input;
    }
  }
}

const CommandDumpCase kOtherCommands[] = {
    {"DROP CONSTRAINT c IF EXISTS", "OK (Drop Constraint c IfExists)"},
    {"DROP INDEX $x", "OK (Drop Index $x)"},
    {"drop index i", "OK (Drop Index i)"},
    {"SHOW CURRENT GRAPH shape", "OK (Show)"},
    {"SHOW CURRENT GRAPH SHAPE YIELD *", "OK (Show (Yield *))"},
    {"SHOW CURRENT GRAPH SHAPE YIELD element_name AS name, present_count WHERE present_count > 0 "
     "RETURN name ORDER BY name",
     "OK (Show (Yield (As element_name name) present_count (Where (Gt present_count 0))) (Return body))"},
    {"vacuum database", "OK Vacuum"},
    {"Vacuum DataBase", "OK Vacuum"},
    {"MIGRATE DATABASE; ANALYZE", "OK Migrate ; Analyze"},
    {"explain analyze MATCH (n) RETURN n", "OK ExplainAnalyze"},
    {"EXPLAIN RETURN 1", "OK Explain"},
    // PRAGMA: = value, (value) or the value alone; a word, an integer or a string.
    {"PRAGMA user_version = 9", "OK (Pragma user_version 9)"},
    {"PRAGMA main.journal_mode(WAL)", "OK (Pragma main.journal_mode WAL)"},
    {"PRAGMA a.b.c 5", "OK (Pragma a.b.c 5)"},
    {"pragma x = 'y'", "OK (Pragma x \"y\")"},
    {"PRAGMA x = fast", "OK (Pragma x fast)"},
    {"PRAGMA x (10)", "OK (Pragma x 10)"},
    {"PRAGMA cache_size = -2000", "OK (Pragma cache_size -2000)"},
    {"PRAGMA x(+7)", "OK (Pragma x 7)"},
    {"PRAGMA x -0x10", "OK (Pragma x -16)"},
    {"PRAGMA index", "OK (Pragma index)"},
    {"PRAGMA integrity_check", "OK (Pragma integrity_check)"},
};

TEST(CommandGrammar, DropShowMaintenanceExplainPragma) { expect_dumps(kOtherCommands); }

// Texts the grammar refuses, and what the rendered report names.
struct RefusedCommandCase {
  std::string_view input;
  // The fragment may occur anywhere in the rendered line, and case counts. The loose value "Error"
  // is therefore not met by the "ERR" prefix, nor by "ERR lexical", so even those rows need a text
  // that passes the lexer.
  std::string_view mentions;
};
const RefusedCommandCase kRefused[] = {
    {"CREATE INDEX IF NOT EXISTS idx FOR (n:L) ON n.p", "unexpected token(s) \"idx\""},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {a: null}", "CreateVectorIndexOptions"},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {a: 1.5}", "CreateVectorIndexOptions"},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {a: [1]}", "CreateVectorIndexOptions"},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS {a: -1}", "CreateVectorIndexOptions"},
    {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS 5", "CreateVectorIndexOptions"},
    {"CREATE FULLTEXT INDEX f FOR (n:L) ON (n.a)", "unexpected token(s) \"(\""},
    {"CREATE OR VECTOR INDEX v FOR (n:L) ON (n.e)", "malformed Statement"},
    {"CREATE VECTOR INDEX v FOR (n:Doc|) ON (n.e)", "Error"},
    {"CREATE VECTOR INDEX v FOR (n:Doc:Page) ON (n.e)", "Error"},
    {"CREATE VECTOR INDEX v FOR ()-[r:T]->() ON (r.e)", "Error"},
    {"CREATE INDEX FOR (a)-[r:KNOWS]->(b) ON r.p", "Error"},
    {"CREATE INDEX FOR ()-[r]->() ON r.p", "Error"},
    {"CREATE INDEX FOR (n) ON n.p", "Error"},
    {"CREATE INDEX FOR (n:L) ON (n.p,)", "Error"},
    {"CREATE INDEX FOR (n:L) ON (n.*)", "Error"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE n.name IS NULL", "Error"},
    {"CREATE CONSTRAINT FOR (n:P) REQUIRE a :: INTEGER,", "Error"},
    {"DROP CONSTRAINT c IF", "expected: IfExists"},
    {"SHOW CURRENT GRAPH SHAPES", "IdentAsKeyword(\"SHAPE\")"},
    {"SHOW CURRENT GRAPH SHAPE YIELD a,", "Error"},
    {"SHOW CURRENT GRAPH SHAPE RETURN 1", "Error"},
    {"VACUUM", "Error"},
    {"EXPLAIN CREATE INDEX FOR (n:L) ON n.p", "Error"},
    {"EXPLAIN ANALYZE", "Error"},
    {"PRAGMA x = TRUE", "expected: PragmaValue"},
    {"PRAGMA x = 1.5", "expected: PragmaValue"},
    {"PRAGMA x = (5)", "expected: PragmaValue"},
    {"PRAGMA x = - 1", "expected: PragmaValue"},  // the sign stands directly before the digits
    {"PRAGMA x = -y", "expected: PragmaValue"},
    {"PRAGMA x = -'1'", "expected: PragmaValue"},
    {"PRAGMA x = -1.5", "expected: PragmaValue"},
    {"PRAGMA x = +-1", "expected: PragmaValue"},
    {"PRAGMA x ()", "expected: PragmaValue"},
    {"PRAGMA x (5 6)", "Error"},
    {"PRAGMA", "Error"},
};

// Each row is checked twice: the prefix proves that the text was refused, and the fragment proves
// that it was refused for the intended reason. Without the second check, an unrelated error would
// satisfy the row.
TEST(CommandGrammar, RefusedTexts) {
  for (const RefusedCommandCase& c : kRefused) {
    const std::string line = dump_command_statements(c.input);
    EXPECT_TRUE(line.starts_with("ERR ")) << c.input << ": " << line;
    EXPECT_NE(line.find(c.mentions), std::string::npos) << c.input << ": " << line;
  }
}

// ---- recorded errors of single rules --------------------------------------------------

// The innermost error of a failed run's slot, and the chain of contexts.
std::string innermost(const ParseError& error, std::string& chain) {
  // The walk moves a pointer through the nested errors without copying them, so it is valid only
  // while the caller's error is alive.
  const ParseError* e = &error;
  // Each Wrapped layer adds its rule name before the step inward, so chain reads from the
  // outermost rule to the innermost. inner is dereferenced without a test, which requires every
  // wrapper to hold an error.
  while (const auto* wrapped = e->as<Wrapped>()) {
    chain += std::string(grammar_rule_name(wrapped->rule)) + " > ";
    e = &*wrapped->inner;
  }
  if (const auto* pseudo = e->as<ExpectedPseudoToken>()) {
    // The span counts tokens, not characters. In "SHOW CURRENT GRAPH SHAPES" the wrong word is the
    // fourth token and gives 3..4, although it begins at character 19.
    return pseudo_token_name(pseudo->token) + " at " + std::to_string(pseudo->span.start) + ".." +
           std::to_string(pseudo->span.end);
  }
  return "other";
}

template <class Rule>
std::string run_error(std::string_view text, Rule rule) {
  const TokenPassOutput tokens = tokenize(text);
  // This has to be EXPECT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns a string. After a lexing failure the parse below still runs.
  EXPECT_EQ(tokens.status, TokenPassStatus::TokensReady) << text;
  const auto outcome = run_parse(tokens.tokens, rule);
  // "parsed" also stands for a failed run that recorded no error. The test avoids calling back()
  // on an empty list, which would be undefined.
  if (outcome.ok() || outcome.errors.empty()) return "parsed";
  std::string chain;
  // The result gets a statement of its own because innermost also fills chain. Within a single
  // "chain + innermost(...)" expression the operands have no fixed evaluation order, and chain
  // might be read while still empty.
  const std::string inner = innermost(outcome.errors.back(), chain);
  return chain + inner;
}

TEST(CommandGrammar, WordsAndPseudoTokens) {
  EXPECT_EQ(run_error("VACUUMS DATABASE", vacuum_database_rule<Mode::Emit>), "IdentAsKeyword(\"VACUUM\") at 0..1");
  EXPECT_EQ(run_error("MIGRATES DATABASE", migrate_database_rule<Mode::Emit>), "IdentAsKeyword(\"MIGRATE\") at 0..1");
  EXPECT_EQ(run_error("EXPLAINS RETURN 1", explain_rule<Mode::Emit>), "IdentAsKeyword(\"EXPLAIN\") at 0..1");
  EXPECT_EQ(run_error("SHOW CURRENT GRAPH SHAPES", show_command_rule<Mode::Check>),
            "IdentAsKeyword(\"SHAPE\") at 3..4");
  EXPECT_EQ(run_error("DROP CONSTRAINT c IF", command_rule<Mode::Emit>), "IfExists at 3..4");
  EXPECT_EQ(run_error("CREATE OR VECTOR INDEX v FOR (n:L) ON (n.e)", command_rule<Mode::Emit>),
            "CreateCommand > OrReplace at 1..2");
  EXPECT_EQ(run_error("PRAGMA x =", pragma_rule<Mode::Emit>), "PragmaArg > PragmaValue at 3..3");
  EXPECT_EQ(run_error("CREATE INDEX FOR (n:) ON n.p", command_rule<Mode::Check>),
            "CreateCommand > CreateIndex > CommandNodeOrRelationshipPattern > CommandNodePattern > "
            "SymbolicNameString at 6..6");
}

// Emit and check mode agree on what they accept.
TEST(CommandGrammar, CheckModeAgrees) {
  // The rule parameter is auto because the Emit and Check rules may have different types. A prefix
  // that does not lex counts as not accepted in both modes, so the comparison holds for it without
  // the parser taking part.
  const auto accepts = [](std::string_view text, auto rule) {
    const TokenPassOutput tokens = tokenize(text);
    if (tokens.status != TokenPassStatus::TokensReady || !tokens.diagnostics.empty()) return false;
    return run_parse(tokens.tokens, rule).ok();
  };
  // kTypes is left out because its inputs are fragments and not statements.
  for (std::span<const CommandDumpCase> cases : {std::span<const CommandDumpCase>(kIndexes), std::span<const CommandDumpCase>(kConstraints),
                                          std::span<const CommandDumpCase>(kOtherCommands)}) {
    // Every prefix of an accepted text too: a cut anywhere fails cleanly in
    // both modes alike.
    for (const CommandDumpCase& c : cases) {
      // n runs up to the full length, so the uncut text is compared as well. Some cuts are
      // complete statements themselves, such as SHOW CURRENT GRAPH SHAPE before its YIELD, so the
      // modes must agree on success too and not just on failure.
      for (std::size_t n = 1; n <= c.input.size(); ++n) {
        const std::string_view prefix = c.input.substr(0, n);
        EXPECT_EQ(accepts(prefix, statement_list_rule<Mode::Emit>), accepts(prefix, statement_list_rule<Mode::Check>))
            << prefix;
      }
    }
  }
  // Only check mode is run here, since RefusedTexts already covers these rows through
  // parse_statement_list.
  for (const RefusedCommandCase& c : kRefused) {
    EXPECT_FALSE(accepts(c.input, statement_list_rule<Mode::Check>)) << c.input;
  }
}

// Nested option maps and element types are bounded like expressions.
TEST(CommandGrammar, DeepNestingFailsCleanly) {
  // The depth is far above the three nested lists that the last line of this test expects to
  // parse. Each opener gets its closer, as in {a: {a: 1}} for depth 2, so nesting is the one thing
  // left to refuse.
  const std::size_t depth = 50000;
  std::string options;
  for (std::size_t i = 0; i < depth; ++i) options += "{a: ";
  options += "1" + std::string(depth, '}');
  std::string type;
  for (std::size_t i = 0; i < depth; ++i) type += "LIST<";
  type += "INTEGER" + std::string(depth, '>');
  for (const std::string& text : {"CREATE VECTOR INDEX v FOR (n:L) ON (n.e) OPTIONS " + options,
                                  "CREATE CONSTRAINT FOR (n:P) REQUIRE n.x :: " + type}) {
    const std::string line = dump_command_statements(text);
    // The report is cut to 200 characters in the failure message because the input alone is
    // several hundred thousand characters long.
    EXPECT_TRUE(line.starts_with("ERR Error: query nests too deeply")) << line.substr(0, 200);
  }
  EXPECT_TRUE(dump_command_statements("CREATE CONSTRAINT FOR (n:P) REQUIRE n.x :: LIST<LIST<LIST<INTEGER>>>").starts_with("OK"));
}

}  // namespace
}  // namespace zarn::ql::parser
