// The compliant expression and pattern grammar, through the text form of the
// parse dump: tables of (input, dump line). Besides the output the tables pin
// the recorded errors: position, found token, span and context chain.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token_pass.h"
#include "ql/parser/compliant/expression_grammar.h"
#include "ql/parser/compliant/expression_rules.h"
#include "tools/parse_dump/dump_format.h"

namespace zarn::ql::parser {
namespace {

using tools::dump_input;
using tools::DumpOptions;

// The input is an expression, or a list of patterns when it starts with "#pattern". The dump is
// "OK" with the tree, or "ERR" with the chain of contexts from the outermost inwards and then the
// error itself. Ranges such as 1..2 count tokens, not characters, and their end is exclusive.
struct ExprDumpCase {
  std::string_view input;
  std::string_view dump;
};

// Compares whole dump lines, so any change in the printed form of a node shows up in these tables.
// The default options leave node spans out; errors carry their ranges either way.
void expect_dumps(std::span<const ExprDumpCase> cases, const DumpOptions& options = {}) {
  for (const ExprDumpCase& c : cases) {
    EXPECT_EQ(dump_input(c.input, options), c.dump) << "input: " << c.input;
  }
}

// OR binds loosest, then XOR, AND, NOT and the comparisons; arithmetic rises from + through * and
// ^ to the sign, and property access binds tighter still. So "-x ^ 2" is (-x) ^ 2, and "-a.b"
// negates the property. Operators of one level group to the left, even ^, and "a < b < c" compares
// the result of a < b with c. Only one sign may stand before an atom, which is why "- -a" fails at
// its second token.
const ExprDumpCase kPrecedence[] = {
    {"a OR b XOR c AND d", "OK (Or a (Xor b (And c d)))"},
    {"1 + 2 * 3 ^ 2", "OK (Add 1 (Mul 2 (Pow 3 2)))"},
    {"-x ^ 2", "OK (Pow (Minus x) 2)"},
    {"NOT a = b", "OK (Not (Eq a b))"},
    {"a IS NULL = b", "OK (Eq (IsNull a) b)"},
    {"a < b < c", "OK (Lt (Lt a b) c)"},
    {"true AND false OR NOT null", "OK (Or (And true false) (Not null))"},
    {"a XOR b OR c", "OK (Or (Xor a b) c)"},
    {"a * b / c % d", "OK (Mod (Div (Mul a b) c) d)"},
    {"a - b - c", "OK (Sub (Sub a b) c)"},
    {"a ^ b ^ c", "OK (Pow (Pow a b) c)"},
    {"x IS NULL IS NOT NULL", "OK (IsNotNull (IsNull x))"},
    {"s STARTS WITH 'a' ENDS WITH 'b'", "OK (EndsWith (StartsWith s \"a\") \"b\")"},
    {"a IN b + c", "OK (In a (Add b c))"},
    {"a IN [1, 2] IN b", "OK (In (In a (List 1 2)) b)"},
    {"NOT NOT a", "OK (Not (Not a))"},
    {"NOT a IS NULL", "OK (Not (IsNull a))"},
    {"+a", "OK (Plus a)"},
    {"- -a", "ERR in Atom 1..1: expected something else, found '-' at 1..2"},
    {"-a.b", "OK (Minus (Prop a b))"},
    {"n.friend:Person", "OK (Labels (Prop n friend) Person)"},
    {"f(x)[0].a[1..]", "OK (Slice (Prop (Index (Call f x) 0) a) 1 _)"},
    {"a <> b <= c >= d", "OK (Ge (Le (Ne a b) c) d)"},
};

// Whitespace matters only in certain places. CONTAINS needs it before the word but not after,
// while OR and XOR need it on both sides. The two dots of a slice must touch, and so must $ and
// its name, but "n. name" and "f (1)" are fine. In "a. b(1)" the space keeps "a. b" from being a
// dotted function name, so it is read as a property and the parenthesis at token 3 is left over.
const ExprDumpCase kWhitespace[] = {
    {"x CONTAINS'abc'", "OK (Contains x \"abc\")"},
    {"'abc'CONTAINS 'b'", "ERR expected something else, found keyword CONTAINS at 1..2"},
    {"a CONTAINS b", "OK (Contains a b)"},
    {"n.MATCH", "OK (Prop n MATCH)"},
    {"n.Match", "OK (Prop n Match)"},
    {"x.starts", "OK (Prop x starts)"},
    {"n. name", "OK (Prop n name)"},
    {"a OR(b)", "ERR expected something else, found keyword OR at 1..2"},
    {"a XOR(b)", "ERR expected something else, found keyword XOR at 1..2"},
    {"a ANDb", "ERR expected something else, found identifier ANDb at 1..2"},
    {"n IS NOT NULL", "OK (IsNotNull n)"},
    {"n IS  NULL", "OK (IsNull n)"},
    {"n ISNULL", "ERR expected something else, found identifier ISNULL at 1..2"},
    {"n IS NOTNULL", "ERR expected something else, found identifier NOTNULL at 2..3"},
    {"a STARTS WITH 'x'", "OK (StartsWith a \"x\")"},
    {"x[1..2]", "OK (Slice x 1 2)"},
    {"x[a ..b]", "OK (Slice x a b)"},
    {"x[a.. b]", "OK (Slice x a b)"},
    {"x[a. .b]", "ERR expected something else, found '.' at 4..5"},
    {"x[..]", "OK (Slice x _ _)"},
    {"x[..b]", "OK (Slice x _ b)"},
    {"x[a..]", "OK (Slice x a _)"},
    {"list[a..b..c]", "ERR expected something else, found '.' at 7..8"},
    {"$p", "OK $p"},
    {"$ p", "ERR expected something else, found '$' at 0..1"},
    {"f (1)", "OK (Call f 1)"},
    {"a.b.c(1)", "OK (Call a.b.c 1)"},
    {"a. b(1)", "ERR expected something else, found '(' at 3..4"},
};

// Many atoms begin alike, and what follows decides between them. "[x IN list]" is a list holding
// one IN test, and becomes a comprehension only through WHERE or "|". "(a)" is a parenthesised
// variable, but "(a)-->(b)" is a pattern. Words such as count, end and match still serve as names.
// That explains "CASE END": END is taken as the value to compare, and the error comes at the end
// of input, where WHEN is due. Empty lists and maps are accepted, trailing commas are not.
const ExprDumpCase kAtoms[] = {
    {"[x IN list]", "OK (List (In x list))"},
    {"[x IN list | x.a]", "OK (ListComp x list (Proj (Prop x a)))"},
    {"[(a)-->(b)]", "OK (List (PatternPred (Chain (Node a) (Rel 1) (Node b))))"},
    {"count(*)", "OK CountStar"},
    {"count(DISTINCT x)", "OK (Call count Distinct x)"},
    {"count()", "OK (Call count)"},
    {"f(DISTINCT)", "OK (Call f Distinct)"},
    {"(a, b)", "ERR in Atom 0..0: expected something else, found ',' at 2..3"},
    {"[x IN list WHERE x > 1]", "OK (ListComp x list (Where (Gt x 1)))"},
    {"[x IN list | x * 2]", "OK (ListComp x list (Proj (Mul x 2)))"},
    {"[x IN list WHERE | x]", "ERR in Atom 0..0: in ListComprehension 0..4: in Where 4..5: expected something else, found '|' at 5..6"},
    {"[p = (a)-->(b) | p]", "OK (PatternComp p= (Chain (Node a) (Rel 1) (Node b)) (Proj p))"},
    {"[(a)-->(b) | b.name]", "OK (PatternComp (Chain (Node a) (Rel 1) (Node b)) (Proj (Prop b name)))"},
    {"ALL(x IN list WHERE x > 0)", "OK (All x list (Where (Gt x 0)))"},
    {"ANY(x IN list)", "OK (Any x list)"},
    {"EXISTS { (a)-->(b) }", "OK (Exists (Match (Part (Chain (Node a) (Rel 1) (Node b)))))"},
    {"EXISTS { (a)-->(b) WHERE a.x = 1 }", "OK (Exists (Match (Part (Chain (Node a) (Rel 1) (Node b))) (Where (Eq (Prop a x) 1))))"},
    {"EXISTS { MATCH (a)-->(b) WHERE a.x = 1 }", "OK (Exists (Match (Part (Chain (Node a) (Rel 1) (Node b))) (Where (Eq (Prop a x) 1))))"},
    {"CASE WHEN a THEN 1 END", "OK (Case (When a 1))"},
    {"CASE x WHEN 1 THEN 'a' ELSE 'b' END", "OK (Case x (When 1 \"a\") (Else \"b\"))"},
    {"CASE WHEN a THEN 1 WHEN b THEN 2 ELSE 3 END", "OK (Case (When a 1) (When b 2) (Else 3))"},
    {"CASE END", "ERR in CaseExpression 0..2: expected something else, found end of input at 2..2"},
    {"[]", "OK (List)"},
    {"{}", "OK (Map)"},
    {"[1, 2,]", "ERR in Atom 0..0: in ListLiteral 0..4: expected something else, found ']' at 5..6"},
    {"{a: 1,}", "ERR in Atom 0..0: in MapLiteral 0..4: expected SymbolicNameString at 5..5"},
    {"{count: 1, match: 2}", "OK (Map (count 1) (match 2))"},
    {"COUNT", "OK COUNT"},
    {"end", "OK end"},
    {"match", "OK match"},
    {"(a)-->(b)", "OK (PatternPred (Chain (Node a) (Rel 1) (Node b)))"},
    {"(a)", "OK (Paren a)"},
    {"((a))", "OK (Paren (Paren a))"},
    {"m['key']", "OK (Index m \"key\")"},
    {"0x1F + 0o17 + 1.5", "OK (Add (Add 0x1f 0o17) 1.5)"},
    {"\"q\\\"d\"", "OK \"q\\\"d\""},
    {"$1", "OK $1"},
    {"$0x1", "ERR in Atom 0..0: expected something else, found literal 0x1 at 1..2"},
    {"n.`odd name`", "OK (Prop n `odd name`)"},
};

// An error at the end of input has an empty range: "a +" has two tokens, so it is located at 2..2.
// Unbalanced brackets are found by the token pass before any grammar rule applies, and those
// errors count bytes instead of tokens.
const ExprDumpCase kExprErrors[] = {
    {"a +", "ERR expected something else, found end of input at 2..2"},
    {"1 +", "ERR expected something else, found end of input at 2..2"},
    {"a AND NOT", "ERR expected something else, found end of input at 3..3"},
    {"a != b", "ERR expected something else, found '!' at 1..2"},
    {"a =~ 'x'", "ERR expected something else, found '=~' at 1..2"},
    {"n:", "ERR in NodeLabels 1..1: in NodeLabel 1..2: expected SymbolicNameString at 2..2"},
    {"(", "ERR lexical error: MissingGroupEnd at byte 0..1"},
    {")", "ERR lexical error: SuperfluousGroupEnd at byte 0..1"},
};

// The number after Rel is the direction: 0 for "<--", 1 for "-->", 2 for "--" and 3 for "<-->".
// Empty brackets still print a Detail, whereas a bare "--" has none. Parts of a node or
// relationship have a fixed order, so in "(n {k: 1} :A)" only ")" may follow the map, and the
// error is at the colon, token 7. Relationship types are joined by "|", with or without a further
// colon, but not by a colon alone. Spaces between the pieces of an arrow are allowed.
const ExprDumpCase kPatterns[] = {
    {"#pattern --", "ERR expected SymbolicNameString at 0..0"},
    {"#pattern ()--()", "OK (Pattern (Part (Chain (Node) (Rel 2) (Node))))"},
    {"#pattern ()-->()", "OK (Pattern (Part (Chain (Node) (Rel 1) (Node))))"},
    {"#pattern ()<--()", "OK (Pattern (Part (Chain (Node) (Rel 0) (Node))))"},
    {"#pattern ()<-->()", "OK (Pattern (Part (Chain (Node) (Rel 3) (Node))))"},
    {"#pattern ((a))", "OK (Pattern (Part (Parenthesized (Chain (Node a)))))"},
    {"#pattern (((a)))", "OK (Pattern (Part (Parenthesized (Parenthesized (Chain (Node a))))))"},
    {"#pattern (n {k: 1} :A)", "ERR in PatternElement 0..7: in NodePattern 0..7: expected Punct(RParen) at 7..8"},
    {"#pattern ()", "OK (Pattern (Part (Chain (Node))))"},
    {"#pattern (n)", "OK (Pattern (Part (Chain (Node n))))"},
    {"#pattern (:A)", "OK (Pattern (Part (Chain (Node :A))))"},
    {"#pattern ({k: 1})", "OK (Pattern (Part (Chain (Node (Map (k 1))))))"},
    {"#pattern ($p)", "OK (Pattern (Part (Chain (Node $p))))"},
    {"#pattern (n:A:B {k: 1})", "OK (Pattern (Part (Chain (Node n :A :B (Map (k 1))))))"},
    {"#pattern (n $p)", "OK (Pattern (Part (Chain (Node n $p))))"},
    {"#pattern (n:A:A)", "OK (Pattern (Part (Chain (Node n :A :A))))"},
    {"#pattern (n : Person)", "OK (Pattern (Part (Chain (Node n :Person))))"},
    {"#pattern (n:Person :Admin)", "OK (Pattern (Part (Chain (Node n :Person :Admin))))"},
    {"#pattern (n:)", "ERR in PatternElement 0..2: in NodePattern 0..2: in NodeLabels 2..2: in NodeLabel 2..3: expected SymbolicNameString at 3..3"},
    {"#pattern (:Person n)", "ERR in PatternElement 0..3: in NodePattern 0..3: expected something else, found identifier n at 3..4"},
    {"#pattern ($ p)", "ERR in PatternElement 0..1: expected Punct(LParen) at 1..2"},
    {"#pattern (n {k: 1} {j: 2})", "ERR in PatternElement 0..7: in NodePattern 0..7: expected Punct(RParen) at 7..8"},
    {"#pattern (Match:Order)", "OK (Pattern (Part (Chain (Node Match :Order))))"},
    {"#pattern ()-[]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail)) (Node))))"},
    {"#pattern ()-[r]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail r)) (Node))))"},
    {"#pattern ()-[:T]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail (Types T))) (Node))))"},
    {"#pattern ()-[{k: 1}]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail (Map (k 1)))) (Node))))"},
    {"#pattern ()-[$p]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail $p)) (Node))))"},
    {"#pattern ()-[r:T*2 {k: 1}]->()", "OK (Pattern (Part (Chain (Node) (Rel 1 (Detail r (Types T) *2 (Map (k 1)))) (Node))))"},
    {"#pattern ()-[r {k: 1}:T]->()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..10: expected Punct(RBracket) at 10..11"},
    {"#pattern ()-[:A|B]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail (Types A B))) (Node))))"},
    {"#pattern ()-[:A|:B]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail (Types A B))) (Node))))"},
    {"#pattern ()-[:A:B]-()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..6: expected something else, found ':' at 6..7"},
    {"#pattern ()-[r:]->()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..5: in RelationshipTypes 5..6: expected SymbolicNameString at 6..6"},
    {"#pattern ()⟨—[r]—()", "OK (Pattern (Part (Chain (Node) (Rel 0 (Detail r)) (Node))))"},
    {"#pattern ()—[r]—⟩()", "OK (Pattern (Part (Chain (Node) (Rel 1 (Detail r)) (Node))))"},
    {"#pattern ()- [r] - >()", "OK (Pattern (Part (Chain (Node) (Rel 1 (Detail r)) (Node))))"},
    {"#pattern ()-[r]>()", "ERR in PatternElementChain 2..6: in RelationshipPattern 2..6: expected something else, found '>' at 6..7"},
    {"#pattern ()<[r]-()", "ERR in PatternElementChain 2..2: in RelationshipPattern 2..2: expected something else, found '[' at 3..4"},
    {"#pattern (a)-->(b)<-[:T]-(c)", "OK (Pattern (Part (Chain (Node a) (Rel 1) (Node b) (Rel 0 (Detail (Types T))) (Node c))))"},
    {"#pattern ((a)-->(b))", "OK (Pattern (Part (Parenthesized (Chain (Node a) (Rel 1) (Node b)))))"},
    {"#pattern (a)-->", "ERR in PatternElementChain 3..6: in NodePattern 6..6: expected something else, found end of input at 6..6"},
    {"#pattern p = (a)-->(b), (c)", "OK (Pattern (Part p= (Chain (Node a) (Rel 1) (Node b))) (Part (Chain (Node c))))"},
    {"#pattern a", "ERR expected something else, found end of input at 1..1"},
    {"#pattern p (a)", "ERR expected something else, found '(' at 1..2"},
};

// A plain "*" and "*.." are kept apart in the dump although neither gives a bound. Spaces may
// surround the bounds and the pair of dots, but not split the pair: "*1. .3" fails at its first
// dot, token 6. Bounds must be integers, so 1.5 and 'a' are refused.
const ExprDumpCase kRanges[] = {
    {"#pattern ()-[*]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *)) (Node))))"},
    {"#pattern ()-[*2]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *2)) (Node))))"},
    {"#pattern ()-[*1..3]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *1..3)) (Node))))"},
    {"#pattern ()-[*..3]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *..3)) (Node))))"},
    {"#pattern ()-[*2..]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *2..)) (Node))))"},
    {"#pattern ()-[*1 . . 3]-()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..6: expected something else, found '.' at 6..7"},
    {"#pattern ()-[*1. .3]-()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..6: expected something else, found '.' at 6..7"},
    {"#pattern ()-[* 1 .. 3 ]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *1..3)) (Node))))"},
    {"#pattern ()-[*'a']-()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..5: expected something else, found literal \"a\" at 5..6"},
    {"#pattern ()-[*1.5]-()", "ERR in PatternElementChain 2..3: in RelationshipPattern 2..3: in RelationshipDetail 3..5: expected something else, found literal 1.5 at 5..6"},
    {"#pattern ()-[*..]-()", "OK (Pattern (Part (Chain (Node) (Rel 2 (Detail *..)) (Node))))"},
};

// Each span after @ is a half-open token range. In "a + b * c" the product is 2..5, its operands b
// at 2 and c at 4. Brackets belong to the Paren, List or Map they form, so "(a).b" has a Paren at
// 0..3 inside a Prop at 1..5. A sign is a node of its own around an unsigned number, so the last
// list item needs 9223372036854775808 kept exactly, one more than a signed 64-bit integer can
// hold.
const ExprDumpCase kSpans[] = {
    {"a + b * c", "OK (Add@0..5 a@0..1 (Mul@2..5 b@2..3 c@4..5))"},
    {"(a).b", "OK (Prop@1..5 (Paren@0..3 a@1..2) b)"},
    {"NOT -x:A", "OK (Not@0..5 (Minus@1..5 (Labels@2..5 x@2..3 A)))"},
    {"#pattern p = (a)-[r*1..2]->(b)", "OK (Pattern (Part@0..19 p= (Chain (Node@2..5 a) (Rel@5..16 1 (Detail r *1..2)) (Node@16..19 b))))"},
    {"x IS NOT NULL", "OK (IsNotNull@0..4 x@0..1)"},
    {"[1, f(x)][0]", "OK (Index@0..11 (List@0..8 1@1..2 (Call@3..7 f x@5..6)) 0@9..10)"},
    {"{k: $p}", "OK (Map@0..6 (k $p@3..5))"},
    // Literal items of a list are kept compact and give back these nodes.
    {"[-1, + 2.5, 'a', -x, null, -(1), NOT true, -0x1F, 1 + 2, -9223372036854775808]",
     "OK (List@0..32 (Minus@1..3 1@2..3) (Plus@4..6 2.5@5..6) \"a\"@7..8 (Minus@9..11 x@10..11) null@12..13 "
     "(Minus@14..17 (Paren@15..18 1@16..17)) (Not@19..21 true@20..21) (Minus@22..24 0x1f@23..24) "
     "(Add@25..28 1@25..26 2@27..28) (Minus@29..31 9223372036854775808@30..31))"},
    {"[x IN [1, -2] WHERE x > -1 | -x]",
     "OK (ListComp@0..18 x (List@3..9 1@4..5 (Minus@6..8 2@7..8)) (Where (Gt@10..14 x@10..11 (Minus@12..14 "
     "1@13..14))) (Proj (Minus@15..17 x@16..17)))"},
    {"[[1, [2, -3]], {a: -1}][-1]",
     "OK (Index@0..23 (List@0..19 (List@1..11 1@2..3 (List@4..10 2@5..6 (Minus@7..9 3@8..9))) (Map@12..18 (a "
     "(Minus@15..17 1@16..17)))) (Minus@20..22 1@21..22))"},
};

TEST(ExpressionGrammarTest, PrecedenceLadder) { expect_dumps(kPrecedence); }
TEST(ExpressionGrammarTest, WhitespaceConditions) { expect_dumps(kWhitespace); }
TEST(ExpressionGrammarTest, AtomChoiceOrder) { expect_dumps(kAtoms); }
TEST(ExpressionGrammarTest, ErrorsAtTheEndAreLocated) { expect_dumps(kExprErrors); }
TEST(PatternGrammarTest, NodesRelationshipsAndElements) { expect_dumps(kPatterns); }
TEST(PatternGrammarTest, RangeQuantifier) { expect_dumps(kRanges); }
TEST(ExpressionGrammarTest, Spans) { expect_dumps(kSpans, DumpOptions{.spans = true}); }

// Check mode builds nothing but must accept, stop and record exactly as emit
// mode does.
TEST(ExpressionGrammarTest, CheckModeAgreesWithEmitMode) {
  // The tables differ in length and therefore in array type; wrapping each in a span lets one loop
  // visit them all. The expected dumps are not used here, only the agreement of the two modes.
  for (std::span<const ExprDumpCase> table : {std::span<const ExprDumpCase>(kPrecedence), std::span<const ExprDumpCase>(kWhitespace),
                                          std::span<const ExprDumpCase>(kAtoms), std::span<const ExprDumpCase>(kExprErrors),
                                          std::span<const ExprDumpCase>(kPatterns), std::span<const ExprDumpCase>(kRanges)}) {
    for (const ExprDumpCase& c : table) {
      std::string_view text = c.input;
      const bool pattern = text.starts_with("#pattern");
      // Removes "#pattern" but leaves the space after it. Both modes then parse the same tokens,
      // so this cannot make them differ.
      if (pattern) text.remove_prefix(8);
      const TokenPassOutput tokens = tokenize(text);
      // Rows refused by the token pass, such as "(", never reach a grammar rule, so there is
      // nothing to compare.
      if (tokens.status != TokenPassStatus::TokensReady || !tokens.diagnostics.empty()) continue;
      // The view does not own the tokens; the output of the token pass has to outlive both parses.
      const std::span<const Token> view(tokens.tokens);
      if (pattern) {
        const auto emitted = run_parse(view, pattern_part_list_rule<Mode::Emit>);
        const auto checked = run_parse(view, pattern_part_list_rule<Mode::Check>);
        EXPECT_EQ(emitted.ok(), checked.ok()) << c.input;
        // Comparing the errors as well as the result matters, because two modes could refuse the
        // same input and still record different positions or contexts.
        EXPECT_EQ(emitted.errors, checked.errors) << c.input;
      } else {
        const auto emitted = run_parse(view, expression_rule<Mode::Emit>);
        const auto checked = run_parse(view, expression_rule<Mode::Check>);
        EXPECT_EQ(emitted.ok(), checked.ok()) << c.input;
        EXPECT_EQ(emitted.errors, checked.errors) << c.input;
      }
    }
  }
}

// Joins the piece to itself without a separator: repeated("(", 3) gives "(((", and zero times
// gives an empty string.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A parenthesised map is read as a node pattern's properties before it is
// read as an expression; without memoisation each level doubles the work.
TEST(ExpressionGrammarTest, NestedMapsParseOnceEach) {
  // With the work doubling at each level, 40 levels would mean about 2^40 readings, over a million
  // million, and the test would not end in practice. Yet 40 is shallow enough to stay clear of the
  // nesting limit, so the parse must succeed.
  const std::size_t levels = 40;
  const std::string text = repeated("({k: ", levels) + "1" + repeated("})", levels);
  const std::string dump = dump_input(text);
  ASSERT_TRUE(dump.starts_with("OK (Paren (Map (k (Paren (Map (k ")) << dump;
  // Finding the innermost entry shows that the parse reached the last level and did not just open
  // the first few.
  EXPECT_NE(dump.find("(k 1)"), std::string::npos);
}

TEST(ExpressionGrammarTest, DeepNestingFailsWithoutCrashing) {
  // The brackets are balanced in every input, so the refusal has to come from the depth and not
  // from a missing closing bracket. The four inputs cover maps in parentheses, plain parentheses,
  // lists and patterns, each of which nests by its own route.
  const std::size_t levels = 100000;
  for (const std::string& text : {repeated("({k: ", levels) + "1" + repeated("})", levels),
                                  repeated("(", levels) + "1" + repeated(")", levels),
                                  repeated("[", levels) + repeated("]", levels),
                                  "#pattern " + repeated("(", levels) + "a" + repeated(")", levels)}) {
    const std::string dump = dump_input(text);
    // Only the start of the message is fixed, which leaves the place where the limit strikes open.
    // The output is cut to 200 characters because a dump could be very long.
    EXPECT_TRUE(dump.starts_with("ERR query nests too deeply")) << dump.substr(0, 200);
  }
}

// Operator chains fold in loops, not by nesting: any length parses, and the
// tree is printed and destroyed without deep recursion.
TEST(ExpressionGrammarTest, LongChainsAreNotNesting) {
  // 50000 additions fold to the left, so the outermost Add is the last one written and the tree is
  // 50000 nodes deep along its left side. Printing or freeing it with one call per level could
  // exhaust the stack.
  const std::string sum = dump_input("1" + repeated(" + 1", 50000));
  EXPECT_TRUE(sum.starts_with("OK (Add (Add (Add ")) << sum.substr(0, 100);
  // NOT is a prefix operator, so this chain grows along the operand side instead. It must not
  // count towards the nesting limit either.
  const std::string nots = repeated("NOT ", 50000) + "a";
  EXPECT_TRUE(dump_input(nots).starts_with("OK (Not (Not "));
}

TEST(ParseDumpTest, SplitsInputsAtSeparatorLines) {
  // A separator is a line of exactly four dashes, with or without a carriage return at its end.
  // The line break before it is dropped, but a carriage return in front of that break stays with
  // the input, hence "b\r".
  EXPECT_EQ(tools::split_inputs("a\n----\nb\r\n----\r\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
  // Empty text is one empty input, not an empty list.
  EXPECT_EQ(tools::split_inputs(""), (std::vector<std::string>{""}));
  // Four dashes after other text on the line, or a line of five dashes, do not split, so the text
  // comes back whole.
  EXPECT_EQ(tools::split_inputs("a ----\n-----"), (std::vector<std::string>{"a ----\n-----"}));
}

}  // namespace
}  // namespace zarn::ql::parser
