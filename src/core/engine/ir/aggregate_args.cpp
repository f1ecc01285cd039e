/*
 * Lowers an aggregate's argument to the most specific form that fits: a graph variable's slot, a
 * property of one, a part of a path, or else a general expression. lower_agg_arg tries these
 * shapes in turn. Its optional-returning helpers answer nullopt to pass the argument on, while a
 * value or an error text settles it. General expressions go through lower_agg_expr_arg, which
 * turns a thrown EngineError into a message. lower_percentile_arg lowers its value the same way
 * and its percentile as an expression.
 */
#include "core/engine/ir/aggregate_args.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/syntax_operators.h"

#include "core/engine/ir/lower_expr.h"

namespace zarn::engine::ir {

namespace {

using types::unexpected;

// The path variable an argument names, itself or picked out of a literal
// ([p][0]): a path so held is the path, read from its rows rather than built
// whole into the literal and read back.
const std::string* held_path(const ql::Expression& arg, const FunctionCallContext& ctx) {
  const std::string* var = held_variable(arg);
  return var != nullptr && ctx.path_vars.contains(*var) ? var : nullptr;
}

// nodes(p) and relationships(p): nothing when the call goes on to be lowered
// as an expression.
std::optional<AggArgResult> path_list_arg(const ql::FunctionE& call, std::string_view name,
                                          bool nodes, const FunctionCallContext& ctx) {
  const std::string display(name);
  // A wrong argument count is a final error, not nullopt, so the call never reaches the expression
  // lowering.
  if (call.args.size() != 1) return AggArgResult(unexpected(display + "() expects exactly 1 argument"));
  if (const std::string* path = held_path(call.args.front(), ctx)) {
    // The lookup cannot fail, because held_path returns only names present in path_vars.
    const Slot slot = ctx.path_vars.at(*path);
    AggArg arg = nodes ? AggArg(AggArg::PathNodes{slot}) : AggArg(AggArg::PathRels{slot});
    return AggArgResult(std::pair{std::move(arg), display + "(" + *path + ")"});
  }
  // Tests the argument's own name, not one held in a literal: nodes(n) on a node variable is
  // refused here, and other arguments go on as expressions.
  const std::string* var = var_name(call.args.front());
  if (var != nullptr && (ctx.node_vars.contains(*var) || ctx.edge_vars.contains(*var))) {
    return AggArgResult(unexpected(display + "() arg must be a path variable"));
  }
  return std::nullopt;
}

// length(p) of a path variable; nothing when the call goes on to be lowered
// as an expression (a string, a path held in a list value).
std::optional<AggArgResult> path_length_arg(const ql::FunctionE& call, const FunctionCallContext& ctx) {
  if (call.args.size() != 1) return AggArgResult(unexpected(std::string("length() expects exactly 1 argument")));
  const std::string* path = held_path(call.args.front(), ctx);
  if (path == nullptr) return std::nullopt;
  return AggArgResult(std::pair{AggArg(AggArg::PathLength{ctx.path_vars.at(*path)}), "length(" + *path + ")"});
}

// base.key over a node or relationship variable, or one held in a literal
// ([a][0].k); nullopt for any other base, which is read as an expression.
std::optional<AggArgResult> property_arg(const ql::PropertyAccess& access, const FunctionCallContext& ctx) {
  const std::string* var = held_variable(*access.base);
  if (var == nullptr) return std::nullopt;
  const auto node = slot_in(ctx.node_vars, *var);
  const auto edge = slot_in(ctx.edge_vars, *var);
  if (!node && !edge) return std::nullopt;
  // For n.age the key is a name node and for n['age'] a string literal; both give the key "age".
  // Any other key over a graph variable is an error and does not fall back to an expression.
  std::string key;
  if (const std::string* key_var = var_name(*access.key)) {
    key = *key_var;
  } else if (const auto* literal = std::get_if<ql::PrimV>(&access.key->node);
             literal != nullptr && std::holds_alternative<std::string>(*literal)) {
    key = std::get<std::string>(*literal);
  } else {
    return AggArgResult(unexpected(std::string("agg arg rhs must be identifier or string")));
  }
  // The bare key serves as the label, so the variable's name does not show in a default alias.
  if (node) return AggArgResult(std::pair{AggArg(AggArg::NodeProp{*node, key}), key});
  return AggArgResult(std::pair{AggArg(AggArg::EdgeProp{*edge, key}), key});
}

// The last resort. Every argument lowered here gets the same label, "expr", whatever it contains.
AggArgResult expression_arg(const ql::Expression& arg, const FunctionCallContext& ctx) {
  auto lowered = lower_agg_expr_arg(arg, ctx);
  if (!lowered) return unexpected(std::move(lowered.error()));
  return std::pair{AggArg(AggArg::Expr{std::move(*lowered)}), std::string("expr")};
}

}  // namespace

AggArgResult lower_agg_arg(const ql::Expression& arg, const FunctionCallContext& ctx) {
  // A bare name is always settled in this block. One that is no path, node or relationship is
  // taken as an ordinary variable by name, with no check here that it exists.
  if (const std::string* var = var_name(arg)) {
    if (const auto path = slot_in(ctx.path_vars, *var)) return std::pair{AggArg(AggArg::Path{*path}), *var};
    if (const auto node = slot_in(ctx.node_vars, *var)) return std::pair{AggArg(AggArg::NodeId{*node}), *var};
    if (const auto edge = slot_in(ctx.edge_vars, *var)) return std::pair{AggArg(AggArg::EdgeId{*edge}), *var};
    return std::pair{AggArg(AggArg::Expr{IRExpr::Var{*var}}), *var};
  }
  // A call marked DISTINCT skips the path forms and is lowered as an expression.
  if (const auto* call = std::get_if<ql::FunctionE>(&arg.node); call != nullptr && !call->distinct) {
    // Function names match in any case, and the lowered form goes into labels and errors:
    // Length(p) is labelled "length(p)".
    const std::string name = ascii_lower(call->name);
    if (name == "nodes" || name == "relationships") {
      if (auto result = path_list_arg(*call, name, name == "nodes", ctx)) return std::move(*result);
    } else if (name == "length") {
      if (auto result = path_length_arg(*call, ctx)) return std::move(*result);
    }
  }
  if (const auto* general = std::get_if<ql::GeneralExpr>(&arg.node)) {
    if (const auto* access = std::get_if<ql::PropertyAccess>(general)) {
      if (auto result = property_arg(*access, ctx)) return std::move(*result);
    }
  }
  return expression_arg(arg, ctx);
}

types::Expected<IRExpr, std::string> lower_agg_expr_arg(const ql::Expression& arg,
                                                        const FunctionCallContext& ctx) {
  // Only EngineError becomes a message; any other exception passes through to the caller.
  try {
    // Path variables are not handed to these scopes, which is why lower_agg_arg has to pick out
    // path arguments beforehand.
    return lower_expr(arg, VarScopes::over(ctx.node_vars, ctx.edge_vars));
  } catch (const EngineError& e) {
    return unexpected("unsupported aggregate argument: " + e.message());
  }
}

types::Expected<AggItem, std::string> lower_percentile_arg(AggKind kind, std::string_view name,
                                                           const CallArgs& args, bool distinct,
                                                           const std::optional<std::string>& alias,
                                                           const FunctionCallContext& ctx) {
  const std::string display(name);
  if (distinct) return unexpected(display + "(DISTINCT ...) is not supported");
  if (args.size() != 2) return unexpected(display + "() expects 2 arguments");
  // Lowered before the percentile, so if both arguments are bad the value's error is the one
  // returned.
  auto value = lower_agg_arg(args[0], ctx);
  if (!value) return unexpected(std::move(value.error()));
  std::optional<IRExpr> percentile;
  try {
    percentile = lower_expr(args[1], VarScopes::over(ctx.node_vars, ctx.edge_vars));
  } catch (const EngineError& e) {
    return unexpected("unsupported percentile argument: " + e.message());
  }
  // References into value: moving arg out leaves label intact for the alias. With the name
  // percentileDisc, the argument n.age and no alias, the result is "percentileDisc_age".
  auto& [arg, label] = *value;
  return AggItem{kind, std::move(arg), std::move(percentile), false,
                 alias ? *alias : display + "_" + label};
}

}  // namespace zarn::engine::ir
