// MERGE over several rows acts row by row: each row's MERGE sees the nodes
// and relationships the rows before it made and what they changed (a
// rewritten match property, a label, a CREATE of the same statement). The
// oracle is the same body run once per row, as one statement each: the same
// stored graph and as many result rows (the values returned read the
// entities as the whole statement left them).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "env_scope.h"
#include "memory_db_test.h"

namespace merge_row_order_test {

using Cells = std::vector<std::string>;

struct RowOrderCase {
  const char* setup;     // "" for an empty graph
  const char* elements;  // the rows: i takes each in turn
  const char* body;      // the statement after "UNWIND [...] AS i" / "WITH e AS i"
};

const RowOrderCase kRowOrderCases[] = {
    {"", "1, 2, 3, 4", "MERGE (x:M {c: i % 3}) ON CREATE SET x.c = x.c + 12 RETURN x.c"},
    {"", "1, 2, 3, 4", "MERGE (x:M {c: i % 3}) ON MATCH SET x.c = x.c + 12 RETURN x.c"},
    {"", "1, 2, 1", "MERGE (x:M {c: i}) SET x.c = x.c + 12 RETURN x.c"},
    {"CREATE (:M {c: 1})", "1, 2, 1", "MERGE (x:M {c: i}) ON MATCH SET x.c = 7 RETURN x.c"},
    {"", "1, 2, 1", "MERGE (x:M {c: i}) ON CREATE SET x.v = i ON MATCH SET x.v = x.v + 10 RETURN x.v"},
    {"", "1, 2, 1", "MERGE (x:M {c: i}) ON CREATE SET x = {d: i} RETURN x.d"},
    {"", "1, 2, 1", "MERGE (x:M {c: i}) ON CREATE SET x:Done REMOVE x:M RETURN x.c"},
    {"", "1, 2, 1", "MERGE (x:M {c: i}) REMOVE x.c RETURN x.c"},
    {"", "1, 1", "CREATE (:M {c: 5}) MERGE (y:M {c: 5}) RETURN y.c"},
    {"", "1, 1, 2", "MERGE (x:M {c: i}) MERGE (y:M {c: i + 1}) RETURN x.c, y.c"},
    {"", "1, 2, 3", "MERGE (x:M {c: i}) ON CREATE SET x.by = 'x' MERGE (y:M {c: i + 1}) ON CREATE SET y.by = 'y' RETURN x.c"},
    {"", "1, 2, 3", "MERGE (x:M {c: i}) MERGE (y:M:N {c: i + 1}) RETURN x.c, y.c"},
    {"", "1, 2, 3", "MERGE (x:M {c: i}) MERGE (y:M {c: i + 1})-[:T]->(:E) RETURN x.c, y.c"},
    {"", "1, 1", "MERGE (a:A {k: 1}) MERGE (a)-[r:T {w: i}]->(b:B) ON CREATE SET r.w = r.w + 1 RETURN r.w"},
};

// Every node and relationship, each as one cell, sorted.
Cells stored_graph(zarn_db* db) {
  Cells graph = zarn_test::query_cells(db, "MATCH (n) RETURN [labels(n), properties(n)]");
  const Cells edges =
      zarn_test::query_cells(db, "MATCH (a)-[r]->(b) RETURN [type(r), properties(r), properties(a), properties(b)]");
  graph.insert(graph.end(), edges.begin(), edges.end());
  std::sort(graph.begin(), graph.end());
  return graph;
}

std::vector<std::string> split_elements(const std::string& elements) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= elements.size()) {
    const std::size_t comma = std::min(elements.find(',', start), elements.size());
    out.push_back(elements.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

struct RowOrderOutcome {
  Cells rows;
  Cells graph;
};

RowOrderOutcome run_on_fresh_db(const RowOrderCase& test, const std::vector<std::string>& statements) {
  zarn_db* db = nullptr;
  char* err = nullptr;
  RowOrderOutcome outcome;
  if (zarn_open(":memory:", &db, &err) != ZARN_OK) {
    ADD_FAILURE() << zarn_test::take(err);
    return outcome;
  }
  if (*test.setup != '\0') {
    EXPECT_EQ(zarn_test::run_text(db, test.setup), "ok");
  }
  for (const std::string& statement : statements) {
    const Cells rows = zarn_test::query_cells(db, statement.c_str());
    outcome.rows.insert(outcome.rows.end(), rows.begin(), rows.end());
  }
  outcome.graph = stored_graph(db);
  zarn_close(db);
  return outcome;
}

TEST(MergeRowOrder, EachRowSeesWhatTheRowsBeforeItWrote) {
  for (const char* route : {"0", "1"}) {
    const zarn_test::EnvScope small_writes(zarn_test::kSmallWriteSwitch, route);
    for (const RowOrderCase& test : kRowOrderCases) {
      const std::string whole = std::string("UNWIND [") + test.elements + "] AS i " + test.body;
      std::vector<std::string> one_per_row;
      for (const std::string& element : split_elements(test.elements)) {
        one_per_row.push_back("WITH " + element + " AS i " + test.body);
      }
      const RowOrderOutcome got = run_on_fresh_db(test, {whole});
      const RowOrderOutcome want = run_on_fresh_db(test, one_per_row);
      EXPECT_EQ(got.rows.size(), want.rows.size()) << whole << " (small-write route " << route << ")";
      EXPECT_EQ(got.graph, want.graph) << whole << " (small-write route " << route << ")";
    }
  }
}

}  // namespace merge_row_order_test
