// The compliant expression and pattern grammar over a mix of typical inputs,
// tokenised once outside the timing.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "ql/lexer/token_pass.h"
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

std::vector<std::vector<Token>> tokenize_all(std::span<const std::string_view> texts) {
  std::vector<std::vector<Token>> out;
  for (std::string_view text : texts) out.push_back(tokenize(text).tokens);
  return out;
}

void BM_ParseExpressionsAndPatterns(benchmark::State& state) {
  const auto expressions = tokenize_all(kExpressions);
  const auto patterns = tokenize_all(kPatterns);
  std::size_t tokens = 0;
  for (const auto& t : expressions) tokens += t.size();
  for (const auto& t : patterns) tokens += t.size();
  for (auto _ : state) {
    for (const auto& t : expressions) {
      auto outcome = parser::parse_expression(t);
      benchmark::DoNotOptimize(outcome);
      if (!outcome.ok()) state.SkipWithError("an expression failed to parse");
    }
    for (const auto& t : patterns) {
      auto outcome = parser::parse_pattern(t);
      benchmark::DoNotOptimize(outcome);
      if (!outcome.ok()) state.SkipWithError("a pattern failed to parse");
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (std::size(kExpressions) + std::size(kPatterns))));
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseExpressionsAndPatterns);

// Forty levels of ({k: ...}): each level is tried as a node pattern's
// properties before it is read as an expression.
void BM_ParseNestedMaps(benchmark::State& state) {
  std::string text;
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

}  // namespace
