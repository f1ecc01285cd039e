// Lists as keys: [1] and [1.0] are equal wherever values are compared as
// keys (property patterns, MERGE, IN, DISTINCT, grouping), however the list
// was written and stored, on every read and write route.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace {

using zarn_test::BulkSwitchOutcome;
using zarn_test::cells_on_both_read_routes;
using zarn_test::MemoryDbTest;
using zarn_test::run_case;

using Cells = std::vector<std::string>;

// One write to try and the graph it must leave. A list that fails to match shows as a missing
// property, an extra node, or a missing or extra relationship.
struct WriteCase {
  const char* setup;
  const char* statement;
  Cells graph;  // id, labels and properties of every node afterwards
  std::size_t edges;
};

// Each write on both write routes: the graph it leaves, and the routes agree
// on the stored shape too.
void expect_writes(const std::vector<WriteCase>& cases) {
  for (const WriteCase& c : cases) {
    // The first argument is the switch setting: "1" runs with the shortcuts, "0" on the staged
    // route. Setup and statement are the same in both runs, so a difference between the outcomes
    // comes from the route.
    const BulkSwitchOutcome on = run_case("1", c.setup, c.statement, nullptr);
    const BulkSwitchOutcome off = run_case("0", c.setup, c.statement, nullptr);
    for (const BulkSwitchOutcome* out : {&on, &off}) {
      const char* route = out == &on ? "shortcuts" : "staged";
      EXPECT_EQ(out->status, "ok") << c.statement << " / " << route;
      EXPECT_EQ(out->graph, c.graph) << c.statement << " / " << route;
      // The outcome holds five cells for a relationship, so one expected relationship means 5
      // cells and none means an empty list.
      EXPECT_EQ(out->edges.size(), c.edges * 5) << c.statement << " / " << route;
    }
    // The case has no expected shape. The routes are held against each other, so a list stored
    // differently by one of them fails even when graph and edges match.
    EXPECT_EQ(on.shape, off.shape) << c.statement;
  }
}

// The stored list and the list looked for are equal in value but spelled differently, in both
// directions: integers stored and floats sought, then the reverse.
TEST(ListKeyEquality, WritesMatchListsByValue) {
  const char* ints = "CREATE (:P {f: [1]})";
  const char* pair = "CREATE (:P {f: [1, 2]})";
  const char* floats = "CREATE (:P {f: [1.0, 2.0]})";
  // A match leaves the stored spelling alone: MERGE with [1, 2] on a node holding [1.0, 2.0] still
  // leaves [1.0,2.0]. A MERGE that missed would add a node, three more cells, or for a
  // relationship key a second edge, 10 cells instead of 5.
  expect_writes({
      {ints, "UNWIND [{f: [1.0], v: 'y'}] AS row MATCH (n:P {f: row.f}) SET n.v = row.v",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1],\"v\":\"y\"}"}, 0},
      {ints, "UNWIND [{f: [1.0]}] AS row MATCH (n:P) WHERE n.f = row.f SET n.v = 'y'",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1],\"v\":\"y\"}"}, 0},
      {ints, "UNWIND [{f: [1.0]}] AS row MATCH (n:P {f: row.f}) CREATE (n)-[:R]->(n)",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1]}"}, 1},
      {ints, "UNWIND [{f: [1.0]}] AS row MERGE (n:P {f: row.f})", {"int:1", "json:[\"P\"]", "json:{\"f\":[1]}"}, 0},
      {ints, "UNWIND [{f: [1.0], v: 'y'}] AS row MERGE (n:P {f: row.f}) SET n.v = row.v",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1],\"v\":\"y\"}"}, 0},
      {pair, "MERGE (n:P {f: [1.0, 2.0]})", {"int:1", "json:[\"P\"]", "json:{\"f\":[1,2]}"}, 0},
      {floats, "MERGE (n:P {f: [1, 2]})", {"int:1", "json:[\"P\"]", "json:{\"f\":[1.0,2.0]}"}, 0},
      {floats, "UNWIND [[1, 2], [1.0, 2]] AS l MERGE (n:P {f: l})",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1.0,2.0]}"}, 0},
      // Rows whose lists are equal make one node.
      {"", "UNWIND [[1], [1.0], [2]] AS l MERGE (:P {f: l})",
       {"int:1", "json:[\"P\"]", "json:{\"f\":[1]}", "int:2", "json:[\"P\"]", "json:{\"f\":[2]}"}, 0},
      // Relationship keys.
      {"CREATE (:A)-[:R {f: [1]}]->(:B)", "MATCH (a:A), (b:B) MERGE (a)-[:R {f: [1.0]}]->(b)",
       {"int:1", "json:[\"A\"]", "json:{}", "int:2", "json:[\"B\"]", "json:{}"}, 1},
      {"CREATE (:A)-[:R {f: [1]}]->(:B)", "UNWIND [[1.0]] AS l MATCH (a:A)-[r:R {f: l}]->(b) SET b.v = 1",
       {"int:1", "json:[\"A\"]", "json:{}", "int:2", "json:[\"B\"]", "json:{\"v\":1}"}, 1},
  });
}

class ListKeyReads : public MemoryDbTest {
 protected:
  // The cells of a read on both read routes, which must agree.
  Cells read_cells(const char* cypher) { return cells_on_both_read_routes(db_, cypher); }
};

TEST_F(ListKeyReads, EqualListsAreOneKey) {
  // The four :P nodes make two keys, [1] with [1.0] and [1, 2] with [1.0, 2.0], and g pairs them
  // the same way. The single :Q adds an unconnected part to a pattern without multiplying rows: 4
  // x 1 is still 4, so each list keeps its count of 2.
  ASSERT_EQ(run("CREATE (:P {f: [1], g: 1}), (:P {f: [1.0], g: 1.0}), (:P {f: [1, 2], g: 2}), "
                "(:P {f: [1.0, 2.0], g: 2}), (:Q)"),
            "ok");
  struct Case {
    const char* query;
    Cells cells;
  };
  // Cells are listed row after row, and queries that return several rows have an ORDER BY to fix
  // their order. Where equal lists collapse, the first spelling is expected. Grouped by n.g, the
  // group of 1 holds [1] and [1.0], which count as one distinct list.
  const Case cases[] = {
      {"RETURN [1] = [1.0], [1] IN [[1.0]], [[1, 2]] = [[1.0, 2.0]]", {"bool:true", "bool:true", "bool:true"}},
      {"MATCH (n:P {f: [1.0]}) RETURN count(n)", {"int:2"}},
      {"MATCH (n:P) WHERE n.f IN [[1.0, 2]] RETURN count(n)", {"int:2"}},
      {"UNWIND [[1, 2], [1.0, 2.0]] AS l RETURN DISTINCT l", {"json:[1,2]"}},
      {"UNWIND [[1, 2], [1.0, 2.0], [2]] AS l RETURN count(DISTINCT l)", {"int:2"}},
      {"UNWIND [[1], [1.0]] AS l RETURN l, count(*)", {"json:[1]", "int:2"}},
      {"UNWIND [[1], [1.0]] AS l WITH DISTINCT l RETURN count(*)", {"int:1"}},
      {"UNWIND [{a: [1], b: 2}, {b: 2.0, a: [1.0]}] AS m RETURN count(DISTINCT m)", {"int:1"}},
      {"MATCH (n:P) RETURN count(DISTINCT n.f)", {"int:2"}},
      {"MATCH (n:P) WITH DISTINCT n.f AS f RETURN count(*)", {"int:2"}},
      {"MATCH (n:P) RETURN n.f, count(*) ORDER BY size(n.f)", {"json:[1]", "int:2", "json:[1,2]", "int:2"}},
      {"MATCH (n:P) RETURN DISTINCT n.g ORDER BY n.g", {"int:1", "int:2"}},
      {"MATCH (n:P), (q:Q) RETURN n.f, count(q) ORDER BY size(n.f)", {"json:[1]", "int:2", "json:[1,2]", "int:2"}},
      {"MATCH (n:P), (q:Q) RETURN DISTINCT n.f ORDER BY size(n.f)", {"json:[1]", "json:[1,2]"}},
      {"OPTIONAL MATCH (n:P) RETURN DISTINCT n.f ORDER BY n.f", {"json:[1]", "json:[1,2]"}},
      {"MATCH (n:P) OPTIONAL MATCH (n)-->(x) RETURN DISTINCT n.f, x ORDER BY n.f",
       {"json:[1]", "null", "json:[1,2]", "null"}},
      // collect(DISTINCT) keeps the first of equal values.
      {"UNWIND [[1.0], [1], [2]] AS v RETURN collect(DISTINCT v), size(collect(DISTINCT v))",
       {"json:[[1.0],[2]]", "int:2"}},
      {"UNWIND [{a: [1.0]}, {a: [1]}, 1, 1.0] AS v RETURN collect(DISTINCT v)", {"json:[{\"a\":[1.0]},1]"}},
      {"MATCH (n:P) RETURN size(collect(DISTINCT n.f))", {"int:2"}},
      {"MATCH (n:P) WITH collect(DISTINCT n.f) AS l RETURN size(l)", {"int:2"}},
      {"MATCH (n:P), (q:Q) RETURN size(collect(DISTINCT n.f))", {"int:2"}},
      {"MATCH (n:P) RETURN n.g, size(collect(DISTINCT n.f)) ORDER BY n.g", {"int:1", "int:1", "int:2", "int:1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_cells(c.query), c.cells) << c.query;
}

// Lists of texts or booleans carried in rows are stored as the typed lists
// their literals are, so MERGE finds them on both write routes.
TEST(ListKeyEquality, RowListsAreStoredTyped) {
  const char* create = "UNWIND [{v: ['a']}, {v: [true]}] AS row CREATE (:U {v: row.v})";
  // Lists written in the pattern itself give the reference shape; the lists that arrive through
  // row.v are compared with it under both settings.
  const BulkSwitchOutcome literal = run_case("0", "", "CREATE (:U {v: ['a']}), (:U {v: [true]})", nullptr);
  for (const char* setting : {"1", "0"}) {
    const BulkSwitchOutcome rows = run_case(setting, "", create, nullptr);
    EXPECT_EQ(rows.shape, literal.shape) << setting;
    // The same create now serves as setup, so both MERGE clauses meet lists that came from rows.
    // An unchanged graph, ids included, shows that each found its node; a miss would add a third.
    const BulkSwitchOutcome merged =
        run_case(setting, create, "MERGE (:U {v: ['a']}) MERGE (:U {v: [true]})", nullptr);
    EXPECT_EQ(merged.graph, rows.graph) << setting;
  }
}

}  // namespace
