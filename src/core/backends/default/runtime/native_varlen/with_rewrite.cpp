/*
 * Folds a WITH clause into the RETURN after it by replacing names with the expressions behind
 * them. The WITH clause first becomes a map from output name to expression; each RETURN item and
 * sort key is then rebuilt through that map. The result is all or nothing: a single clause, item
 * or sort key that cannot be rebuilt gives none. The map points into the WITH clause and lives
 * only during the call, while the result owns copies.
 */
#include "core/backends/default/runtime/native_varlen/with_rewrite.h"

#include <map>
#include <string>


namespace zarn::runtime::native_varlen {
namespace with_rewrite_detail {

using WithOutputs = std::map<std::string, const ql::Expression*>;

// Deeper expressions are left to the general routes.
constexpr int kMaxRewriteDepth = 32;

// The expression with every variable replaced by its WITH expression; none
// for any other form or an unknown variable.
std::optional<ql::Expression> substitute_expr_vars(const ql::Expression& e, const WithOutputs& outputs, int depth) {
  // The root has depth 0, so depth 32 is still rebuilt and depth 33 gives none.
  if (depth > kMaxRewriteDepth) return std::nullopt;
  if (const auto* var = std::get_if<ql::VarE>(&e.node)) {
    const auto found = outputs.find(var->name);
    if (found == outputs.end()) return std::nullopt;
    // The copy is not substituted again, because its variables belong to the scope before the
    // WITH. This lets WITH a AS b, b AS a swap two names without looping.
    return *found->second;
  }
  if (std::holds_alternative<ql::PrimV>(e.node) || std::holds_alternative<ql::ParameterE>(e.node)) return e;
  if (const auto* alias = std::get_if<ql::Alias>(&e.node)) {
    auto inner = substitute_expr_vars(*alias->expr, outputs, depth + 1);
    if (!inner) return std::nullopt;
    return ql::Expression(ql::Alias{std::move(*inner), alias->name});
  }
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) {
    ql::FunctionE out{call->name, {}, call->distinct};
    for (const ql::Expression& arg : call->args) {
      auto rebuilt = substitute_expr_vars(arg, outputs, depth + 1);
      if (!rebuilt) return std::nullopt;
      out.args.push_back(std::move(*rebuilt));
    }
    return ql::Expression(std::move(out));
  }
  // Of the general expressions only a property access is rebuilt: its base is substituted and its
  // key is copied as it is.
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  if (access == nullptr) return std::nullopt;
  auto base = substitute_expr_vars(*access->base, outputs, depth + 1);
  if (!base) return std::nullopt;
  return ql::Expression(ql::GeneralExpr(ql::PropertyAccess{std::move(*base), *access->key}));
}

// Whether the expression mentions the variable anywhere (as a whole, an
// argument or a property's base).
bool mentions_var(const ql::Expression& e, const std::string& name, int depth) {
  // Too deep to tell counts as a mention, so the caller gives up instead of missing one.
  if (depth > kMaxRewriteDepth) return true;
  if (const auto* var = std::get_if<ql::VarE>(&e.node)) return var->name == name;
  if (const auto* alias = std::get_if<ql::Alias>(&e.node)) return mentions_var(*alias->expr, name, depth + 1);
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) {
    for (const ql::Expression& arg : call->args)
      if (mentions_var(arg, name, depth + 1)) return true;
    return false;
  }
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
  // Other forms count as no mention. A sort key of such a form is still refused later, when
  // substitute_expr_vars rebuilds it.
  return access != nullptr && mentions_var(*access->base, name, depth + 1);
}

}  // namespace with_rewrite_detail

std::optional<RewrittenReturn> rewrite_return_through_with(const ql::WithClause& with, const ql::ReturnClause& ret) {
  using namespace with_rewrite_detail;
  if (with.distinct || with.where_ || !with.order_by.empty() || with.skip || with.limit) return std::nullopt;
  WithOutputs outputs;
  for (const ql::Expression& item : with.exprs) {
    std::string name;
    const ql::Expression* value = &item;
    // A bare variable maps to itself, and an alias maps to what it names: WITH n, n.age AS a
    // stores n -> n and a -> n.age.
    if (const auto* var = std::get_if<ql::VarE>(&item.node)) {
      name = var->name;
    } else if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      name = alias->name;
      value = &*alias->expr;
    } else {
      return std::nullopt;
    }
    // Two outputs of the same name leave no single meaning for it, so the second insert fails and
    // gives none.
    if (!outputs.emplace(std::move(name), value).second) return std::nullopt;
  }
  RewrittenReturn out;
  for (const ql::Expression& item : ret.exprs) {
    const auto* var = std::get_if<ql::VarE>(&item.node);
    if (var != nullptr && outputs.contains(var->name)) {
      // The alias keeps the column's name: after WITH n.age AS a, RETURN a becomes n.age AS a.
      out.items.emplace_back(ql::Alias{*outputs.at(var->name), var->name});
      continue;
    }
    // An alias that renames another value would make ORDER BY read it, not
    // the WITH output of that name.
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      const auto* same = std::get_if<ql::VarE>(&alias->expr->node);
      // RETURN a AS a is no renaming. With WITH n.x AS a, n.y AS b RETURN b AS a ORDER BY a, the
      // sort means n.y, but substitution would give n.x, so the rewrite is refused.
      const bool renames = same == nullptr || same->name != alias->name;
      for (const ql::SortItem& sort : ret.order_by)
        if (renames && mentions_var(sort.expr, alias->name, 0)) return std::nullopt;
    }
    // An unaliased item is named by its text: a renamed variable would
    // change the column's name.
    auto rebuilt = substitute_expr_vars(item, outputs, 0);
    // After WITH n AS m, the item m.age would turn into n.age and is refused; after a plain WITH
    // n, n.age rebuilds to itself and passes.
    if (!rebuilt || (!std::holds_alternative<ql::Alias>(item.node) && !(*rebuilt == item))) return std::nullopt;
    out.items.push_back(std::move(*rebuilt));
  }
  for (const ql::SortItem& sort : ret.order_by) {
    // Sort keys name no column, so here a rebuilt text that differs from the original is accepted.
    auto rebuilt = substitute_expr_vars(sort.expr, outputs, 0);
    if (!rebuilt) return std::nullopt;
    out.order_by.push_back(ql::SortItem{std::move(*rebuilt), sort.order});
  }
  return out;
}

}  // namespace zarn::runtime::native_varlen
