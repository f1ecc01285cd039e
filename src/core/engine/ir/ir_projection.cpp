/*
 * Gets the alias out of whichever alternative a projection item holds, and judges from that alias
 * whether the item is shown.
 */
#include "core/engine/ir/ir_projection.h"

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

const std::string& projection_alias(const ReturnItem& item) noexcept {
  return std::visit(
      [](const auto& alternative) -> const std::string& {
        using T = std::decay_t<decltype(alternative)>;
        // Agg has no alias member itself; its name sits inside the AggItem.
        if constexpr (std::is_same_v<T, ReturnItem::Agg>) {
          return alternative.item.alias;
        } else {
          return alternative.alias;
        }
      },
      item.node);
}

bool is_visible_item(const ReturnItem& item) noexcept {
  return is_visible_alias(projection_alias(item));
}

}  // namespace zarn::engine::ir
