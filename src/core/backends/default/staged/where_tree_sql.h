#pragma once
// The SQL truth of a WHERE tree over the binds rows: AND and OR joined in
// parentheses, NOT as "(NOT (...))", every other node written by the
// route's `leaf`; nesting is bounded.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_filter.h"

namespace zarn::staged {

template <class V, class Leaf>
std::string where_tree_sql(const engine::ir::WhereIRT<V>& filter, const Leaf& leaf, std::size_t& depth) {
  using Where = engine::ir::WhereIRT<V>;
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  const auto joined = [&](const std::vector<types::Box<Where>>& children, std::string_view glue) {
    std::vector<std::string> parts;
    for (const auto& child : children) parts.push_back(where_tree_sql(*child, leaf, depth));
    return fmt::format("({})", fmt::join(parts, glue));
  };
  if (const auto* all = filter.template get_if<typename Where::And>()) return joined(all->value, " AND ");
  if (const auto* any = filter.template get_if<typename Where::Or>()) return joined(any->value, " OR ");
  if (const auto* negated = filter.template get_if<typename Where::Not>()) {
    return fmt::format("(NOT ({}))", where_tree_sql(*negated->value, leaf, depth));
  }
  return leaf(filter);
}

}  // namespace zarn::staged
