/*
 * Splits a resolved WHERE tree into the full existential subqueries, which are moved out, and the
 * conditions left over. The tree is walked down through its ANDs; a full subquery found under OR,
 * or deeper than directly below a NOT, is refused by an exception.
 */
#include "core/backends/default/runtime/exists_conjuncts.h"

#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/exists_query_pattern.h"

namespace zarn::runtime {

namespace exists_conjuncts_detail {

using Where = engine::ir::ResolvedWhereIR;

// The pointer reaches into `w`, so it must not be used once `w` has been moved from. A body with
// pattern shape gives null, like any other condition.
const engine::ir::ResolvedIRExistsSubquery* full_subquery(const Where& w) {
  const auto* subquery = w.get_if<Where::ExistsSubquery>();
  if (subquery == nullptr || engine::ir::exists_query_has_pattern_shape(subquery->value.body)) return nullptr;
  return &subquery->value;
}

bool holds_full_exists_at(const Where& root) {
  return engine::ir::any_where_condition(root, [](const Where& w) { return full_subquery(w) != nullptr; });
}

// Moves the conjuncts of `w` into `split`, keeping the other conditions in
// `kept`.
void split_conjuncts(Where w, ExistsSplit& split, std::vector<Where>& kept) {
  if (full_subquery(w) != nullptr) {
    split.conjuncts.push_back({std::move(w.get_if<Where::ExistsSubquery>()->value), false});
    return;
  }
  // Nested ANDs are flattened: a AND (EXISTS {...} AND b) yields one conjunct and keeps a and b.
  if (auto* all = w.get_if<Where::And>()) {
    for (auto& child : all->value) split_conjuncts(std::move(*child), split, kept);
    return;
  }
  if (const auto* any = w.get_if<Where::Or>()) {
    for (const auto& child : any->value) {
      if (holds_full_exists_at(*child)) throw invalid_query("full existential subqueries under OR are not supported yet");
    }
  } else if (auto* negated = w.get_if<Where::Not>()) {
    // Just one NOT is looked through; NOT NOT EXISTS {...} reaches the throw below.
    if (full_subquery(*negated->value) != nullptr) {
      split.conjuncts.push_back({std::move(negated->value->get_if<Where::ExistsSubquery>()->value), true});
      return;
    }
    if (holds_full_exists_at(*negated->value)) {
      throw invalid_query(
          "full existential subqueries are only supported as top-level WHERE conjuncts or direct NOT EXISTS "
          "conjuncts");
    }
  }
  kept.push_back(std::move(w));
}

}  // namespace exists_conjuncts_detail

ExistsSplit extract_exists_conjuncts(std::optional<engine::ir::ResolvedWhereIR> filter) {
  using exists_conjuncts_detail::Where;
  ExistsSplit split;
  if (!filter) return split;
  // A filter without full subqueries is handed back whole, its AND nesting unchanged.
  if (!exists_conjuncts_detail::holds_full_exists_at(*filter)) {
    split.remaining = std::move(filter);
    return split;
  }
  std::vector<Where> kept;
  exists_conjuncts_detail::split_conjuncts(std::move(*filter), split, kept);
  // One leftover stands by itself, several are joined under a new AND, and none leaves `remaining`
  // empty, meaning no filter.
  if (kept.size() == 1) {
    split.remaining = std::move(kept.front());
  } else if (!kept.empty()) {
    std::vector<types::Box<Where>> children;
    children.reserve(kept.size());
    for (Where& child : kept) children.emplace_back(std::move(child));
    split.remaining = Where::And{std::move(children)};
  }
  return split;
}

bool holds_full_exists(const std::optional<engine::ir::ResolvedWhereIR>& filter) {
  return filter && exists_conjuncts_detail::holds_full_exists_at(*filter);
}

}  // namespace zarn::runtime
