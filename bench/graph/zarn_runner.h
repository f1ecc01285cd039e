#pragma once
// The benchmark's Zarn side: a host of include/zarn.h that loads the graph
// with UNWIND statements and runs the queries, reading every cell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graph_generator.h"
#include "workload.h"
#include "zarn.h"

namespace zarn_bench {

struct LoadSeconds {
  double nodes = 0;
  double relationships = 0;
};

class ZarnRunner {
 public:
  // Opens (creating) the database file; throws std::runtime_error.
  explicit ZarnRunner(const std::string& path);
  ~ZarnRunner();
  ZarnRunner(const ZarnRunner&) = delete;
  ZarnRunner& operator=(const ZarnRunner&) = delete;

  // Creates the persons, then the first `knows` relationships, with UNWIND
  // $rows statements of at most `batch` rows each, all in one transaction.
  LoadSeconds load(const Graph& graph, std::size_t knows, std::size_t batch);

  // Every row of the query, every cell as text; `id` is bound as $id.
  Rows run(const char* cypher, std::optional<std::int64_t> id);

  // Every row of the query, every cell read into its native type as a host
  // does (no strings built); `id` is bound as $id.
  void read(const char* cypher, std::optional<std::int64_t> id, CellSink& sink);

  // The rows of SQLite's plans for the SQL the query runs with `id` in
  // place of $id.
  std::vector<std::string> plan_details(const std::string& cypher);

  // Runs a statement that yields no rows worth reading (PRAGMA, ANALYZE).
  void run_text(const char* cypher);

  // The timed writes: begin_writes() opens a transaction, write() runs one
  // statement in it with `args` as its parameters, commit_writes() commits.
  void begin_writes();
  void write(const char* cypher, const WriteArgs& args);
  void commit_writes();

 private:
  // Runs the query and hands each row's cells to visit(cells, width).
  template <typename Visit>
  void each_row(const char* cypher, std::optional<std::int64_t> id, Visit visit);

  zarn_db* db_ = nullptr;
  zarn_query_params* params_ = nullptr;
  zarn_tx* tx_ = nullptr;
};

}  // namespace zarn_bench
