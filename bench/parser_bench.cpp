// The compliant expression and pattern grammar over a mix of typical inputs,
// tokenised once outside the timing; and whole statements through the parse
// entry, lexing included.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token_pass.h"
#include "ql/parse_entry.h"
#include "ql/parser/compliant/expression_grammar.h"

namespace {

using namespace zarn::ql;

constexpr std::string_view kExpressions[] = {
    "n.age > 30 AND n.name STARTS WITH 'A' OR n:Admin",
    "a.x * 2 + b.y / 3 - coalesce(c.z, 0) ^ 2",
    "CASE WHEN n.score >= 90 THEN 'A' WHEN n.score >= 80 THEN 'B' ELSE 'C' END",
    "[x IN range(1, 10) WHERE x % 2 = 0 | x * x]",
    "{name: n.name, friends: [(n)-[:KNOWS]->(f) | f.name], since: r.since}",
    "ALL(x IN n.tags WHERE x IS NOT NULL) AND NOT exists(n.deleted)",
    "count(DISTINCT m) + size(n.list[1..3]) <> $limit",
    "EXISTS { (a)-[:FOLLOWS]->(b) WHERE b.active = true }",
};

constexpr std::string_view kPatterns[] = {
    "(a:Person {name: $name})-[:KNOWS*1..3]->(b:Person)",
    "p = (a)-[r:ACTED_IN|DIRECTED]->(m:Movie)<-[:ACTED_IN]-(co)",
    "(n:City), (m:City {population: 100000})",
    "((a)-->(b)<--(c))",
};

// Keeps one token vector per text, in the order given. Only the tokens are kept and the lexing
// status is dropped, so callers learn of a bad text from the parse outcome.
std::vector<std::vector<Token>> tokenize_all(std::span<const std::string_view> texts) {
  std::vector<std::vector<Token>> out;
  for (std::string_view text : texts) out.push_back(tokenize(text).tokens);
  return out;
}

// One iteration parses all the expressions and then all the patterns, so the reported time is for
// the whole set, not for one input. The token vectors are made before the loop and only read
// inside it, which keeps lexing out of the figure.
void BM_ParseExpressionsAndPatterns(benchmark::State& state) {
  const auto expressions = tokenize_all(kExpressions);
  const auto patterns = tokenize_all(kPatterns);
  // Tokens in one pass over both sets; the rate below multiplies it by the number of passes.
  std::size_t tokens = 0;
  for (const auto& t : expressions) tokens += t.size();
  for (const auto& t : patterns) tokens += t.size();
  for (auto _ : state) {
    for (const auto& t : expressions) {
      auto outcome = parser::parse_expression(t);
      benchmark::DoNotOptimize(outcome);
      // A rejected input may stop early and look fast, so a failure is reported as an error
      // instead of passing as a good time.
      if (!outcome.ok()) state.SkipWithError("an expression failed to parse");
    }
    for (const auto& t : patterns) {
      auto outcome = parser::parse_pattern(t);
      benchmark::DoNotOptimize(outcome);
      if (!outcome.ok()) state.SkipWithError("a pattern failed to parse");
    }
  }
  // Eight expressions and four patterns make 12 items per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (std::size(kExpressions) + std::size(kPatterns))));
  // kIsRate divides the value by the elapsed time, so it has to be the total over all iterations
  // and not the tokens of a single pass.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseExpressionsAndPatterns);

// Forty levels of ({k: ...}): each level is tried as a node pattern's
// properties before it is read as an expression.
void BM_ParseNestedMaps(benchmark::State& state) {
  std::string text;
  // Two levels would give ({k: ({k: 1})}), with the closing loop below matching every opening. If
  // both attempts at a level parsed its contents afresh, the work would double per level, some
  // 2^40 readings of the innermost 1 at forty levels, so a change that loses this bound shows here
  // at once.
  for (int i = 0; i < state.range(0); ++i) text += "({k: ";
  text += "1";
  for (int i = 0; i < state.range(0); ++i) text += "})";
  const std::vector<Token> tokens = tokenize(text).tokens;
  for (auto _ : state) {
    auto outcome = parser::parse_expression(tokens);
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_ParseNestedMaps)->Arg(40);

// An error at the bottom of N nested lists: the explanation wraps one context
// per level, and it is copied at every level on the way out, so its cost
// must grow with N, not with N squared (compare the two arguments).
void BM_ParseErrorInNestedLists(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < state.range(0); ++i) text += "[";
  // The plus has no right operand, and the brackets around it balance, so this is the only error
  // and it sits at the full depth. With N = 2 the text is [[1 +]].
  text += "1 +";
  for (int i = 0; i < state.range(0); ++i) text += "]";
  const std::vector<Token> tokens = tokenize(text).tokens;
  for (auto _ : state) {
    auto outcome = parser::parse_expression(tokens);
    benchmark::DoNotOptimize(outcome);
    // The check is the reverse of the one in the other benchmarks: a successful parse would mean
    // that no explanation was built and the wrong path was timed.
    if (outcome.ok()) state.SkipWithError("the malformed list parsed");
  }
}
// Four times the depth should take about four times as long; a ratio near sixteen would mean the
// cost has become quadratic.
BENCHMARK(BM_ParseErrorInNestedLists)->Arg(100)->Arg(400);

// The statements are parsed and never run, so parameters such as $rows need no values and the
// labels and properties need no graph. When adding one, keep it valid, since any failure marks the
// benchmark as an error.
constexpr std::string_view kStatements[] = {
    "MATCH (n:Person) WHERE n.age > 30 RETURN n.name ORDER BY n.name LIMIT 10",
    "MATCH (a:Person)-[:KNOWS]->(b:Person) WHERE a.name = $name RETURN b.name AS friend, b.age ORDER BY b.age DESC SKIP 5 LIMIT 20",
    "MATCH (n) RETURN count(n)",
    "MATCH (a {id: 1}), (b {id: 2}) RETURN a, b",
    "OPTIONAL MATCH (n:Movie)<-[r:ACTED_IN]-(p) RETURN n.title, collect(p.name) AS cast",
    "CREATE (n:Person {name: 'Alice', age: 33, tags: ['a', 'b'], joined: date('2020-01-01')})",
    "CREATE (a:City {name: 'Paris'})-[:ROAD {km: 465}]->(b:City {name: 'Lyon'}) RETURN a, b",
    "MATCH (a:Person {name: $a}), (b:Person {name: $b}) CREATE (a)-[:KNOWS {since: 2020}]->(b)",
    "MERGE (n:Person {email: $email}) ON CREATE SET n.created = timestamp(), n.visits = 1 ON MATCH SET n.visits = n.visits + 1 RETURN n",
    "MERGE (a:Tag {name: 'x'})-[:ON]->(b:Post {id: 7})",
    "UNWIND $rows AS row CREATE (n:Item {id: row.id, price: row.price * 1.2})",
    "UNWIND range(1, 100) AS i WITH i WHERE i % 3 = 0 RETURN sum(i)",
    "MATCH (p:Person)-[:LIVES_IN]->(c:City) WITH c, count(p) AS people WHERE people > 10 RETURN c.name, people ORDER BY people DESC",
    "MATCH (n:Person) WITH n.city AS city, avg(n.age) AS age, collect(DISTINCT n.name) AS names RETURN city, age, size(names)",
    "MATCH (a:Person) RETURN a.name AS name UNION MATCH (b:Company) RETURN b.name AS name",
    "MATCH (n:A) RETURN n.x AS x UNION ALL MATCH (m:B) RETURN m.x AS x",
    "MATCH (n:Person {name: 'Bob'}) SET n.age = 40, n:Senior REMOVE n.temp DETACH DELETE n",
    "MATCH p = (a)-[:KNOWS*1..3]->(b) WHERE ALL(x IN nodes(p) WHERE x.active) RETURN length(p), [x IN nodes(p) | x.name]",
    "MATCH (n) WHERE n.name STARTS WITH 'A' AND NOT n:Deleted OR n.score IN [1, 2, 3] RETURN CASE WHEN n.score > 2 THEN 'hi' ELSE 'lo' END",
    "CREATE INDEX person_name FOR (n:Person) ON (n.name)",
};

// Takes the raw text on every pass, so unlike the expression benchmark above its time includes
// making the tokens.
void BM_ParseStatements(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view text : kStatements) {
      auto outcome = parse(text);
      benchmark::DoNotOptimize(outcome);
      if (!outcome) state.SkipWithError("a statement failed to parse");
    }
  }
  // One iteration covers all 20 statements, so items per second means statements per second, while
  // the time shown is for the whole list.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * std::size(kStatements)));
}
BENCHMARK(BM_ParseStatements);

}  // namespace
