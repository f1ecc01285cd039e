/*
 * Turns one function call in a RETURN into a projection item. Aggregates are looked up first, then
 * the scalar registry; a hook that declines, or a name the registry lacks, falls back to
 * lower_return_expr. Failures surface as invalid-query errors.
 */
#include "core/engine/ir/function_item.h"

#include "base/utf8.h"
#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/lower_return_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/scalar_function.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace {

// The arguments of a call as the query wrote them, "1, 'a'" (cut when long).
std::string argument_text(const CallArgs& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ", ";
    out += ql::cypher_text(args[i]);
  }
  // The cut applies to the joined text, so many short arguments are shortened as well as one long
  // one.
  return shortened_text(out, ql::kCypherExcerptBytes);
}

}  // namespace

ReturnItem lower_function_item(const ql::FunctionE& call, const FunctionCallContext& ctx,
                               const std::optional<std::string>& alias, const std::string& column) {
  // Must come before the DISTINCT check, as only aggregates accept DISTINCT.
  if (const CypherAggregate* aggregate = ctx.registry.lookup_aggregate_function(call.name)) {
    auto lowered = aggregate->lower_aggregate(call.args, call.distinct, alias, ctx);
    if (!lowered) throw invalid_query(std::move(lowered.error()));
    return ReturnItem::Agg{std::move(*lowered)};
  }
  if (call.distinct) {
    throw invalid_query("DISTINCT is only supported for aggregate functions: " +
                        ql::cypher_excerpt(ql::Expression(call)));
  }
  const auto as_scalar = [&](std::string_view failure_prefix, std::string_view name) -> ReturnItem {
    try {
      // The whole call is lowered again from the start, not just its arguments.
      IRExpr expr = lower_return_expr(ql::Expression(call), ReturnScopes{ctx.node_vars, ctx.edge_vars, ctx.path_vars});
      return ReturnItem::Scalar{std::move(expr), alias ? *alias : column, AggPhase::PreAgg};
    } catch (const EngineError&) {
      // A known function's own failure, such as its count, an argument of
      // the wrong type (a path variable given to properties()) or a temporal
      // literal that does not parse.
      if (find_scalar_function(call.name) || is_temporal_call_name(call.name) ||
          find_call(kValueCalls<ExprWalk>, call.name) != nullptr ||
          find_call(kGraphAccessorCalls, call.name) != nullptr) {
        // Keeps the original message of a known name. An unknown one gets a message such as
        // "Unknown function in RETURN: foo(1, 'a')" instead.
        throw;
      }
      throw invalid_query(std::string(failure_prefix) + std::string(name) + "(" + argument_text(call.args) + ")");
    }
  };
  const CypherFunction* function = ctx.registry.lookup_scalar_function(call.name);
  if (function == nullptr) return as_scalar("Unknown function in RETURN: ", call.name);
  auto item = function->return_item(call.args, ctx, alias);
  if (!item) throw invalid_query(std::move(item.error()));
  // The outer test covers errors, this one an empty success, which means the hook declined.
  if (*item) return std::move(**item);
  return as_scalar("Scalar function produced no ReturnItem: ", function->name());
}

}  // namespace zarn::engine::ir
