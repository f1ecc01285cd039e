/*
 * Turns the items of a RETURN or WITH into output columns, and its ORDER BY into pairs of name and
 * direction. ItemLowerer::lower peels off the AS alias, and dispatch chooses the column by syntax
 * form: graph variables and their properties become slot columns, calls try count, coalesce and
 * the aggregate registry before the general function lowering, and the remaining forms go to
 * lower_return_expr. The scope is borrowed and only read, so one item cannot change how the next
 * is lowered. An aggregate that fails to lower may get a second try with its unknown names bound
 * to the UNWIND driver's slot; collect_unbound gathers those names.
 */
#include "core/engine/ir/lower_return_items.h"

#include <algorithm>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/fold_temporal.h"
#include "core/engine/ir/function_item.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_return_expr.h"
#include "core/engine/ir/row_fields.h"
#include "ql/ast/debug_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace return_items_lowering {

using types::Overload;

// An aggregate keeps its alias one level down, in its AggItem, hence the arm of its own. The
// generic arm needs a direct `alias` member in each other alternative, so a new kind of ReturnItem
// without one will not compile here.
void set_item_alias(ReturnItem& item, std::string alias) {
  std::visit(Overload{
                 [&](ReturnItem::Agg& agg) { agg.item.alias = std::move(alias); },
                 [&](auto& other) { other.alias = std::move(alias); },
             },
             item.node);
}

// Walks the expression recursively and appends names as it meets them, repeats included: x + x
// yields x twice, and the aggregate lowering removes the duplicates afterwards. One `depth`
// counter is handed down through the recursion, so the guard measures nesting and not the number
// of expressions visited.
void collect_unbound(const ql::Expression& expr, const ProjectionScope& scope, std::vector<std::string>& out,
                     std::size_t& depth) {
  DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto visit = [&](const ql::Expression& child) { collect_unbound(child, scope, out, depth); };
  std::visit(Overload{
                 [&](const ql::VarE& v) {
                   // varlen_names is asked separately, so a relationship with a hop range counts
                   // as known even when edge_vars has no entry for it.
                   if (!scope.node_vars.contains(v.name) && !scope.edge_vars.contains(v.name) &&
                       !scope.path_vars.contains(v.name) && !scope.varlen_names.contains(v.name)) {
                     out.push_back(v.name);
                   }
                 },
                 [&](const ql::ListV& list) {
                   for (const auto& element : list.elements) visit(element);
                 },
                 [&](const ql::MapE& map) {
                   for (const auto& entry : map.entries) visit(entry.value);
                 },
                 [&](const ql::Alias& alias) { visit(*alias.expr); },
                 [&](const ql::ArithmeticExpr& e) {
                   visit(*e.left);
                   // A unary operation has no right operand.
                   if (e.right) visit(**e.right);
                 },
                 [&](const ql::FunctionE& call) {
                   for (const auto& arg : call.args) visit(arg);
                 },
                 [&](const ql::GeneralExpr& general) {
                   // The key of a property access is not visited: in x.age the key can itself be a
                   // VarE, and `age` would then be reported as an unbound variable.
                   const auto* access = std::get_if<ql::PropertyAccess>(&general);
                   if (access != nullptr && var_name(*access->base) != nullptr) visit(*access->base);
                 },
                 [](const auto&) {},
             },
             expr.node);
}

// Holds references only, so the scope must outlive the lowerer. exprs_ repackages three of the
// scope's maps in the form lower_return_expr takes.
class ItemLowerer {
 public:
  explicit ItemLowerer(const ProjectionScope& scope)
      : scope_(scope), exprs_{scope.node_vars, scope.edge_vars, scope.path_vars} {}

  // Strips the outermost alias only. An alias nested deeper gets no arm of its own in dispatch and
  // ends up in other().
  ReturnItem lower(const ql::Expression& item) {
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) return dispatch(*alias->expr, alias->name);
    return dispatch(item, std::nullopt);
  }

 private:
  ReturnItem dispatch(const ql::Expression& expr, const std::optional<std::string>& alias) {
    // The AS alias wins, then the rendered text of the item; the fallback is used only when the
    // renderer yields nothing.
    const auto name = [&](std::string_view fallback) {
      if (alias) return *alias;
      return render_item_text(expr).value_or(std::string(fallback));
    };
    const auto scalar = [&](IRExpr lowered, std::string_view fallback = "expr") -> ReturnItem {
      return ReturnItem::Scalar{std::move(lowered), name(fallback), AggPhase::PreAgg};
    };
    return std::visit(
        Overload{
            [&](const ql::PrimV& v) { return scalar(IRExpr::Const{v}); },
            [&](const ql::ListV&) { return scalar(lower_return_expr(expr, exprs_)); },
            [&](const ql::MapE&) { return scalar(lower_return_expr(expr, exprs_)); },
            [&](const ql::ArithmeticExpr&) {
              // RETURN 1 + 2 becomes the constant 3, yet its column is still named from the
              // expression, because name() renders `expr` and not the folded value.
              if (auto folded = fold_arith(expr)) return scalar(IRExpr::Const{std::move(*folded)});
              return scalar(lower_return_expr(expr, exprs_));
            },
            [&](const ql::VarE& v) { return variable(v.name, alias.value_or(v.name)); },
            [&](const ql::GeneralExpr& general) -> ReturnItem {
              const auto* access = std::get_if<ql::PropertyAccess>(&general);
              if (access != nullptr) {
                // Only a bare variable as base can be matched to a slot; a property of anything
                // else is computed as a general expression.
                if (const std::string* base = var_name(*access->base)) return property(*base, *access, alias);
              }
              return other(expr, alias);
            },
            [&](const ql::FunctionE& call) { return function(call, expr, alias); },
            [&](const auto&) { return other(expr, alias); },
        },
        expr.node);
  }

  // The order of the lookups decides the column. The hop-range test stands before the edge slots,
  // so that a variable-length relationship which also has an edge slot is not returned as a single
  // Edge. A name found nowhere is no error here: it becomes a Var that is read by name.
  ReturnItem variable(const std::string& var, std::string alias) {
    if (const auto node = slot_in(scope_.node_vars, var)) return ReturnItem::Node{*node, std::move(alias)};
    if (scope_.varlen_names.contains(var)) {
      // Without exactly one matching path the list cannot be taken from a path, and the variable
      // is read by its name instead.
      if (const auto path = varlen_path_of(var, scope_)) return ReturnItem::PathRels{*path, std::move(alias)};
      return ReturnItem::Scalar{IRExpr::Var{var}, std::move(alias), AggPhase::PreAgg};
    }
    if (const auto edge = slot_in(scope_.edge_vars, var)) return ReturnItem::Edge{*edge, std::move(alias)};
    if (const auto path = slot_in(scope_.path_vars, var)) return ReturnItem::Path{*path, std::move(alias)};
    return ReturnItem::Scalar{IRExpr::Var{var}, std::move(alias), AggPhase::PreAgg};
  }

  ReturnItem property(const std::string& var, const ql::PropertyAccess& access,
                      const std::optional<std::string>& alias) {
    const std::string* key = property_key_of(*access.key);
    if (key == nullptr) {
      throw invalid_query("property access rhs must be Var or String, got " + ql::debug_expression_excerpt(*access.key));
    }
    // Built from the parts, so RETURN n.age names its column "n.age" even where the key was
    // written as a string.
    std::string name = alias ? *alias : var + "." + *key;
    if (const auto node = slot_in(scope_.node_vars, var)) return ReturnItem::NodeProperty{*node, *key, std::move(name)};
    if (const auto edge = slot_in(scope_.edge_vars, var)) return ReturnItem::EdgeProperty{*edge, *key, std::move(name)};
    // Neither a node nor an edge: the name is taken as a row value and the key as a field of it.
    return ReturnItem::Scalar{row_field_expr<SymbolicVar>(var, *key), std::move(name), AggPhase::PreAgg};
  }

  // count over a hop-range variable and coalesce are tested before the registry, so a registry
  // entry of the same name is not consulted for those forms. These two tests compare the
  // lower-cased name, while the registry gets the name as written.
  ReturnItem function(const ql::FunctionE& call, const ql::Expression& whole,
                      const std::optional<std::string>& alias) {
    const std::string lname = ascii_lower(call.name);
    const std::string rendered = render_item_text(whole).value_or(call.name);
    // The plain form turns into a row count: three matched rows give 3 without reading the list.
    // With DISTINCT the values themselves matter, so that form is left to the registry.
    if (!call.distinct && lname == "count" && call.args.size() == 1) {
      // A variable-length relationship list is there on every row that matched.
      const std::string* var = var_name(call.args.front());
      if (var != nullptr && scope_.varlen_names.contains(*var)) {
        return ReturnItem::Agg{AggItem{AggKind::Count, AggArg::Star{}, std::nullopt, false, alias.value_or(rendered)}};
      }
    }
    if (!call.distinct && lname == "coalesce") {
      std::vector<IRExpr> args;
      args.reserve(call.args.size());
      for (const auto& arg : call.args) args.push_back(lower_return_expr(arg, exprs_));
      IRExpr value = lower_coalesce(std::move(args));
      return ReturnItem::Scalar{std::move(value), alias.value_or(rendered), AggPhase::PreAgg};
    }
    const FunctionCallContext ctx{scope_.registry, scope_.node_vars, scope_.edge_vars, scope_.path_vars,
                                  scope_.path_bindings};
    if (const CypherAggregate* aggregate = scope_.registry.lookup_aggregate_function(call.name)) {
      return ReturnItem::Agg{lower_aggregate_call(*aggregate, call, whole, alias, ctx)};
    }
    ReturnItem item = lower_function_item(call, ctx, alias, rendered);
    // Without an AS alias the text of the whole call replaces the name lower_function_item chose;
    // that name stands only when the text cannot be rendered.
    if (!alias) {
      if (auto text = render_item_text(whole)) set_item_alias(item, std::move(*text));
    }
    return item;
  }

  // Tries the call against the real scope first. A second try needs both a driver slot and at
  // least one name no scope knows; otherwise the first error is thrown. With node_vars {n: 0,
  // __unwind: 1}, a sum(x) that fails is tried again with {n: 0, __unwind: 1, x: 1}, so x reads
  // the driver's slot. If that fails too, the second error is the one reported.
  AggItem lower_aggregate_call(const CypherAggregate& aggregate, const ql::FunctionE& call,
                               const ql::Expression& whole, const std::optional<std::string>& alias,
                               const FunctionCallContext& ctx) {
    auto built = aggregate.lower_aggregate(call.args, call.distinct, alias, ctx);
    if (!built) {
      // Below an UNWIND driver, names no scope knows are read from the
      // driver's row.
      const auto driver = slot_in(scope_.node_vars, "__unwind");
      std::vector<std::string> unbound;
      if (driver) {
        for (const auto& arg : call.args) collect_unbound_vars(arg, scope_, unbound);
      }
      // std::unique drops only neighbouring repeats, so the sort must come first: [y, x, y]
      // becomes [x, y, y] and then [x, y].
      std::sort(unbound.begin(), unbound.end());
      unbound.erase(std::unique(unbound.begin(), unbound.end()), unbound.end());
      if (unbound.empty()) throw invalid_query(std::move(built.error()));
      // The names are added to a copy, so the binding to the driver does not leak into later
      // items.
      NameSlots widened = scope_.node_vars;
      for (const auto& name : unbound) widened[name] = *driver;
      const FunctionCallContext retry{ctx.registry, widened, ctx.edge_vars, ctx.path_vars, ctx.path_bindings};
      built = aggregate.lower_aggregate(call.args, call.distinct, alias, retry);
      if (!built) throw invalid_query(std::move(built.error()));
    }
    if (!alias) {
      if (auto text = render_item_text(whole)) built->alias = std::move(*text);
    }
    return std::move(*built);
  }

  ReturnItem other(const ql::Expression& expr, const std::optional<std::string>& alias) {
    IRExpr lowered = [&] {
      try {
        return lower_return_expr(expr, exprs_);
      } catch (const EngineError& error) {
        // Errors of other kinds pass through unchanged. For an invalid query,
        // throw_constant_temporal_fault may throw a more specific error first; if it returns, the
        // message of the inner error is replaced by the general one with an excerpt of the item.
        if (error.kind() != ErrorKind::InvalidQuery) throw;
        throw_constant_temporal_fault(expr, fold_arith);
        throw invalid_query("Unsupported expression in RETURN/WITH projection: " + ql::debug_expression_excerpt(expr));
      }
    }();
    std::string name = alias ? *alias : render_item_text(expr).value_or("expr");
    return ReturnItem::Scalar{std::move(lowered), std::move(name), AggPhase::PreAgg};
  }

  const ProjectionScope& scope_;
  ReturnScopes exprs_;
};

}  // namespace return_items_lowering

LoweredReturnItems lower_return_items(const std::vector<ql::Expression>& items,
                                      const std::vector<ql::SortItem>& order_by, const ProjectionScope& scope) {
  LoweredReturnItems out;
  return_items_lowering::ItemLowerer lowerer(scope);
  out.items.reserve(items.size());
  for (const auto& item : items) {
    out.items.push_back(lowerer.lower(item));
    out.has_aggregates = out.has_aggregates || out.items.back().kind() == ReturnItemKind::Agg;
  }
  // ORDER BY x, n.age yields one entry, for x, so positions in out.order_by need not match
  // positions in the clause.
  for (const auto& sort : order_by) {
    if (const std::string* name = var_name(sort.expr)) {
      out.order_by.emplace_back(*name, sort.order);
    } else if (const auto* alias = std::get_if<ql::Alias>(&sort.expr.node)) {
      out.order_by.emplace_back(alias->name, sort.order);
    }
  }
  return out;
}

void collect_unbound_vars(const ql::Expression& expr, const ProjectionScope& scope, std::vector<std::string>& out) {
  std::size_t depth = 0;
  return_items_lowering::collect_unbound(expr, scope, out, depth);
}

std::optional<Slot> varlen_path_of(const std::string& name, const ProjectionScope& scope) {
  const auto edge = std::find_if(scope.varlen_edges.begin(), scope.varlen_edges.end(),
                                 [&](const VarLenEdgeBinding& e) { return e.name == name; });
  if (edge == scope.varlen_edges.end()) return std::nullopt;
  const auto same_ends = [&](const VarLenEdgeBinding& e) { return e.left == edge->left && e.right == edge->right; };
  // A path binding is compared by its end nodes alone, so two variable-length relationships with
  // the same left and right slots could not be told apart. With r and s both running from slot 0
  // to slot 2, neither gets a path.
  if (std::count_if(scope.varlen_edges.begin(), scope.varlen_edges.end(), same_ends) != 1) return std::nullopt;
  std::optional<Slot> found;
  for (const PathBinding& path : scope.path_bindings) {
    // The path must have no fixed relationship and exactly the two end nodes. For ends 0 and 2,
    // node_slots {0, 2} qualifies and {0, 1, 2} does not.
    const bool only_this = path.edge_slots.empty() && path.node_slots == std::vector<Slot>{edge->left, edge->right};
    if (!only_this) continue;
    // A second matching path makes the choice ambiguous, so no path is given.
    if (found) return std::nullopt;
    found = path.var;
  }
  return found;
}

}  // namespace zarn::engine::ir
