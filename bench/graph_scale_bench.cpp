// Statements whose cost must follow the rows they touch, not the size of the
// graph: id-constrained MATCHes that CREATE or SET, a variable-length walk
// from the node an UNWIND row looks up, a read's walk from the node its
// property picks, and a fixed-length existence test along a chain. Each runs on a chain of 2,000 and of 200,000 :P nodes (node
// i, id property i, linked to node i + 1 by :T) through the C interface, on
// the default routes (second argument 1) and on the staged route with both
// shortcuts off (0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace {

constexpr const char* kReadFastPathSwitch = "ZARN_READ_FAST_PATH";

constexpr const char* kIdPairCreate = "MATCH (a), (b) WHERE id(a) = 1 AND id(b) = 2 CREATE (a)-[:R]->(b)";
constexpr const char* kIdSet = "MATCH (n) WHERE id(n) = 2 SET n.x = 1";
constexpr const char* kRowDrivenWalk = "UNWIND [1] AS v MATCH (s:P {id: v})-[:T*]->(x) SET x.m = v";
constexpr const char* kAnchoredWalk = "MATCH (s:P {id: 1000})-[:T*1..3]->(x) RETURN x.id";
constexpr const char* kChainExistence = "MATCH (x:P) WHERE (x)-[:T*5]->() RETURN count(x)";

zarn_db* open_chain(std::int64_t nodes) {
  zarn_db* db = open_memory_database();
  if (db == nullptr) return nullptr;
  const std::string create = "UNWIND range(1, " + std::to_string(nodes) + ") AS i CREATE (:P {id: i})";
  const std::string link = "UNWIND range(1, " + std::to_string(nodes - 1) +
                           ") AS i WITH i, i + 1 AS j MATCH (a:P {id: i}), (b:P {id: j}) CREATE (a)-[:T]->(b)";
  if (zarn_run(db, create.c_str(), nullptr) != ZARN_OK || zarn_run(db, link.c_str(), nullptr) != ZARN_OK) {
    zarn_close(db);
    return nullptr;
  }
  return db;
}

// Runs the statement once per iteration on one chain of state.range(0)
// nodes, with the shortcuts off when state.range(1) is 0.
void run_on_chain(benchmark::State& state, const char* cypher) {
  zarn_db* db = open_chain(state.range(0));
  if (db == nullptr) {
    state.SkipWithError("graph setup failed");
    return;
  }
  const bool staged = state.range(1) == 0;
  if (staged) {
    setenv(kSmallWriteSwitch, "0", 1);
    setenv(kReadFastPathSwitch, "0", 1);
  }
  for (auto _ : state) {
    char* err = nullptr;
    if (zarn_run(db, cypher, &err) != ZARN_OK) {
      skip_with_error(state, err);
      break;
    }
  }
  if (staged) {
    unsetenv(kSmallWriteSwitch);
    unsetenv(kReadFastPathSwitch);
  }
  zarn_close(db);
}

void BM_IdPairCreate(benchmark::State& state) { run_on_chain(state, kIdPairCreate); }
void BM_IdSet(benchmark::State& state) { run_on_chain(state, kIdSet); }
void BM_RowDrivenWalk(benchmark::State& state) { run_on_chain(state, kRowDrivenWalk); }
void BM_AnchoredWalk(benchmark::State& state) { run_on_chain(state, kAnchoredWalk); }
void BM_ChainExistence(benchmark::State& state) { run_on_chain(state, kChainExistence); }

void chain_sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgsProduct({{2'000, 200'000}, {1, 0}})->ArgNames({"nodes", "default_routes"});
  bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_IdPairCreate)->Apply(chain_sizes);
BENCHMARK(BM_IdSet)->Apply(chain_sizes);
BENCHMARK(BM_RowDrivenWalk)->Apply(chain_sizes);
BENCHMARK(BM_AnchoredWalk)->Apply(chain_sizes);
BENCHMARK(BM_ChainExistence)->Apply(chain_sizes);

}  // namespace
