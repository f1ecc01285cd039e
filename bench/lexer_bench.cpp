// Lexing and the token pass over a few MB of mixed Cypher statements.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "ql/lexer/lexer.h"
#include "ql/lexer/token_pass.h"

namespace {

// Appends randomly picked statements until the text holds at least target_bytes. The size is
// tested before each append, so the result can overshoot by less than one statement.
std::string make_query_text(std::size_t target_bytes) {
  static const char* const kStatements[] = {
      "MATCH (n:Person {name: 'Alice', age: 42})-[r:KNOWS*1..3]->(m:Person) WHERE m.age >= 30 AND n.name <> m.name "
      "RETURN n.name AS name, count(m) AS friends ORDER BY friends DESC LIMIT 10;\n",
      "CREATE (:City {name: \"K\\u00f8benhavn\", population: 1.4e6, code: 0x1F, founded: 1167});\n",
      "// load the next batch\nUNWIND $rows AS row MERGE (p:`Product Line` {id: row.id}) "
      "ON CREATE SET p.price = row.price * 1.25, p.tags = ['new', 'sale'] ON MATCH SET p.seen = p.seen + 1;\n",
      "MATCH p = shortestPath((a)-[*..15]-(b)) /* bounded search */ WHERE a.id = 7 AND b.id IN [1, 2, 3] "
      "RETURN nodes(p), length(p);\n",
      "WITH 'caf\u00e9 \u4e2d\u6587' AS s, 3.14159 AS pi RETURN toUpper(s), pi * 2, s =~ '.*\\\\d+.*' AS matched;\n",
      "MATCH (a)\u2212[:R]\u2212\u27e9(b) OPTIONAL MATCH (b)<-[:S]-(c) RETURN a, b, collect(DISTINCT c.name) AS "
      "names;\n",
  };
  // The fixed seed makes every run with the same standard library lex the same text, so timings
  // can be compared.
  std::mt19937 rng(42);
  // Both bounds are inclusive, hence the - 1: six statements give picks 0 to 5.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kStatements) - 1);
  std::string text;
  // The 512 spare bytes exceed the longest statement, so the last append does not reallocate.
  text.reserve(target_bytes + 512);
  while (text.size() < target_bytes) text += kStatements[pick(rng)];
  return text;
}

const std::string& query_text() {
  // Built on the first call and then shared by both benchmarks, which call this before their timed
  // loops. 4 << 20 is 4,194,304 bytes.
  static const std::string text = make_query_text(4 << 20);
  return text;
}

void BM_Lex(benchmark::State& state) {
  const std::string& text = query_text();
  for (auto _ : state) {
    // The result is destroyed inside the iteration, so freeing it is timed too.
    auto out = zarn::ql::run_lexer(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond);

void BM_LexAndTokenPass(benchmark::State& state) {
  const std::string& text = query_text();
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto out = zarn::ql::tokenize(text);
    if (out.status != zarn::ql::TokenPassStatus::TokensReady)
      state.SkipWithError("the generated text did not lex cleanly");
    // Every pass reads the same text, so the last count stands for all of them.
    tokens = out.tokens.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LexAndTokenPass)->Unit(benchmark::kMillisecond);

}  // namespace

// One typical statement at a time: the per-request cost with a warm allocator.
void BM_TokenizeOneStatement(benchmark::State& state) {
  const std::string text =
      "MATCH (n:Person {name: 'Alice'})-[r:KNOWS*1..3]->(m:Person) WHERE m.age >= 30 "
      "RETURN n.name AS name, count(m) AS friends ORDER BY friends DESC LIMIT 10";
  for (auto _ : state) {
    auto out = zarn::ql::tokenize(text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokenizeOneStatement);
