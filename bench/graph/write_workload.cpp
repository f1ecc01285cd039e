/*
 * Builds the calls of both sides up front, times them one by one and checks what was stored.
 * side_calls gives each side its own range of ids or markers, together with a query that selects
 * just that range and the rows it should return. run_write alternates the sides in transactions,
 * then reads both ranges back through Zarn, and last asks the SQL writer for graph-shape counts
 * that are off. Either kind of difference clears the agree flag.
 */
#include "write_workload.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace zarn_bench {
namespace {

constexpr std::size_t kCallsPerTransaction = 1000;

// Marks the relationships of W2 apart from the loaded ones (since 2000 to
// 2024).
constexpr std::int64_t kFirstSince = 100000;

// The calls of one side and what it must have stored, read back by
// `check_cypher` as rows.
struct SideCalls {
  std::vector<WriteArgs> calls;
  // Selects only this side's range, so the loaded rows and the other side's writes stay out of the
  // comparison.
  std::string check_cypher;
  Rows expected;
};

std::string w1_name(std::int64_t id) { return "w1-" + std::to_string(id); }

// Side `side` (0: Zarn, 1: SQL) of write `index`.
SideCalls side_calls(std::size_t index, std::size_t side, const Graph& graph, std::size_t calls) {
  const auto persons = static_cast<std::int64_t>(graph.persons.size());
  const auto count = static_cast<std::int64_t>(calls);
  SideCalls out;
  // With 100 loaded persons and 1000 calls, side 0 creates ids 101 to 1100 and side 1 ids 1101 to
  // 2100.
  if (index == 0) {
    // New persons with ids after the loaded ones.
    const std::int64_t first = persons + 1 + static_cast<std::int64_t>(side) * count;
    for (std::int64_t id = first; id < first + count; ++id) {
      out.calls.push_back({{"id", id}, {"name", w1_name(id)}});
      out.expected.push_back({std::to_string(id), w1_name(id)});
    }
    out.check_cypher = fmt::format(
        "MATCH (p:Person) WHERE p.id >= {} AND p.id < {} RETURN p.id AS id, p.name AS name", first, first + count);
  } else if (index == 1) {
    // Pairs of loaded persons spread over the ids, each relationship marked
    // by its `since`.
    const std::int64_t first = kFirstSince + static_cast<std::int64_t>(side) * count;
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t since = first + i;
      const std::int64_t a = 1 + (since * 7919) % persons;
      std::int64_t b = 1 + (since * 104729 + 13) % persons;
      // A relationship should join two different persons, so a clash moves b to the next id,
      // wrapping at the end: of 10 persons, 3 becomes 4 and 10 becomes 1.
      if (b == a) b = a % persons + 1;
      out.calls.push_back({{"a", a}, {"b", b}, {"s", since}});
      out.expected.push_back({std::to_string(a), std::to_string(b), std::to_string(since)});
    }
    out.check_cypher = fmt::format(
        "MATCH (a:Person)-[k:KNOWS]->(b:Person) WHERE k.since >= {} AND k.since < {} "
        "RETURN a.id AS a, b.id AS b, k.since AS since",
        first, first + count);
  } else {
    // Loaded persons, each side its own half of them at most.
    const std::int64_t per_side = std::min(count, persons / 2);
    const std::int64_t first = 1 + static_cast<std::int64_t>(side) * per_side;
    for (std::int64_t id = first; id < first + per_side; ++id) {
      const double score = static_cast<double>(id) + 0.5;
      out.calls.push_back({{"id", id}, {"v", score}});
      out.expected.push_back({std::to_string(id), float_cell(score)});
    }
    out.check_cypher = fmt::format(
        "MATCH (p:Person) WHERE p.id >= {} AND p.id < {} RETURN p.id AS id, p.score AS score", first,
        first + per_side);
  }
  // Rows sort as text, "10" before "9"; stored_as_expected sorts the stored rows the same way, so
  // row order does not count but duplicates do.
  std::sort(out.expected.begin(), out.expected.end());
  return out;
}

template <typename Call>
double call_us(Call call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

bool stored_as_expected(ZarnRunner& zarn, const SideCalls& side, const char* write, const char* who) {
  Rows stored = zarn.run(side.check_cypher.c_str(), std::nullopt);
  std::sort(stored.begin(), stored.end());
  if (stored == side.expected) return true;
  std::printf("MISMATCH %s (%s): %zu rows stored, %zu expected\n", write, who, stored.size(), side.expected.size());
  // Rows are compared by position and at most three differences are printed, with "-" for a side
  // that has run out. One missing row shifts those after it: stored 1, 3 against expected 1, 2, 3
  // reports rows 1 and 2.
  for (std::size_t r = 0, shown = 0; r < std::max(stored.size(), side.expected.size()) && shown < 3; ++r) {
    const std::string got = r < stored.size() ? fmt::format("{}", fmt::join(stored[r], ",")) : "-";
    const std::string want = r < side.expected.size() ? fmt::format("{}", fmt::join(side.expected[r], ",")) : "-";
    if (got != want) std::printf("  row %zu: %s, expected %s\n", r, got.c_str(), want.c_str()), ++shown;
  }
  return false;
}

}  // namespace

WriteRun run_write(std::size_t index, ZarnRunner& zarn, SqlWriter& sql, const Graph& graph, std::size_t calls) {
  const WriteQuery& write = kWrites[index];
  const SideCalls by_zarn = side_calls(index, 0, graph, calls);
  const SideCalls by_sql = side_calls(index, 1, graph, calls);
  WriteRun run;
  // Both sides have equally many calls, so one bound serves both: 2500 calls run as 1000, 1000 and
  // 500. Each side commits before the other begins, as SQLite admits one writer at a time. Begin
  // and commit stay outside the timed calls.
  for (std::size_t first = 0; first < by_zarn.calls.size(); first += kCallsPerTransaction) {
    const std::size_t end = std::min(first + kCallsPerTransaction, by_zarn.calls.size());
    zarn.begin_writes();
    for (std::size_t c = first; c < end; ++c)
      run.zarn_us.push_back(call_us([&] { zarn.write(write.cypher, by_zarn.calls[c]); }));
    zarn.commit_writes();
    sql.begin();
    for (std::size_t c = first; c < end; ++c) run.sql_us.push_back(call_us([&] { sql.write(index, by_sql.calls[c]); }));
    sql.commit();
  }
  // Both checks run before they are combined, so a mismatch on one side does not hide the other's
  // report.
  const bool zarn_stored = stored_as_expected(zarn, by_zarn, write.name, "zarn");
  const bool sql_stored = stored_as_expected(zarn, by_sql, write.name, "hand SQL");
  run.agree = zarn_stored && sql_stored;
  for (const std::string& difference : sql.shape_count_differences()) {
    std::printf("MISMATCH %s graph-shape count: %s\n", write.name, difference.c_str());
    run.agree = false;
  }
  return run;
}

}  // namespace zarn_bench
