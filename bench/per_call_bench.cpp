// What one host call costs when the engine has nothing left to plan: a point
// read whose plan is kept, one parameterised CREATE per call inside a
// transaction, and one vector query (index cache off, the default, and on).
// Each on a file database, as hosts use them, through the C interface.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "zarn.h"

namespace {

// A fresh file database in a directory of its own, removed at the end.
class FileDatabase {
 public:
  FileDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-per-call-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
    if (zarn_open((dir_ + "/graph.db").c_str(), &db_, nullptr) != ZARN_OK) db_ = nullptr;
  }
  ~FileDatabase() {
    zarn_close(db_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  FileDatabase(const FileDatabase&) = delete;
  FileDatabase& operator=(const FileDatabase&) = delete;

  zarn_db* get() const noexcept { return db_; }
  // Runs the text; false after skipping the run with the engine's message.
  bool run(benchmark::State& state, const char* cypher) const {
    char* err = nullptr;
    if (zarn_run(db_, cypher, &err) == ZARN_OK) return true;
    skip_with_error(state, err);
    return false;
  }

 private:
  std::string dir_;
  zarn_db* db_ = nullptr;
};

// exec_one of `cypher` with `params`, every row read; false after skipping.
bool read_all_rows(benchmark::State& state, zarn_db* db, const char* cypher, zarn_query_params* params) {
  const zarn_exec_options options{0, 0, params};
  zarn_table* table = nullptr;
  char* err = nullptr;
  if (zarn_exec_one_with_options(db, cypher, &options, &table, &err) != ZARN_OK) {
    skip_with_error(state, err);
    return false;
  }
  zarn_rows* rows = nullptr;
  if (zarn_table_rows_open(table, &rows, &err) != ZARN_OK) {
    zarn_table_close(table);
    skip_with_error(state, err);
    return false;
  }
  std::array<zarn_cell, 4> cells{};
  std::size_t written = 0;
  int32_t status = 0;
  while ((status = zarn_rows_next(rows, cells.data(), cells.size(), &written, &err)) == 1)
    benchmark::DoNotOptimize(cells);
  zarn_rows_close(rows);
  zarn_table_close(table);
  if (status >= 0) return true;
  skip_with_error(state, err);
  return false;
}

// MATCH by an indexed id among 10,000 persons, a new id per call.
void BM_CachedPointRead(benchmark::State& state) {
  FileDatabase db;
  if (db.get() == nullptr) return state.SkipWithError("open failed");
  if (!db.run(state, "UNWIND range(1, 10000) AS i CREATE (:Person {id: i, name: 'p' + toString(i)})") ||
      !db.run(state, "CREATE INDEX FOR (p:Person) ON (p.id)"))
    return;
  constexpr const char* kRead = "MATCH (p:Person {id: $id}) RETURN p.name AS name";
  zarn_query_params* params = zarn_query_params_new();
  std::int64_t id = 0;
  for (auto _ : state) {
    zarn_query_params_set_i64(params, "id", 2, 1 + (id++ * 7919) % 10000, nullptr);
    if (!read_all_rows(state, db.get(), kRead, params)) break;
  }
  zarn_query_params_free(params);
}
BENCHMARK(BM_CachedPointRead)->Unit(benchmark::kMicrosecond);

// One CREATE with parameters per call, all inside one transaction.
void BM_ParameterisedCreateInTransaction(benchmark::State& state) {
  FileDatabase db;
  if (db.get() == nullptr) return state.SkipWithError("open failed");
  zarn_tx* tx = nullptr;
  char* err = nullptr;
  if (zarn_tx_begin(db.get(), &tx, &err) != ZARN_OK) return skip_with_error(state, err);
  constexpr const char* kCreate = "CREATE (:Person {id: $id, name: $name})";
  zarn_query_params* params = zarn_query_params_new();
  const zarn_exec_options options{0, 0, params};
  std::int64_t id = 0;
  for (auto _ : state) {
    const std::string name = "person-" + std::to_string(id);
    zarn_query_params_set_i64(params, "id", 2, id++, nullptr);
    zarn_query_params_set_text(params, "name", 4, name.data(), name.size(), nullptr);
    if (zarn_tx_run_with_options(tx, kCreate, &options, &err) != ZARN_OK) {
      skip_with_error(state, err);
      break;
    }
  }
  zarn_query_params_free(params);
  zarn_tx_commit(tx, nullptr);
  zarn_tx_close(tx);
}
BENCHMARK(BM_ParameterisedCreateInTransaction)->Unit(benchmark::kMicrosecond);

// The ten nearest of range(0) vectors of 64 dimensions, the index cache off
// when range(1) is 0, else keeping that many indexes.
void BM_VectorQuery(benchmark::State& state) {
  if (state.range(1) == 0)
    unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES");
  else
    setenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES", std::to_string(state.range(1)).c_str(), 1);
  FileDatabase db;
  if (db.get() == nullptr) return state.SkipWithError("open failed");
  // Loaded in slices of 1,000 rows {id, embedding}.
  const auto count = static_cast<int>(state.range(0));
  for (int first = 1; first <= count; first += 1000) {
    std::string rows = "[";
    for (int i = first; i < first + 1000 && i <= count; ++i) {
      rows += (i == first ? "{\"id\":" : ",{\"id\":") + std::to_string(i) + ",\"e\":[";
      for (int j = 1; j <= 64; ++j)
        rows += (j == 1 ? "" : ",") + std::to_string(((i * 7919 + j * 104729) % 1009) / 1009.0 - 0.5);
      rows += "]}";
    }
    rows += "]";
    zarn_query_params* load = zarn_query_params_new();
    zarn_query_params_set_json(load, "rows", 4, rows.data(), rows.size(), nullptr);
    const zarn_exec_options options{0, 0, load};
    char* err = nullptr;
    const int32_t rc =
        zarn_run_with_options(db.get(), "UNWIND $rows AS r CREATE (:Doc {id: r.id, embedding: r.e})", &options, &err);
    zarn_query_params_free(load);
    if (rc != ZARN_OK) return skip_with_error(state, err);
  }
  if (!db.run(state,
              "CREATE VECTOR INDEX vecs FOR (n:Doc) ON (n.embedding) "
              "OPTIONS {indexConfig: {`vector.dimensions`: 64, `vector.similarity_function`: 'cosine'}}"))
    return;
  std::string vector = "[";
  for (int j = 0; j < 64; ++j) vector += (j == 0 ? "" : ",") + std::to_string((j * 37 % 11) / 11.0 - 0.5);
  vector += "]";
  zarn_query_params* params = zarn_query_params_new();
  zarn_query_params_set_json(params, "v", 1, vector.data(), vector.size(), nullptr);
  constexpr const char* kQuery = "CALL db.index.vector.queryNodes('vecs', 10, $v) YIELD node, score "
                                 "RETURN node.id AS id, score";
  for (auto _ : state)
    if (!read_all_rows(state, db.get(), kQuery, params)) break;
  zarn_query_params_free(params);
  unsetenv("ZARN_VECTOR_INDEX_CACHE_MAX_ENTRIES");
}
BENCHMARK(BM_VectorQuery)
    ->ArgsProduct({{2500, 10000, 40000}, {0, 8}})
    ->ArgNames({"vectors", "cache"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
