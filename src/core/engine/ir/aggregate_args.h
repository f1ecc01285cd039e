#pragma once
// What an aggregate call aggregates: a whole graph variable, a property of a
// node or relationship variable, a path's node list, relationship list or
// length, or any other expression lowered into the IR. The label names the
// argument in default aliases (sum(n.age) is "sum_age"). Failures are
// message texts, returned to the aggregate entry unchanged.

#include <optional>
#include <string>
#include <utility>

#include "core/engine/ir/function_registry.h"

namespace zarn::engine::ir {

using AggArgResult = types::Expected<std::pair<AggArg, std::string>, std::string>;

AggArgResult lower_agg_arg(const ql::Expression& arg, const FunctionCallContext& ctx);

// lower_expr over the node and relationship variables; a failure becomes
// "unsupported aggregate argument: {}" with the error's display text.
types::Expected<IRExpr, std::string> lower_agg_expr_arg(const ql::Expression& arg,
                                                        const FunctionCallContext& ctx);

// percentileDisc and percentileCont: (value, percentile), never DISTINCT.
// `name` is the registered name, whatever case the query used.
types::Expected<AggItem, std::string> lower_percentile_arg(AggKind kind, std::string_view name,
                                                           const CallArgs& args, bool distinct,
                                                           const std::optional<std::string>& alias,
                                                           const FunctionCallContext& ctx);

}  // namespace zarn::engine::ir
