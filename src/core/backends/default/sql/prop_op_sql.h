#pragma once
// The operators of WHERE predicates over the SQL of their operands, as the
// read, existential and binds-row filters write them alike.

#include <string>
#include <string_view>

#include "core/backends/default/sql/cypher_ops.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::sql {

// Whether op is one of Eq .. Gte.
constexpr bool is_comparison(engine::ir::PropOp op) noexcept { return op <= engine::ir::PropOp::Gte; }

// "=", "<>", "<", "<=", ">", ">=" for Eq .. Gte.
std::string_view prop_op_sql(engine::ir::PropOp op);

// Cypher's comparison (Eq .. Gte) of two SQL values, as SQL truth.
std::string cypher_compare_sql(std::string_view l, engine::ir::PropOp op, std::string_view r);

// A range or set test of a property value, marked as passing most rows. SQLite
// then checks it on a row it reaches by id, and reads the value index's range
// only where that table drives the join; still an index term for it.
std::string broad_test_sql(std::string_view test);

// The string test StartsWith, EndsWith or Contains names (Contains for any
// other operator).
StringPredicate string_predicate(engine::ir::PropOp op);

}  // namespace zarn::sql
