#pragma once
// Temporal function calls (date(...), time.statement(), datetime.truncate(...),
// datetime.fromepoch(...), duration.between(...) and their kin) are no
// ordinary functions: lowering recognises them by their exact, case-sensitive
// name and keeps them as a temporal constructor that an SQL function
// evaluates per row. Calls whose arguments are literals are folded to a
// constant beforehand (fold_temporal.h); this is the lowering for the rest.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/ir/fold_temporal.h"
#include "core/engine/ir/ir_expr.h"
#include "ql/ast/syntax_tree.h"
#include "types/temporal/temporal_names.h"

namespace zarn::engine::ir {

// The caller's own expression lowering, with the caller's scope, applied to
// every operand of the call. Its errors reach the caller unchanged.
using ArgumentLowerer = std::function<IRExpr(const ql::Expression&)>;

// The constructor of a temporal call; nothing when `expr` is no temporal call
// (not a function call, written with DISTINCT, or another name), so that the
// caller goes on with its ordinary lowering. Argument counts are checked
// before any argument is lowered; a wrong count throws an invalid-query
// error naming the function as written. Argument values are not checked here
// but when the constructor is evaluated.
std::optional<IRTemporalConstructor> lower_temporal_call(const ql::Expression& expr,
                                                         const ArgumentLowerer& lower_arg);

// What every expression lowering makes of a temporal call before it tries
// its own rules: the folded constant when the arguments are literals, else
// the TemporalConstructor; nothing when `expr` is no temporal call. Errors as
// fold_temporal_call and lower_temporal_call throw them.
std::optional<IRExpr> lower_temporal_expr(const ql::Expression& expr,
                                          const LiteralFolder& fold_literal,
                                          const ArgumentLowerer& lower_arg);

// Whether lowering takes a call of this name (written exactly so) as a
// temporal call: date, date.statement, date.truncate, duration.between, ...
bool is_temporal_call_name(std::string_view name);

// The value of `z` when the arguments are exactly one map literal {timezone: z}.
const ql::Expression* timezone_only_map_arg(const std::vector<ql::Expression>& args);

// Whether a constructor of `kind` with these arguments reads the transaction
// clock: date() is date.transaction() and date({timezone: z}) is
// date.transaction(z), for the kinds date ... datetime.
bool reads_transaction_clock(types::TemporalKind kind, const std::vector<ql::Expression>& args);

}  // namespace zarn::engine::ir
