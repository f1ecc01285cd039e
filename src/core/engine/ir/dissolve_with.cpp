#include "core/engine/ir/dissolve_with.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/ir/ir_utilities.h"
#include "core/engine/rowless_conjuncts.h"
#include "core/engine/segment_visitors.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace with_dissolving {

BoundExpressions with_aliases(const ql::WithClause& with) {
  BoundExpressions aliases;
  for (const ql::Expression& item : with.exprs) {
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) aliases.emplace(alias->name, *alias->expr);
  }
  return aliases;
}

bool any_aggregate(const std::vector<ql::Expression>& items) {
  return std::any_of(items.begin(), items.end(), [](const ql::Expression& e) { return expr_has_aggregate(e); });
}

// The names the RETURN's columns are known by: AS names and bare variables.
std::set<std::string> output_names(const std::vector<ql::Expression>& items) {
  std::set<std::string> names;
  for (const ql::Expression& item : items) {
    if (const auto* alias = std::get_if<ql::Alias>(&item.node)) {
      names.insert(alias->name);
    } else if (const auto* var = std::get_if<ql::VarE>(&item.node)) {
      names.insert(var->name);
    }
  }
  return names;
}

// A key that names an output column stays as it is; any other key reads
// the aliased expressions.
ql::Expression substitute_sort_key(const ql::Expression& key, const BoundExpressions& aliases,
                                   const std::set<std::string>& outputs) {
  if (const auto* var = std::get_if<ql::VarE>(&key.node); var != nullptr && outputs.contains(var->name)) {
    return key;
  }
  ql::Expression substituted = substitute_bound_vars_in_expr(key, aliases);
  if (auto* alias = std::get_if<ql::Alias>(&substituted.node)) return ql::Expression(*alias->expr);
  return substituted;
}

bool same_ordering(const std::vector<ql::SortItem>& a, const std::vector<ql::SortItem>& b,
                   const BoundExpressions& aliases) {
  if (a.size() != b.size()) return false;
  const std::set<std::string> none;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].order != b[i].order) return false;
    if (ql::debug_expression(substitute_sort_key(a[i].expr, aliases, none)) !=
        ql::debug_expression(substitute_sort_key(b[i].expr, aliases, none))) {
      return false;
    }
  }
  return true;
}

bool is_star_item(const ql::Expression& item) {
  const auto* var = std::get_if<ql::VarE>(&item.node);
  return var != nullptr && var->name == "*";
}

// RETURN * after a WITH names exactly what the WITH passes on, in the order
// of the names: written out, the aliases among them survive the fold.
ql::ReturnClause expand_return_star(const ql::WithClause& with, const ql::ReturnClause& ret) {
  if (std::none_of(ret.exprs.begin(), ret.exprs.end(), is_star_item)) return ret;
  ql::ReturnClause out = ret;
  out.exprs.clear();
  for (const ql::Expression& item : ret.exprs) {
    if (!is_star_item(item)) {
      out.exprs.push_back(item);
      continue;
    }
    for (const std::string& name : output_names(with.exprs)) out.exprs.emplace_back(ql::VarE{name});
  }
  return out;
}

bool keeps_apart(const ql::WithClause& with, const ql::ReturnClause& ret, const BoundExpressions& aliases,
                 const std::function<bool(const std::string&)>& holds_entity) {
  if (with.distinct) return true;
  // WITH * after aliases and RETURN *: the names passed on are not all known here.
  if (std::any_of(with.exprs.begin(), with.exprs.end(), is_star_item) &&
      std::any_of(ret.exprs.begin(), ret.exprs.end(), is_star_item)) {
    return true;
  }
  for (const auto& [name, expr] : aliases) {
    if (expr_references_name(expr, name)) return true;
  }
  if (any_aggregate(with.exprs) && any_aggregate(ret.exprs)) return true;
  // Rows are ordered and paged before an aggregating RETURN groups them;
  // moved onto the RETURN they would order and page the groups instead.
  if (any_aggregate(ret.exprs) && (with.skip || with.limit || !with.order_by.empty())) return true;
  // Likewise rows are paged before a RETURN DISTINCT drops the repeated ones,
  // and before a RETURN item that may fail is computed on them.
  if (ret.distinct && (with.skip || with.limit)) return true;
  if ((with.skip || with.limit) &&
      std::any_of(ret.exprs.begin(), ret.exprs.end(), [](const ql::Expression& item) {
        const auto* alias = std::get_if<ql::Alias>(&item.node);
        return engine::condition_may_fail(alias != nullptr ? *alias->expr : item);
      })) {
    return true;
  }
  engine::NameSet alias_names;
  for (const auto& entry : aliases) alias_names.insert(entry.first);
  for (const ql::Expression& item : ret.exprs) {
    if (expr_uses_names_nested(item, alias_names, true)) return true;
  }
  if ((with.skip || with.limit) && (ret.skip || ret.limit)) return true;
  if (sort_key_reads_failing_alias_within(ret.order_by, with, holds_entity) ||
      sort_key_reads_failing_alias_within(with.order_by, with, holds_entity)) {
    return true;
  }
  return !with.order_by.empty() && !ret.order_by.empty() && !same_ordering(with.order_by, ret.order_by, aliases);
}

}  // namespace with_dissolving

std::optional<ql::ReturnClause> dissolve_with_into_return(const ql::WithClause& with, const ql::ReturnClause& ret,
                                                          const std::function<bool(const std::string&)>& holds_entity) {
  using namespace with_dissolving;
  const BoundExpressions aliases = with_aliases(with);
  if (keeps_apart(with, ret, aliases, holds_entity)) return std::nullopt;
  ql::ReturnClause out = expand_return_star(with, ret);
  out.exprs = substitute_bound_vars(out.exprs, aliases);
  if (with.skip || with.limit) {
    if (out.order_by.empty()) out.order_by = with.order_by;
    if (!out.skip) out.skip = with.skip;
    if (!out.limit) out.limit = with.limit;
  } else if (!with.order_by.empty()) {
    if (out.order_by.empty()) out.order_by = with.order_by;
    for (const ql::Expression& item : out.exprs) {
      const auto* alias = std::get_if<ql::Alias>(&item.node);
      if (alias == nullptr) continue;
      const bool keyed = std::any_of(out.order_by.begin(), out.order_by.end(), [&](const ql::SortItem& key) {
        const auto* var = std::get_if<ql::VarE>(&key.expr.node);
        return var != nullptr && var->name == alias->name;
      });
      if (!keyed) out.order_by.push_back(ql::SortItem{ql::VarE{alias->name}, ql::SortOrder::Asc});
    }
  }
  const std::set<std::string> outputs = output_names(out.exprs);
  for (ql::SortItem& key : out.order_by) key.expr = substitute_sort_key(key.expr, aliases, outputs);
  return out;
}

}  // namespace zarn::engine::ir
