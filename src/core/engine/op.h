#pragma once
// Engine steps: what a statement's plan is made of. Planners build them, the
// stream driver (core/statement_stream.h) runs them on the connection.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/bound_rows.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn::engine {

// A block's temporary binds table (for example __binds_<n> with __rn and its
// alias columns). The same names serve CREATE TEMP TABLE and the INSERT.
struct BindTable {
  std::string name;
  std::vector<std::string> cols;
};

// Engine code that runs on the connection between SQL steps. It may own
// data; it rebuilds its per-run state on every call, since plans are cached
// and run many times. Failures are thrown as EngineError.
using OpCallback = std::function<void(sqlite3*)>;

// Column flags of a yielded table: one byte per result column.
inline constexpr std::uint8_t kColumnPlain = 0;
inline constexpr std::uint8_t kColumnNode = 1;
inline constexpr std::uint8_t kColumnRelationship = 2;
inline constexpr std::uint8_t kColumnPath = 3;

namespace op {
struct BeginDeferred {};
struct BeginImmediate {};
struct Commit {};
struct CreateOrTruncateBind {
  BindTable table;
};
struct InsertSelect {
  BindTable into;
  std::string select_sql;
};
struct Exec {
  std::string sql;  // one or more statements separated by semicolons
};
struct WholeGraphClear {
  std::string sql;
};
// Rewrites the graph tables; runs in a transaction of its own (foreign keys
// off) when none is open.
struct StandaloneGraphRewrite {
  std::string sql;
};
struct MigrateDatabase {};
struct VacuumDatabase {};
struct YieldSelect {
  std::string select_sql;
  std::vector<std::uint8_t> column_flags;  // shorter lists are padded with kColumnPlain
  // The values of ?1..?N in select_sql; none unless the plan is a kept
  // template of bound parameters (core/bound_plans.h).
  std::vector<types::StoredCell> parameters = {};
};
struct CallbackFn {
  OpCallback f;
};
// Runs only inside a transaction the statement itself opened.
struct CallbackFnStandaloneTx {
  OpCallback f;
};
// The bound-source steps: a host row source as a virtual table, as a
// materialised temporary table, and the check that a source exists. The
// table's columns are the first `columns.size()` of the backing's.
struct BindRowsSource {
  std::string name;
  std::vector<std::string> columns;
  SharedBoundRows rows;
};
struct BindRowsMaterializedSource {
  std::string name;
  std::vector<std::string> columns;
  SharedBoundRows rows;
};
struct EnsureBindSource {
  std::string name;
};
}  // namespace op

// The variant order is part of the contract with EXPLAIN, which titles steps
// by it.
using Op = std::variant<op::BeginDeferred, op::BeginImmediate, op::Commit, op::CreateOrTruncateBind,
                        op::InsertSelect, op::Exec, op::WholeGraphClear, op::StandaloneGraphRewrite,
                        op::MigrateDatabase, op::VacuumDatabase, op::YieldSelect, op::CallbackFn,
                        op::CallbackFnStandaloneTx, op::BindRowsSource,
                        op::BindRowsMaterializedSource, op::EnsureBindSource>;

// The steps of one statement; `explain` makes the driver collect the plan
// instead of running it.
struct StatementPlan {
  std::vector<Op> ops;
  bool explain = false;
};

}  // namespace zarn::engine
