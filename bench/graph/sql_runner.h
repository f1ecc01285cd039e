#pragma once
// The benchmark's hand-written side: the same load as prepared INSERTs and
// the queries as prepared SQL over Zarn's storage tables, keeping the
// Cypher meaning (labels through label groups, a missing property is NULL, a
// number never equals or orders against a text, relationship uniqueness).

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "graph_generator.h"
#include "workload.h"
#include "zarn_runner.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn_bench {

// Loads the graph into `path`, a new database file that Zarn created, as one
// transaction of prepared INSERTs (the graph-shape counts set at the end).
LoadSeconds load_by_hand(const Graph& graph, const std::string& path);

// Writes graph.knows from position `first` on into a database that holds
// the persons, as prepared INSERTs in one transaction; the relationship
// graph-shape counts are set again from all relationships. Returns the
// seconds taken.
double insert_knows_by_hand(const Graph& graph, const std::string& path, std::size_t first);

class SqlRunner {
 public:
  // Opens the file Zarn loaded and prepares the queries; throws
  // std::runtime_error.
  explicit SqlRunner(const std::string& path);
  ~SqlRunner();
  SqlRunner(const SqlRunner&) = delete;
  SqlRunner& operator=(const SqlRunner&) = delete;

  // Query `index` of kQueries with `id` bound, every cell as text.
  Rows run(std::size_t index, std::optional<std::int64_t> id);

  // The same, every cell read into its native type as a host does (no
  // strings built).
  void read(std::size_t index, std::optional<std::int64_t> id, CellSink& sink);

 private:
  // Steps query `index` with `id` bound, handing each row to visit(stmt, width).
  template <typename Visit>
  void each_row(std::size_t index, std::optional<std::int64_t> id, Visit visit);

  sqlite3* db_ = nullptr;
  std::array<sqlite3_stmt*, kQueries.size()> statements_{};
};

}  // namespace zarn_bench
