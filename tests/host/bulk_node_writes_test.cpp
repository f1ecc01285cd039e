// Row-driven node writes (UNWIND + CREATE, UNWIND + MATCH + SET, UNWIND +
// MERGE [+ SET]) with the small-write switch on and off: the same outcome,
// the same stored graph and the same graph-shape counters either way, and a
// failing statement fails both ways and writes nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bulk_write_switch.h"

namespace {

using zarn_test::BulkSwitchOutcome;
using zarn_test::run_case;
using zarn_test::run_with_params;
using zarn_test::SwitchCase;
using zarn_test::SwitchScope;
using zarn_test::take;

// Drives row-based node writes through two routes and checks that they end in the same place. Each
// table entry gives a setup, a statement and JSON for $rows; a null JSON pointer leaves $rows
// unset, so those statements carry their rows as literals. The table loop replays an entry on a
// fresh in-memory handle per switch value and compares status, nodes, relationships and shape
// rows. Agreement alone would also hold if both routes were wrong in the same way, so the later
// tests compare against fixed ids, properties and error text. Some of those build their rows from
// typed cells instead of JSON.
const SwitchCase kSwitchCases[] = {
    // CREATE
    {"create from a literal list, NULLs and a repeated label", "",
     "UNWIND [{k: 1, s: 'a'}, {k: null, s: 'b'}, {k: 3}] AS row CREATE (:A:A {k: row.k, s: row.s})", nullptr},
    {"create from parameter rows of every plain kind", "CREATE (:Old {k: 0})",
     "UNWIND $rows AS r CREATE (n:P {id: r.id, name: r.name}) SET n.flag = r.flag, n.tags = r.tags",
     R"([{"id": 1, "name": "a", "flag": true, "tags": [1, 2]}, {"id": 2.5, "name": "b", "flag": false,
         "tags": [0.5]}, {"id": 3}])"},
    {"create from parameter rows holding lists of texts and booleans", "",
     "UNWIND $rows AS r CREATE (:P {t: r.t})", R"([{"t": ["x", "y"]}, {"t": [true]}, {"t": [1, 2.5]}])"},
    {"create after a renaming WITH, a concatenation and a constant", "",
     "UNWIND $rows AS r WITH r.first AS f, r.last AS l CREATE (:P {name: f + ' ' + l, n: 1 + 2, none: null})",
     R"([{"first": "Ada", "last": "L"}, {"first": "Bo"}])"},
    {"create without labels or properties", "", "UNWIND $rows AS r CREATE ()", R"([{}, {}])"},
    {"create from an empty list", "CREATE (:P {id: 1})", "UNWIND $rows AS r CREATE (:P {id: r.id})", "[]"},
    // SET
    {"set by key: the later row wins, NULL removes, 1.0 finds 1",
     "CREATE (:P {id: 1}), (:P {id: 2, v: 'x'}), (:Q {id: 1}), (:P {id: '1'})",
     "UNWIND $rows AS row MATCH (n:P {id: row.id}) SET n.v = row.v, n.w = 7",
     R"([{"id": 1, "v": "a"}, {"id": 1, "v": "b"}, {"id": 2, "v": null}, {"id": 5, "v": "z"},
         {"id": 1.0, "v": 3}])"},
    {"set by id changes the stored class", "CREATE (:P {v: 'x'}), (:P:Q {v: 1}), (:R)",
     "UNWIND $rows AS row MATCH (n) WHERE id(n) = row.id SET n.v = row.v",
     R"([{"id": 1, "v": 5}, {"id": 2, "v": "t"}, {"id": 3, "v": [1.5]}, {"id": 9, "v": 1}, {"id": "2", "v": 0}])"},
    {"set with a constant filter on the match", "CREATE (:P {id: 1, kind: 'x'}), (:P {id: 1, kind: 'y'})",
     "UNWIND [{id: 1}] AS row MATCH (n:P {id: row.id, kind: 'y'}) SET n.seen = true", nullptr},
    {"set on a label nobody has", "CREATE (:P {id: 1})",
     "UNWIND $rows AS row MATCH (n:Missing {id: row.id}) SET n.v = row.v", R"([{"id": 1, "v": 2}])"},
    {"set keeps existing values", "CREATE (:P {id: 1, v: 'kept'}), (:P {id: 2})",
     "UNWIND $rows AS row MATCH (n:P {id: row.id}) SET n.v = coalesce(n.v, row.v)",
     R"([{"id": 1, "v": "a"}, {"id": 2, "v": null}, {"id": 2, "v": "b"}])"},
    // MERGE
    {"merge keys 1, 2, 1", "", "UNWIND $rows AS r MERGE (:P {id: r.id})", R"([{"id": 1}, {"id": 2}, {"id": 1}])"},
    {"merge 1 and 1.0 into one node, 1 and '1' into two, existing nodes first",
     "CREATE (:P {id: 1, v: 'old'}), (:Q {id: 2})", "UNWIND $rows AS row MERGE (n:P {id: row.id}) SET n.v = row.v",
     R"([{"id": 1, "v": "a"}, {"id": 2, "v": "b"}, {"id": 1.0, "v": "c"}, {"id": "1", "v": "d"},
         {"id": 3, "v": null}, {"id": 2}])"},
    {"merge after a renaming WITH with two labels", "CREATE (:P {id: 2})",
     "UNWIND $rows AS r WITH r.id AS i, r.v AS v MERGE (p:P:R {id: i}) SET p.v = v",
     R"([{"id": 1, "v": 1}, {"id": 2, "v": 2}, {"id": 1, "v": 3}])"},
    {"merge sees nodes of a statement earlier in the text", "",
     "CREATE (:P:Q {id: 1}); UNWIND [{id: 1}] AS r MERGE (p:P {id: r.id})", nullptr},
    {"merge list and boolean keys", "CREATE (:P {id: [1, 2]})", "UNWIND $rows AS r MERGE (:P {id: r.id})",
     R"([{"id": [1, 2]}, {"id": [2]}, {"id": [2]}, {"id": true}, {"id": true}])"},
    {"set by long text keys sharing their first 12 characters",
     "CREATE (:P {id: 'abcdefghijklmn-1'}), (:P {id: 'abcdefghijklmn-2'})",
     "UNWIND $rows AS row MATCH (n:P {id: row.id}) SET n.v = row.v", R"([{"id": "abcdefghijklmn-2", "v": 1}])"},
    {"the same scripts twice in one text", "",
     "UNWIND [{k: 1}] AS r CREATE (:P {k: r.k}); UNWIND [{k: 2}] AS r CREATE (:P {k: r.k}); "
     "UNWIND [{k: 1, v: 1}] AS r MERGE (n:P {k: r.k}) SET n.v = r.v; "
     "UNWIND [{k: 3, v: 2}] AS r MERGE (n:P {k: r.k}) SET n.v = r.v",
     nullptr},
    {"merge with a NULL key fails and writes nothing", "CREATE (:P {id: 1})",
     "UNWIND $rows AS r MERGE (p:P {id: r.id}) SET p.v = 1", R"([{"id": 2}, {"id": null}])"},
};

// Checks inside expect_routes_agree are non-fatal and run under a trace with the case name, so one
// mismatch is reported by name and the remaining entries still run.
TEST(BulkNodeWritesTest, SwitchOnAndOffAgree) {
  for (const SwitchCase& c : kSwitchCases) zarn_test::expect_routes_agree(c);
}

// The table only proves that both routes report the same status; this pins the wording, including
// the property name. The search is for a substring because the status holds the first line of the
// error, which may have more text around the message.
TEST(BulkNodeWritesTest, NullMergeKeyNamesTheKey) {
  const BulkSwitchOutcome on = run_case("on", "", "UNWIND $rows AS r MERGE (p:P {id: r.id})", R"([{"id": null}])");
  EXPECT_NE(on.status.find("MERGE cannot match a null property value for 'id'"), std::string::npos) << on.status;
}

// The two bare nodes of the setup take ids 1 and 2, so the rows a, b and c must become nodes 3, 4
// and 5. A gap, or ids handed out in another order, changes the cell list.
TEST(BulkNodeWritesTest, CreatedNodesTakeConsecutiveIdsInRowOrder) {
  const BulkSwitchOutcome on = run_case("on", "CREATE (), ()", "UNWIND $rows AS r CREATE (:P {k: r.k})",
                              R"([{"k": "a"}, {"k": "b"}, {"k": "c"}])");
  // The graph query returns id, labels and properties ordered by id, so every three cells describe
  // one node: five nodes give fifteen cells.
  EXPECT_EQ(on.graph, (std::vector<std::string>{"int:1", "json:[]", "json:{}", "int:2", "json:[]", "json:{}",
                                                "int:3", R"(json:["P"])", R"(json:{"k":"a"})", "int:4",
                                                R"(json:["P"])", R"(json:{"k":"b"})", "int:5", R"(json:["P"])",
                                                R"(json:{"k":"c"})"}));
}

// Rows apply in order: the first row with a value fills a missing property
// and later rows find it set, on both routes.
TEST(BulkNodeWritesTest, KeepExistingTakesTheFirstRowWithAValue) {
  // Row one evaluates coalesce(null, null) and leaves v missing, row two stores "a", and row three
  // finds "a" and keeps it. Evaluating all rows against the state before the statement would lose
  // this and could let "b" win.
  const char* rows = R"([{"id": 1, "v": null}, {"id": 1, "v": "a"}, {"id": 1, "v": "b"}])";
  const std::vector<std::string> expected{"int:1", R"(json:["P"])", R"(json:{"id":1,"v":"a"})"};
  for (const char* route : {"on", "off"}) {
    const BulkSwitchOutcome matched = run_case(
        route, "CREATE (:P {id: 1})", "UNWIND $rows AS row MATCH (n:P {id: row.id}) SET n.v = coalesce(n.v, row.v)",
        rows);
    EXPECT_EQ(matched.graph, expected) << route;
    // The three rows repeat key 1, so MERGE must end with a single node, which is why the MATCH
    // form's expected graph serves here too.
    const BulkSwitchOutcome merged =
        run_case(route, "", "UNWIND $rows AS row MERGE (n:P {id: row.id}) SET n.v = coalesce(n.v, row.v)", rows);
    EXPECT_EQ(merged.graph, expected) << route;
  }
}

// Rows given column by column, some cells absent, agree as the JSON rows do.
TEST(BulkNodeWritesTest, RowMapColumnsAgree) {
  const zarn_str_view columns[] = {{"id", 2}, {"v", 1}};
  // Cells lie row by row, two per row in column order: (1, 0.5), (2, true), (1, 9). The presence
  // array uses the same order.
  const zarn_cell cells[] = {{ZARN_CELL_INT, 1, 0.0, nullptr, 0}, {ZARN_CELL_FLOAT, 0, 0.5, nullptr, 0},
                             {ZARN_CELL_INT, 2, 0.0, nullptr, 0}, {ZARN_CELL_BOOL, 1, 0.0, nullptr, 0},
                             {ZARN_CELL_INT, 1, 0.0, nullptr, 0}, {ZARN_CELL_INT, 9, 0.0, nullptr, 0}};
  // The final 0 marks the last cell absent, so its 9 must never be stored. That row's r.v reads as
  // null, and SET then removes the 0.5 the first row put on node id 1.
  const uint8_t present[] = {1, 1, 1, 1, 1, 0};
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  ASSERT_EQ(zarn_query_params_set_row_map_columns(params, "rows", 4, 3, columns, 2, cells, present, &err), ZARN_OK)
      << take(err);
  const char* statement = "UNWIND $rows AS r MERGE (n:P {id: r.id}) SET n.v = r.v";
  // Both runs borrow the same parameter object; run_with_params does not free it, so the release
  // has to wait until the second run is done.
  const BulkSwitchOutcome on = run_with_params("on", "CREATE (:P {id: 2, v: 'x'})", statement, params);
  const BulkSwitchOutcome off = run_with_params("off", "CREATE (:P {id: 2, v: 'x'})", statement, params);
  zarn_query_params_free(params);
  EXPECT_EQ(on, off);
  // Equal outcomes could also be two equal failures, so the stored graph is checked as well. The
  // existing node keeps internal id 1 and its 'x' becomes true; the merged key 1 becomes node 2
  // with no v left.
  EXPECT_EQ(on.graph, (std::vector<std::string>{"int:1", R"(json:["P"])", R"(json:{"id":2,"v":true})", "int:2",
                                                R"(json:["P"])", R"(json:{"id":1})"}));
}

// Host rows bound under a name drive the same script.
TEST(BulkNodeWritesTest, BoundHostRowsCreateNodes) {
  // Declared before the handle is opened, so the switch stays set through binding, the write and
  // the close.
  SwitchScope scope("on");
  zarn_db* db = nullptr;
  char* err = nullptr;
  ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  const zarn_str_view columns[] = {{"id", 2}, {"name", 4}};
  // The text cell holds only a pointer and a length into this string, so the string must be a
  // named local and not a temporary; it lives until the test ends.
  const std::string ann = "ann";
  const zarn_cell cells[] = {{ZARN_CELL_INT, 7, 0.0, nullptr, 0},
                             {ZARN_CELL_TEXT, 0, 0.0, reinterpret_cast<const uint8_t*>(ann.data()), ann.size()},
                             {ZARN_CELL_INT, 8, 0.0, nullptr, 0},
                             {ZARN_CELL_NULL, 0, 0.0, nullptr, 0}};
  // Two columns and two rows account for the four cells. The binding must exist before the
  // statement that looks up 'people' by name.
  ASSERT_EQ(zarn_bind_cells(db, "people", columns, 2, cells, 2, &err), ZARN_OK) << take(err);
  EXPECT_EQ(zarn_test::run_text(db, "UNWIND BIND('people') AS r CREATE (:P {id: r.id, name: r.name})"), "ok");
  // The second row's NULL name must read back as null while its id is still stored; ordering by
  // n.id fixes the cell order.
  EXPECT_EQ(zarn_test::query_cells(db, "MATCH (n:P) RETURN n.id, n.name ORDER BY n.id"),
            (std::vector<std::string>{"int:7", "text:ann", "int:8", "null"}));
  zarn_close(db);
}

}  // namespace
