#pragma once
// Wrappers added to the plans of queries after they are built: the cleanup
// of the runtime's temporary tables and views at the head of a plan, and the
// statement-clock step for plans whose SQL reads the statement or
// transaction time. Applied in this order: cleanup, then clock.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/op.h"

struct sqlite3;

namespace zarn::runtime {

// Names of the runtime's temporary tables and views start with one of these
// (Stage 3's pattern part tables are "__binds_<n>__c<i>"). Stage 3's path
// and name tables are created only when missing, so a leftover one would
// carry old rows into the next statement.
inline constexpr std::array<std::string_view, 17> kTempObjectPrefixes = {
    "__binds_", "__pad_",  "__union_",    "__zarn_fts_", "__zarn_vector_", "__zarn_gs_",  "__zarn_bulk_",   "__new_",
    "__deleted_", "__del_", "__set_", "__label_transition_", "__merge_", "__zarn_native_", "__opt_", "__path_",
    "__zarn_stage3_"};

// Drops every temporary table and view whose name starts with one of the
// prefixes (a byte-wise prefix test: "_" is no wildcard). The first failing
// drop is thrown as EngineError (Sqlite).
void drop_temp_objects_with_prefixes(sqlite3* db, std::span<const std::string_view> prefixes);

// Puts a callback step dropping the runtime's temporary objects in front of
// every step, transaction steps included.
void prepend_temp_cleanup_op(std::vector<engine::Op>& steps);

// The step that renews temp.__zarn_stmt_clock and creates
// temp.__zarn_tx_clock when the transaction has none yet.
extern const char* const kStatementClockSql;

// Whether the text mentions __zarn_tx_clock or __zarn_stmt_clock.
bool sql_reads_clock(std::string_view sql) noexcept;
// Whether the SQL of any Exec, WholeGraphClear, StandaloneGraphRewrite,
// InsertSelect or YieldSelect step reads a clock.
bool plan_reads_clock(const std::vector<engine::Op>& steps) noexcept;
// Inserts the clock step right after the first begin step, or at the front
// when the plan has none.
void insert_stmt_clock_op(std::vector<engine::Op>& steps);

}  // namespace zarn::runtime
