#pragma once
// Whether a read's WHERE condition reads nothing of its row (WHERE
// length([1]) > 0): SQLite would test such a condition once before the
// first row, so the caller ties it to the row (row_condition.h).

#include "core/engine/ir/ir_filter.h"

namespace zarn::sql::read {

// True when no part of `filter` reads a variable, a property, a label, a
// row field or a pattern. Telling a condition that does read the row apart
// is only an optimisation: tying it to the row is always right.
bool filter_reads_no_row(const engine::ir::ResolvedWhereIR& filter);

// True when `filter` reads no row and draws no random value and no
// realtime clock reading: it has the same value wherever it is tested.
bool filter_has_one_value(const engine::ir::ResolvedWhereIR& filter);

// True as well when a part of `filter` computes a value from no row (a call,
// an access or arithmetic over literals: it may fail), even where other
// parts read the row: SQLite would test such a condition once it has joined
// the tables those parts read, before the row is whole.
bool filter_waits_for_whole_row(const engine::ir::ResolvedWhereIR& filter);

// True when evaluating `filter` may raise: a part of it computes a value (a
// call, an access or arithmetic, over the row or not) or tests a pattern.
// Comparisons of properties, labels and literals cannot fail, so a read may
// test them on rows no statement row reaches. The second form reads the
// WHERE of a pattern predicate.
bool filter_may_fail(const engine::ir::ResolvedWhereIR& filter);
bool filter_may_fail(const engine::ir::WhereIR& filter);

// True when computing `value`, one operand of a condition, may raise: it is
// neither a literal (a list or map of literals included) nor a variable read
// as it is. The test filter_may_fail applies to each operand; the second
// form reads a projected value.
bool value_may_fail(const engine::ir::ResolvedIRExpr& value);
bool value_may_fail(const engine::ir::IRExpr& value);

}  // namespace zarn::sql::read
