/*
 * Drives Zarn through its C interface: loads the graph, runs queries and makes the timed writes.
 * Loading sends slices of rows as $rows within one local transaction, while the timed writes use
 * the transaction kept in tx_ between begin_writes and commit_writes. Both ways of reading share
 * each_row, which steps a cursor and hands over cells, so run and read differ only in what they do
 * with a cell. The parameter set params_ is shared by the reads that take an id and by the writes,
 * so a runner handles one call at a time.
 */
#include "zarn_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace zarn_bench {
namespace {

// Copies the message before freeing it; the pointer must not be used afterwards.
std::string take_error(char* err) {
  std::string text = err != nullptr ? err : "unknown error";
  zarn_string_free(err);
  return text;
}

void check_zarn(int32_t status, char* err, const char* what) {
  if (status != ZARN_OK) throw std::runtime_error(std::string(what) + ": " + take_error(err));
}

std::string cell_text(const zarn_cell& cell) {
  switch (cell.type) {
    case ZARN_CELL_NULL: return "null";
    case ZARN_CELL_BOOL: return cell.i != 0 ? "true" : "false";
    case ZARN_CELL_INT: return std::to_string(cell.i);
    case ZARN_CELL_FLOAT: return float_cell(cell.f);
    // Text comes as a pointer and a length, so the length, not a terminator, decides where it
    // ends.
    default: return {reinterpret_cast<const char*>(cell.ptr), static_cast<std::size_t>(cell.len)};
  }
}

zarn_cell int_cell(std::int64_t value) { return {ZARN_CELL_INT, value, 0, nullptr, 0}; }
zarn_cell float_value_cell(double value) { return {ZARN_CELL_FLOAT, 0, value, nullptr, 0}; }
// The cell points into the string without copying it, so the string must stay alive and unchanged
// while the cell is in use. The loader passes strings held by the graph, which outlives the load.
zarn_cell text_cell(const std::string& text) {
  return {ZARN_CELL_TEXT, 0, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Runs `cypher` once per slice of at most `batch` rows, the rows of a slice
// set as $rows by `fill(first, count, columns, cells)`.
template <typename Fill>
void run_in_batches(zarn_tx* tx, const char* cypher, std::size_t total, std::size_t batch,
                    const std::vector<zarn_str_view>& columns, Fill fill) {
  std::vector<zarn_cell> cells;
  // The last slice may be short: 2500 rows with a batch of 1000 run as 1000, 1000 and 500. The
  // batch must be above zero for the loop to advance, and a total of zero runs nothing.
  for (std::size_t first = 0; first < total; first += batch) {
    const std::size_t count = std::min(batch, total - first);
    cells.clear();
    // The callback appends count rows one after another, each with its cells in the order of the
    // columns.
    fill(first, count, cells);
    zarn_query_params* params = zarn_query_params_new();
    char* err = nullptr;
    const int32_t set = zarn_query_params_set_row_map_columns(params, "rows", 4, count, columns.data(),
                                                              columns.size(), cells.data(), nullptr, &err);
    // The parameters are freed before the check, since it throws and nothing else would release
    // them.
    if (set != ZARN_OK) {
      zarn_query_params_free(params);
      check_zarn(set, err, "setting $rows");
    }
    const zarn_exec_options options{0, 0, params};
    const int32_t ran = zarn_tx_run_with_options(tx, cypher, &options, &err);
    // Freed before the result is checked, so a failing statement does not leak them.
    zarn_query_params_free(params);
    check_zarn(ran, err, cypher);
  }
}

constexpr const char* kCreatePersons =
    "UNWIND $rows AS r CREATE (:Person {id: r.id, name: r.name, age: r.age, city: r.city, score: r.score})";
// A row whose start or end person is not found creates nothing, as MATCH then yields no row; the
// persons therefore have to be loaded first.
constexpr const char* kCreateKnows =
    "UNWIND $rows AS r MATCH (a:Person {id: r.from}) WITH a, r MATCH (b:Person {id: r.to}) "
    "CREATE (a)-[:KNOWS {since: r.since}]->(b)";

}  // namespace

ZarnRunner::ZarnRunner(const std::string& path) {
  char* err = nullptr;
  check_zarn(zarn_open(path.c_str(), &db_, &err), err, "opening the database");
  params_ = zarn_query_params_new();
}

ZarnRunner::~ZarnRunner() {
  zarn_tx_close(tx_);
  zarn_query_params_free(params_);
  zarn_close(db_);
}

// Loads persons and then relationships in one transaction, timing the two phases apart. The commit
// falls in the second phase, so its cost counts towards the relationships.
LoadSeconds ZarnRunner::load(const Graph& graph, std::size_t knows, std::size_t batch) {
  LoadSeconds seconds;
  char* err = nullptr;
  zarn_tx* tx = nullptr;
  check_zarn(zarn_tx_begin(db_, &tx, &err), err, "BEGIN");
  try {
    auto start = std::chrono::steady_clock::now();
    // The numbers are the lengths of the names. The order must match the cells appended below, and
    // the names must match the r fields in kCreatePersons.
    const std::vector<zarn_str_view> person_columns = {{"id", 2}, {"name", 4}, {"age", 3}, {"city", 4}, {"score", 5}};
    run_in_batches(tx, kCreatePersons, graph.persons.size(), batch, person_columns,
                   [&](std::size_t first, std::size_t count, std::vector<zarn_cell>& cells) {
                     for (std::size_t i = first; i < first + count; ++i) {
                       const Person& p = graph.persons[i];
                       cells.insert(cells.end(), {int_cell(p.id), text_cell(p.name), int_cell(p.age),
                                                  text_cell(p.city), float_value_cell(p.score)});
                     }
                   });
    seconds.nodes = seconds_since(start);
    start = std::chrono::steady_clock::now();
    const std::vector<zarn_str_view> knows_columns = {{"from", 4}, {"to", 2}, {"since", 5}};
    run_in_batches(tx, kCreateKnows, std::min(knows, graph.knows.size()), batch, knows_columns,
                   [&](std::size_t first, std::size_t count, std::vector<zarn_cell>& cells) {
                     for (std::size_t i = first; i < first + count; ++i) {
                       const Knows& k = graph.knows[i];
                       // The graph stores the ends of a relationship as indexes into persons; the
                       // statement matches on ids, so they are translated here.
                       cells.insert(cells.end(), {int_cell(graph.persons[k.from].id),
                                                  int_cell(graph.persons[k.to].id), int_cell(k.since)});
                     }
                   });
    check_zarn(zarn_tx_commit(tx, &err), err, "COMMIT");
    seconds.relationships = seconds_since(start);
  } catch (...) {
    zarn_tx_close(tx);
    throw;
  }
  zarn_tx_close(tx);
  return seconds;
}

template <typename Visit>
void ZarnRunner::each_row(const char* cypher, std::optional<std::int64_t> id, Visit visit) {
  char* err = nullptr;
  if (id) check_zarn(zarn_query_params_set_i64(params_, "id", 2, *id, &err), err, "setting $id");
  // The parameters are passed only with an id, so a query without one does not see values left
  // from earlier calls.
  const zarn_exec_options options{0, 0, id ? params_ : nullptr};
  zarn_table* table = nullptr;
  check_zarn(zarn_exec_one_with_options(db_, cypher, &options, &table, &err), err, cypher);
  zarn_rows* cursor = nullptr;
  const int32_t opened = zarn_table_rows_open(table, &cursor, &err);
  // The table is closed here because the check that follows throws on failure.
  if (opened != ZARN_OK) zarn_table_close(table);
  check_zarn(opened, err, "opening the rows");
  const std::size_t width = zarn_table_column_count(table);
  // One array serves every row and is overwritten by the next, so visit must take what it needs
  // before it returns.
  std::array<zarn_cell, 8> cells{};
  std::size_t written = 0;
  int32_t status = 0;
  while ((status = zarn_rows_next(cursor, cells.data(), cells.size(), &written, &err)) == 1) visit(cells, width);
  zarn_rows_close(cursor);
  zarn_table_close(table);
  // A status of 1 means a row was read and a negative one a failure; the failure is raised only
  // after the cursor and table are closed.
  if (status < 0) check_zarn(status, err, "reading the rows");
}

Rows ZarnRunner::run(const char* cypher, std::optional<std::int64_t> id) {
  Rows rows;
  each_row(cypher, id, [&](const std::array<zarn_cell, 8>& cells, std::size_t width) {
    auto& row = rows.emplace_back();
    for (std::size_t c = 0; c < width; ++c) row.push_back(cell_text(cells[c]));
  });
  return rows;
}

void ZarnRunner::read(const char* cypher, std::optional<std::int64_t> id, CellSink& sink) {
  each_row(cypher, id, [&](const std::array<zarn_cell, 8>& cells, std::size_t width) {
    sink.row();
    for (std::size_t c = 0; c < width; ++c) {
      const zarn_cell& cell = cells[c];
      switch (cell.type) {
        case ZARN_CELL_NULL: sink.null(); break;
        // Booleans are mixed in as integers here, whereas cell_text spells them out as true or
        // false.
        case ZARN_CELL_BOOL:
        case ZARN_CELL_INT: sink.integer(cell.i); break;
        case ZARN_CELL_FLOAT: sink.real(cell.f); break;
        default: sink.text(cell.ptr, static_cast<std::size_t>(cell.len)); break;
      }
    }
  });
}

// Passes no parameters, so the query text must already hold the id as a literal. The details come
// back as one flat list in order of plan, step, statement and plan row, and rows whose detail
// cannot be fetched are left out.
std::vector<std::string> ZarnRunner::plan_details(const std::string& cypher) {
  char* err = nullptr;
  zarn_explain_trace* trace = nullptr;
  check_zarn(zarn_explain(db_, cypher.c_str(), &trace, &err), err, "EXPLAIN");
  std::vector<std::string> details;
  for (std::size_t plan = 0; plan < zarn_explain_trace_plan_count(trace); ++plan) {
    for (std::size_t step = 0; step < zarn_explain_trace_step_count(trace, plan); ++step) {
      for (std::size_t s = 0; s < zarn_explain_trace_statement_count(trace, plan, step); ++s) {
        for (std::size_t row = 0; row < zarn_explain_trace_sqlite_plan_count(trace, plan, step, s); ++row) {
          zarn_str_view detail{};
          // The text is copied into a string, so the result does not depend on the trace closed
          // below.
          if (zarn_explain_trace_sqlite_plan_detail(trace, plan, step, s, row, &detail) == 0)
            details.emplace_back(detail.ptr, detail.len);
        }
      }
    }
  }
  zarn_explain_trace_close(trace);
  return details;
}

void ZarnRunner::run_text(const char* cypher) {
  char* err = nullptr;
  check_zarn(zarn_run(db_, cypher, &err), err, cypher);
}

void ZarnRunner::begin_writes() {
  char* err = nullptr;
  // The runner holds one write transaction at a time, so each begin needs its commit before the
  // next.
  check_zarn(zarn_tx_begin(db_, &tx_, &err), err, "BEGIN");
}

void ZarnRunner::write(const char* cypher, const WriteArgs& args) {
  char* err = nullptr;
  // The variant's type picks the setter. Nothing here clears params_, so names set by earlier
  // calls stay in it; each call has to supply every parameter its statement uses.
  for (const WriteArg& arg : args) {
    const std::size_t length = std::strlen(arg.name);
    int32_t set = ZARN_OK;
    if (const auto* i = std::get_if<std::int64_t>(&arg.value)) {
      set = zarn_query_params_set_i64(params_, arg.name, length, *i, &err);
    } else if (const auto* f = std::get_if<double>(&arg.value)) {
      set = zarn_query_params_set_f64(params_, arg.name, length, *f, &err);
    } else {
      const auto& text = std::get<std::string>(arg.value);
      set = zarn_query_params_set_text(params_, arg.name, length, text.data(), text.size(), &err);
    }
    check_zarn(set, err, arg.name);
  }
  const zarn_exec_options options{0, 0, params_};
  check_zarn(zarn_tx_run_with_options(tx_, cypher, &options, &err), err, cypher);
}

void ZarnRunner::commit_writes() {
  char* err = nullptr;
  const int32_t committed = zarn_tx_commit(tx_, &err);  // releases the transaction
  // Cleared before the check can throw, so the destructor does not hand the released transaction
  // to zarn_tx_close even when the commit failed.
  tx_ = nullptr;
  check_zarn(committed, err, "COMMIT");
}

}  // namespace zarn_bench
