/*
 * Decides which WITH items can carry a host row's rowid instead of its value, and renames the
 * block's rowid aliases accordingly: with r mapped to table t, WITH r AS s gives s mapped to t.
 */
#include "core/backends/default/staged/handed_on_rows.h"

#include <algorithm>

namespace zarn::staged {

const std::string* handed_on_variable(const engine::ir::Projection& projection, const engine::ir::ReturnItem& item) {
  using engine::ir::ReturnItem;
  if (!projection.is_with || projection.distinct || projection.aggregating) return nullptr;
  const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
  // Only a scalar item that is a bare variable can pass; aliases with this prefix are refused.
  if (scalar == nullptr || scalar->alias.starts_with("__ob_")) return nullptr;
  const auto* var = scalar->expr.get_if<engine::ir::IRExpr::Var>();
  if (var == nullptr) return nullptr;
  // Ordering by the item orders by its value.
  const bool ordered = std::any_of(projection.order_by.begin(), projection.order_by.end(),
                                   [&scalar](const auto& key) { return key.first == scalar->alias; });
  return ordered ? nullptr : &var->var;
}

HostRowIds handed_on_row_ids(const engine::ir::Projection& projection, const HostRowIds& rows) {
  HostRowIds out;
  for (const engine::ir::ReturnItem& item : projection.items) {
    const std::string* var = handed_on_variable(projection, item);
    if (var == nullptr) continue;
    // Variables that hold no rowid in this block are left out, so the result may be empty.
    if (const auto found = rows.find(*var); found != rows.end()) out.emplace(projection_alias(item), found->second);
  }
  return out;
}

}  // namespace zarn::staged
