#pragma once
// Runs a row-driven write on a fresh handle with ZARN_SMALL_WRITE_FAST_PATH
// set one way and records its outcome: the status, the stored nodes and
// relationships and the graph-shape rows, so the two routes can be compared.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "env_scope.h"
#include "explain_texts.h"
#include "memory_db_test.h"

namespace zarn_test {

// Sets a switch (the small-write one unless named) for one scope and
// restores what was there.
class SwitchScope : public EnvScope {
 public:
  explicit SwitchScope(const char* value, const char* name = kSmallWriteSwitch) : EnvScope(name, value) {}
};

// A fresh in-memory handle holding `setup`, with a route switch set for its
// lifetime.
class SwitchedDb {
 public:
  SwitchedDb(const char* switch_name, const char* value, const std::string& setup) : scope_(value, switch_name) {
    char* err = nullptr;
    EXPECT_EQ(zarn_open(":memory:", &db_, &err), ZARN_OK) << take(err);
    EXPECT_EQ(run_text(db_, setup.c_str()), "ok");
  }
  ~SwitchedDb() { zarn_close(db_); }
  SwitchedDb(const SwitchedDb&) = delete;
  SwitchedDb& operator=(const SwitchedDb&) = delete;

  std::vector<std::string> cells(const std::string& cypher) { return query_cells(db_, cypher.c_str()); }
  std::string run(const std::string& cypher) { return run_text(db_, cypher.c_str()); }
  zarn_db* db() { return db_; }

 private:
  SwitchScope scope_;
  zarn_db* db_ = nullptr;
};

// The cells of a read on the read fast path; the staged route must give the
// same cells.
inline std::vector<std::string> cells_on_both_read_routes(zarn_db* db, const char* cypher) {
  std::vector<std::string> fast;
  std::vector<std::string> staged;
  {
    SwitchScope scope("1", kReadFastPathSwitch);
    fast = query_cells(db, cypher);
  }
  {
    SwitchScope scope("0", kReadFastPathSwitch);
    staged = query_cells(db, cypher);
  }
  EXPECT_EQ(fast, staged) << cypher;
  return fast;
}

struct BulkSwitchOutcome {
  std::string status;  // "ok" or the first line of the error
  std::vector<std::string> graph;
  std::vector<std::string> edges;
  std::vector<std::string> shape;
  friend bool operator==(const BulkSwitchOutcome&, const BulkSwitchOutcome&) = default;
};

inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs `setup`, then `statement` with the parameters, on a fresh handle.
inline BulkSwitchOutcome run_with_params(const char* switch_value, const char* setup, const char* statement,
                                         zarn_query_params* params) {
  SwitchScope scope(switch_value);
  zarn_db* db = nullptr;
  char* err = nullptr;
  EXPECT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
  if (setup[0] != '\0') {
    EXPECT_EQ(zarn_run(db, setup, &err), ZARN_OK) << take(err);
  }
  const zarn_exec_options options{0, 0, params};
  BulkSwitchOutcome out;
  out.status = zarn_run_with_options(db, statement, &options, &err) == ZARN_OK ? "ok" : first_line(take(err));
  out.graph = query_cells(db, "MATCH (n) RETURN id(n), labels(n), properties(n) ORDER BY id(n)");
  out.edges = query_cells(
      db, "MATCH (a)-[r]->(b) RETURN id(r), type(r), id(a), id(b), properties(r) ORDER BY id(r)");
  out.shape = query_cells(db, "SHOW CURRENT GRAPH SHAPE");
  zarn_close(db);
  return out;
}

// The same with $rows holding `rows_json` (none: no parameters).
inline BulkSwitchOutcome run_case(const char* switch_value, const char* setup, const char* statement,
                                  const char* rows_json) {
  zarn_query_params* params = zarn_query_params_new();
  char* err = nullptr;
  if (rows_json != nullptr) {
    const std::string json(rows_json);
    EXPECT_EQ(zarn_query_params_set_json(params, "rows", 4, json.data(), json.size(), &err), ZARN_OK) << take(err);
  }
  BulkSwitchOutcome out = run_with_params(switch_value, setup, statement, params);
  zarn_query_params_free(params);
  return out;
}

struct SwitchCase {
  const char* name;
  const char* setup;
  const char* statement;
  const char* rows_json;
};

// Every case on equal fixtures, the switch on and off: the same status,
// graph and shape rows; a failing statement leaves the fixture untouched.
inline void expect_routes_agree(const SwitchCase& c) {
  SCOPED_TRACE(c.name);
  const BulkSwitchOutcome on = run_case("on", c.setup, c.statement, c.rows_json);
  const BulkSwitchOutcome off = run_case(" Off ", c.setup, c.statement, c.rows_json);
  EXPECT_EQ(on.status, off.status);
  EXPECT_EQ(on.graph, off.graph);
  EXPECT_EQ(on.edges, off.edges);
  EXPECT_EQ(on.shape, off.shape);
  if (on.status != "ok") {
    const BulkSwitchOutcome untouched = run_case("off", c.setup, "RETURN 1", nullptr);
    EXPECT_EQ(on.graph, untouched.graph);
    EXPECT_EQ(on.edges, untouched.edges);
    EXPECT_EQ(on.shape, untouched.shape);
  }
}

// EXPLAIN's SQL of each statement on one handle holding `setup`, with the
// switch on and then off: check(switch on, statement, sql).
template <class Check>
void check_explained_routes(const char* setup, const std::vector<std::string>& statements, Check check) {
  for (const bool on : {true, false}) {
    SwitchScope scope(on ? "on" : "off");
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(":memory:", &db, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_run(db, setup, &err), ZARN_OK) << take(err);
    for (const std::string& statement : statements) check(on, statement, explained_sql(db, statement));
    zarn_close(db);
  }
}

}  // namespace zarn_test
