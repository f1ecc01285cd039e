// Texts holding a NUL character or U+10FFFF on every route: string
// predicates compare whole texts, map keys stay whole in property maps, and
// no such text cuts the generated SQL short.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bulk_write_switch.h"
#include "memory_db_test.h"

namespace {

using zarn_test::kReadFastPathSwitch;
using zarn_test::MemoryDbTest;
using zarn_test::query_cells;
using zarn_test::SwitchScope;
using zarn_test::take;

// "x", "x<NUL>y", "<U+10FFFF>z", "x<NUL>", "a_b", "ab".
constexpr const char* kTexts = R"(["x", "x\u0000y", "\udbff\udfffz", "x\u0000", "a_b", "ab"])";

// Adds one set of query parameters to the in-memory database fixture. It is made after the base
// SetUp and freed before the base TearDown, so it never outlives the database, and values set in
// it stay bound for later statements of the same test.
class TextValuesTest : public MemoryDbTest {
 protected:
  void SetUp() override {
    MemoryDbTest::SetUp();
    params_ = zarn_query_params_new();
  }
  void TearDown() override {
    zarn_query_params_free(params_);
    MemoryDbTest::TearDown();
  }

  void set_json(const char* name, const std::string& json) {
    char* err = nullptr;
    ASSERT_EQ(zarn_query_params_set_json(params_, name, std::strlen(name), json.data(), json.size(), &err), ZARN_OK)
        << take(err);
  }

  // Runs a statement with the parameters: "ok" or the error.
  std::string run_with_params(const std::string& cypher) {
    const zarn_exec_options options{0, 0, params_};
    char* err = nullptr;
    return zarn_run_with_options(db_, cypher.c_str(), &options, &err) == ZARN_OK ? "ok" : take(err);
  }

  // The cells of a read on the read fast path; the staged route must agree.
  std::vector<std::string> read_cells(const std::string& cypher) {
    std::vector<std::string> fast;
    std::vector<std::string> staged;
    {
      // Each scope sits in a block of its own, so the first setting has ended before the second
      // one begins.
      SwitchScope scope("1", kReadFastPathSwitch);
      fast = cells(cypher.c_str());
    }
    {
      SwitchScope scope("0", kReadFastPathSwitch);
      staged = cells(cypher.c_str());
    }
    // A mismatch is recorded without stopping, and the caller still gets the fast-path cells to
    // compare with its own expectation.
    EXPECT_EQ(fast, staged) << cypher;
    return fast;
  }

  zarn_query_params* params_ = nullptr;
};

// Takes the size because the literals hold NULs: from "x\0y" alone, std::string would keep just
// "x".
std::string text(const char* bytes, std::size_t size) { return "text:" + std::string(bytes, size); }

TEST_F(TextValuesTest, StringPredicatesCompareWholeTexts) {
  set_json("s", kTexts);
  ASSERT_EQ(run_with_params("UNWIND $s AS s CREATE (:S {s: s})"), "ok");
  const std::string nul_y = text("x\0y", 3);
  const std::string x_nul = text("x\0", 2);
  // U+10FFFF takes four bytes in UTF-8, so with the z the text is five bytes long. In kTexts the
  // same character is written as a surrogate pair.
  const std::string top = text("\xF4\x8F\xBF\xBFz", 5);
  struct Case {
    std::string predicate;
    std::vector<std::string> texts;  // in text order
  };
  const Case cases[] = {
      {"STARTS WITH ''", {"text:a_b", "text:ab", "text:x", x_nul, nul_y, top}},
      {"STARTS WITH 'x\\u0000'", {x_nul, nul_y}},
      {"STARTS WITH 'x\\u0000y'", {nul_y}},
      {"STARTS WITH 'x'", {"text:x", x_nul, nul_y}},
      {"STARTS WITH 'a_'", {"text:a_b"}},
      {"STARTS WITH '\\uffff'", {}},
      {"ENDS WITH '\\u0000y'", {nul_y}},
      {"ENDS WITH '\\u0000'", {x_nul}},
      {"ENDS WITH 'z'", {top}},
      {"CONTAINS '\\u0000'", {x_nul, nul_y}},
      {"CONTAINS '_'", {"text:a_b"}},
  };
  // The first pass runs without an index. The second creates it over the nodes already stored and
  // repeats all cases, so both ways of finding the rows must agree.
  for (const bool indexed : {false, true}) {
    if (indexed) {
      ASSERT_EQ(run("CREATE INDEX s_text FOR (n:S) ON (n.s)"), "ok");
    }
    for (const Case& c : cases) {
      // Stored properties (with and without an index), and the same texts as
      // values of the query.
      for (const std::string& query : {"MATCH (n:S) WHERE n.s " + c.predicate + " RETURN n.s ORDER BY n.s",
                                       "MATCH (n:S) WITH n.s AS s WHERE s " + c.predicate + " RETURN s ORDER BY s",
                                       "UNWIND $s AS s WITH s WHERE s " + c.predicate + " RETURN s ORDER BY s"}) {
        const zarn_exec_options options{0, 0, params_};
        for (const char* setting : {"1", "0"}) {
          // The switch is set around each single statement, so both read routes see the same
          // query, data and parameters.
          SwitchScope scope(setting, kReadFastPathSwitch);
          char* err = nullptr;
          zarn_table* table = nullptr;
          ASSERT_EQ(zarn_exec_one_with_options(db_, query.c_str(), &options, &table, &err), ZARN_OK) << take(err);
          const std::vector<std::string> got = zarn_test::table_cells(table);
          zarn_table_close(table);
          EXPECT_EQ(got, c.texts) << query << " / " << setting << (indexed ? " / indexed" : "");
        }
      }
    }
  }
  // The prefix U+10FFFF itself, through a parameter (no escape writes it).
  set_json("p", R"("\udbff\udfff")");
  // U+10FFFF is the highest code point, so no greater character exists that could close a range of
  // texts with this prefix. Only the text that begins with it may come back.
  for (const char* setting : {"1", "0"}) {
    SwitchScope scope(setting, kReadFastPathSwitch);
    const zarn_exec_options options{0, 0, params_};
    char* err = nullptr;
    zarn_table* table = nullptr;
    ASSERT_EQ(
        zarn_exec_one_with_options(db_, "MATCH (n:S) WHERE n.s STARTS WITH $p RETURN n.s", &options, &table, &err),
        ZARN_OK)
        << take(err);
    EXPECT_EQ(zarn_test::table_cells(table), std::vector<std::string>{top}) << setting;
    zarn_table_close(table);
  }
}

// Row-driven writes filter by the same predicates on both write routes.
TEST_F(TextValuesTest, WriteFiltersCompareWholeTexts) {
  for (const char* setting : {"1", "0"}) {
    SwitchScope writes(setting);
    set_json("s", kTexts);
    // Both settings use the same database, so the nodes of the first pass have to go before the
    // second creates its six; otherwise the counts would add up.
    ASSERT_EQ(run_with_params("MATCH (n) DETACH DELETE n"), "ok");
    ASSERT_EQ(run_with_params("UNWIND $s AS s CREATE (:S {s: s})"), "ok");
    ASSERT_EQ(run("MATCH (n:S) WHERE n.s STARTS WITH 'x\\u0000' SET n.starts = true"), "ok");
    ASSERT_EQ(run("MATCH (n:S) WHERE n.s ENDS WITH '\\u0000y' SET n.ends = true"), "ok");
    ASSERT_EQ(run("MATCH (n:S) WHERE n.s STARTS WITH '' SET n.all = true"), "ok");
    // count skips nulls, so it counts the nodes each SET reached: two start with x and a NUL, one
    // ends in a NUL and y, and the empty prefix holds for all six.
    EXPECT_EQ(cells("MATCH (n:S) RETURN count(n.starts), count(n.ends), count(n.all)"),
              (std::vector<std::string>{"int:2", "int:1", "int:6"}))
        << setting;
  }
}

TEST_F(TextValuesTest, NulInAMapKeyKeepsThePropertyMapWhole) {
  // The two keys are equal up to the NUL. If the longer one were cut there, both would be "a" and
  // one value would be lost, so the reads below check that there are two keys with their own
  // values 2 and 1.
  set_json("m", R"({"a\u0000b": 1, "a": 2})");
  const std::string whole = "json:{\"a\":2,\"a\\u0000b\":1}";
  for (const char* setting : {"1", "0"}) {
    SwitchScope writes(setting);
    ASSERT_EQ(run_with_params("MATCH (n) DETACH DELETE n"), "ok");
    // The same map goes to a node and to a relationship. The second :M node gets no properties,
    // and the reads skip it by matching the node the relationship starts from.
    ASSERT_EQ(run_with_params("CREATE (n:M) SET n = $m CREATE (n)-[r:R]->(:M) SET r = $m"), "ok");
    EXPECT_EQ(read_cells("MATCH (n:M)-[r]->() RETURN properties(n), properties(r)"),
              (std::vector<std::string>{whole, whole}))
        << setting;
    EXPECT_EQ(read_cells("MATCH (n:M)-[r]->() RETURN n.a, n['a\\u0000b'], "
                         "size(keys(n)), r['a\\u0000b']"),
              (std::vector<std::string>{"int:2", "int:1", "int:2", "int:1"}))
        << setting;
    const std::vector<std::string> node = read_cells("MATCH (n:M)-->() RETURN n");
    ASSERT_EQ(node.size(), 1u);
    // The JSON of a node holds more than its properties, so the test looks for that part alone.
    EXPECT_NE(node[0].find("\"properties\":{\"a\":2,\"a\\u0000b\":1}"), std::string::npos) << node[0];
  }
  // The map itself, as a value of the query.
  const zarn_exec_options options{0, 0, params_};
  char* err = nullptr;
  zarn_table* table = nullptr;
  // Here the map comes straight from the parameter and is never stored, and looking up the key
  // with the NUL must still give 1.
  ASSERT_EQ(zarn_exec_one_with_options(db_, "RETURN $m AS m, $m['a\\u0000b'] AS v", &options, &table, &err), ZARN_OK)
      << take(err);
  EXPECT_EQ(zarn_test::table_cells(table), (std::vector<std::string>{whole, "int:1"}));
  zarn_table_close(table);
}

}  // namespace
