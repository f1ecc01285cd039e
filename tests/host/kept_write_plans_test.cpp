// A write repeated with parameters keeps its plan per text and parameter
// kinds: each call must still write its own values, a change of kinds must
// plan again, and so must every change the kept plan depends on (indexes,
// dictionary rows a rollback took back, labels unknown when it was planned).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "memory_db_test.h"
#include "owned_text.h"
#include "zarn.h"

namespace kept_write_plans_test {

using zarn_test::take;

struct Null {};
using Value = std::variant<Null, std::int64_t, double, std::string>;
struct Param {
  const char* name;
  Value value;
};

constexpr const char* kSetScore = "MATCH (p:P {id: $id}) SET p.score = $v";
constexpr const char* kCreateP = "CREATE (:P {id: $id, name: $name})";
constexpr const char* kLink = "MATCH (a:P {id: $a}), (b:P {id: $b}) CREATE (a)-[:R {w: $w}]->(b)";

class KeptWritePlans : public zarn_test::MemoryDbTest {
 protected:
  void TearDown() override {
    zarn_tx_close(tx_);
    MemoryDbTest::TearDown();
  }

  zarn_query_params* params_of(const std::vector<Param>& params) {
    zarn_query_params* out = zarn_query_params_new();
    for (const Param& p : params) {
      const std::size_t n = std::strlen(p.name);
      if (const auto* i = std::get_if<std::int64_t>(&p.value)) zarn_query_params_set_i64(out, p.name, n, *i, nullptr);
      else if (const auto* f = std::get_if<double>(&p.value)) zarn_query_params_set_f64(out, p.name, n, *f, nullptr);
      else if (const auto* t = std::get_if<std::string>(&p.value))
        zarn_query_params_set_text(out, p.name, n, t->data(), t->size(), nullptr);
      else zarn_query_params_set_null(out, p.name, n, nullptr);
    }
    return out;
  }

  // Runs the write with the parameters, in the open transaction when there
  // is one: "ok" or the error.
  std::string write(const char* cypher, const std::vector<Param>& params) {
    zarn_query_params* values = params_of(params);
    const zarn_exec_options options{0, 0, values};
    char* err = nullptr;
    const int32_t status = tx_ != nullptr ? zarn_tx_run_with_options(tx_, cypher, &options, &err)
                                          : zarn_run_with_options(db_, cypher, &options, &err);
    zarn_query_params_free(values);
    return status == ZARN_OK ? "ok" : take(err);
  }

  void begin() {
    char* err = nullptr;
    ASSERT_EQ(zarn_tx_begin(db_, &tx_, &err), ZARN_OK) << take(err);
  }
  void end(bool commit) {
    char* err = nullptr;
    ASSERT_EQ(commit ? zarn_tx_commit(tx_, &err) : zarn_tx_rollback(tx_, &err), ZARN_OK) << take(err);
    zarn_tx_close(tx_);
    tx_ = nullptr;
  }

  zarn_tx* tx_ = nullptr;
};

TEST_F(KeptWritePlans, RepeatedCallsWriteTheirOwnValues) {
  for (std::int64_t id = 1; id <= 4; ++id)
    ASSERT_EQ(write(kCreateP, {{"id", id}, {"name", "n" + std::to_string(id)}}), "ok") << id;
  for (std::int64_t id = 1; id <= 4; ++id) ASSERT_EQ(write(kSetScore, {{"id", id}, {"v", id + 0.5}}), "ok") << id;
  for (std::int64_t a = 1; a <= 3; ++a) ASSERT_EQ(write(kLink, {{"a", a}, {"b", a + 1}, {"w", a * 10}}), "ok") << a;
  EXPECT_EQ(cells("MATCH (p:P) RETURN p.id, p.name, p.score ORDER BY p.id"),
            (std::vector<std::string>{"int:1", "text:n1", "float:1.500000", "int:2", "text:n2", "float:2.500000", "int:3",
                                      "text:n3", "float:3.500000", "int:4", "text:n4", "float:4.500000"}));
  EXPECT_EQ(cells("MATCH (a:P)-[r:R]->(b:P) RETURN a.id, b.id, r.w ORDER BY a.id"),
            (std::vector<std::string>{"int:1", "int:2", "int:10", "int:2", "int:3", "int:20", "int:3", "int:4", "int:30"}));
}

// The same text with values of other kinds: each call is written as its
// own kind, a text id finds only the node keyed by that text, and NULL
// removes the property.
TEST_F(KeptWritePlans, SameTextWithOtherKinds) {
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2}), (:P {id: '1'})"), "ok");
  struct Case {
    std::vector<Param> params;
    std::vector<std::string> expected;  // id and score of the three nodes
  };
  const Case cases[] = {
      {{{"id", std::int64_t{1}}, {"v", 2.5}}, {"text:1", "null", "int:1", "float:2.500000", "int:2", "null"}},
      {{{"id", std::int64_t{2}}, {"v", 3.5}}, {"text:1", "null", "int:1", "float:2.500000", "int:2", "float:3.500000"}},
      {{{"id", std::int64_t{1}}, {"v", std::int64_t{7}}}, {"text:1", "null", "int:1", "int:7", "int:2", "float:3.500000"}},
      {{{"id", std::int64_t{2}}, {"v", std::int64_t{8}}}, {"text:1", "null", "int:1", "int:7", "int:2", "int:8"}},
      {{{"id", std::string("1")}, {"v", std::string("t")}}, {"text:1", "text:t", "int:1", "int:7", "int:2", "int:8"}},
      {{{"id", std::string("2")}, {"v", std::string("u")}}, {"text:1", "text:t", "int:1", "int:7", "int:2", "int:8"}},
      {{{"id", std::int64_t{1}}, {"v", Null{}}}, {"text:1", "text:t", "int:1", "null", "int:2", "int:8"}},
      {{{"id", std::int64_t{2}}, {"v", 9.5}}, {"text:1", "text:t", "int:1", "null", "int:2", "float:9.500000"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(write(kSetScore, cases[i].params), "ok") << i;
    EXPECT_EQ(cells("MATCH (p:P) RETURN p.id, p.score ORDER BY p.id"), cases[i].expected)
        << i;
  }
}

// A kept plan looks the node up through the index it was planned with: a
// text key indexed or not, before and after the index, finds the same node.
TEST_F(KeptWritePlans, WritesAcrossIndexChanges) {
  ASSERT_EQ(run("CREATE (:P {name: 'a'}), (:P {name: 'b'}), (:P {name: 'c'})"), "ok");
  const char* set_by_name = "MATCH (p:P {name: $name}) SET p.n = $n";
  std::int64_t n = 0;
  const auto round = [&](const char* when) {
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(write(set_by_name, {{"name", std::string(name)}, {"n", ++n}}), "ok") << when;
    const std::int64_t last = n;
    EXPECT_EQ(cells("MATCH (p:P) RETURN p.name, p.n ORDER BY p.name"),
              (std::vector<std::string>{"text:a", "int:" + std::to_string(last - 2), "text:b",
                                        "int:" + std::to_string(last - 1), "text:c", "int:" + std::to_string(last)}))
        << when;
  };
  round("no index");
  ASSERT_EQ(run("CREATE INDEX p_name FOR (n:P) ON (n.name)"), "ok");
  round("index");
  ASSERT_EQ(run("DROP INDEX p_name"), "ok");
  round("index dropped");
  ASSERT_EQ(run("CREATE INDEX p_name FOR (n:P) ON (n.name)"), "ok");
  round("index again");
}

// The label and keys a first call adds to the dictionaries go with the
// transaction's rollback; the next transaction's calls must add them again.
TEST_F(KeptWritePlans, RolledBackDictionaryRowsAreNotReused) {
  begin();
  for (std::int64_t id = 1; id <= 3; ++id) ASSERT_EQ(write("CREATE (:Fresh {fresh_key: $id})", {{"id", id}}), "ok");
  end(false);
  ASSERT_EQ(run("CREATE (:Other {other_key: 1})"), "ok");  // may take the freed ids
  begin();
  for (std::int64_t id = 4; id <= 6; ++id) ASSERT_EQ(write("CREATE (:Fresh {fresh_key: $id})", {{"id", id}}), "ok");
  end(true);
  EXPECT_EQ(cells("MATCH (n:Fresh) RETURN labels(n), keys(n), n.fresh_key ORDER BY n.fresh_key"),
            (std::vector<std::string>{R"(json:["Fresh"])", R"(json:["fresh_key"])", "int:4", R"(json:["Fresh"])",
                                      R"(json:["fresh_key"])", "int:5", R"(json:["Fresh"])", R"(json:["fresh_key"])",
                                      "int:6"}));
  EXPECT_EQ(cells("MATCH (n:Other) RETURN labels(n), keys(n)"),
            (std::vector<std::string>{R"(json:["Other"])", R"(json:["other_key"])"}));
}

// A node looked up by a label no node had when the write was first planned
// is found once it exists.
TEST_F(KeptWritePlans, LabelCreatedAfterTheFirstCalls) {
  const char* set_late = "MATCH (n:Late {id: $id}) SET n.seen = $v";
  for (std::int64_t v = 1; v <= 3; ++v) ASSERT_EQ(write(set_late, {{"id", std::int64_t{1}}, {"v", v}}), "ok");
  ASSERT_EQ(run("CREATE (:Late {id: 1})"), "ok");
  for (std::int64_t v = 4; v <= 6; ++v) ASSERT_EQ(write(set_late, {{"id", std::int64_t{1}}, {"v", v}}), "ok");
  EXPECT_EQ(cells("MATCH (n:Late) RETURN n.seen"), (std::vector<std::string>{"int:6"}));
}

// A call that fails inside a transaction writes nothing; the calls before
// it stay, and the calls after it write their own values.
TEST_F(KeptWritePlans, FailingCallInsideTransactionLeavesNothing) {
  ASSERT_EQ(run("CREATE (:P {id: 1}), (:P {id: 2})"), "ok");
  begin();
  ASSERT_EQ(write(kSetScore, {{"id", std::int64_t{1}}, {"v", 1.5}}), "ok");
  ASSERT_EQ(write(kSetScore, {{"id", std::int64_t{2}}, {"v", 2.5}}), "ok");
  EXPECT_NE(write(kSetScore, {{"id", std::int64_t{2}}}), "ok");  // $v missing
  ASSERT_EQ(write(kSetScore, {{"id", std::int64_t{1}}, {"v", 3.5}}), "ok");
  end(true);
  EXPECT_EQ(cells("MATCH (p:P) RETURN p.id, p.score ORDER BY p.id"),
            (std::vector<std::string>{"int:1", "float:3.500000", "int:2", "float:2.500000"}));
}

}  // namespace kept_write_plans_test
