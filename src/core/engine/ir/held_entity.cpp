#include "core/engine/ir/held_entity.h"

#include <cstdint>
#include <variant>

#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/var_classification.h"

namespace zarn::engine::ir {

namespace held_entity_parts {

// Variables and literals built of them: evaluating one never fails, so
// leaving it unevaluated changes nothing.
bool is_inert(const ql::Expression& e) {
  if (std::holds_alternative<ql::VarE>(e.node) || std::holds_alternative<ql::PrimV>(e.node)) return true;
  if (const auto* list = std::get_if<ql::ListV>(&e.node)) {
    for (const auto& element : list->elements) {
      if (!is_inert(element)) return false;
    }
    return true;
  }
  if (const auto* map = std::get_if<ql::MapE>(&e.node)) {
    for (const auto& entry : map->entries) {
      if (!is_inert(entry.value)) return false;
    }
    return true;
  }
  return false;
}

// The element of a literal list at a constant integer index, negative
// indexes counting from the end; null out of range or for anything else.
// A literal list whose members cannot fail, also as the list an identity
// comprehension over it gives (`[x IN [a, b] | x]` is `[a, b]`).
const ql::ListV* inert_literal_list(const ql::Expression& e) {
  if (const auto* comprehension = std::get_if<ql::ListComprehension>(&e.node)) {
    if (comprehension->condition || !comprehension->transform) return nullptr;
    const auto* projected = std::get_if<ql::VarE>(&(*comprehension->transform)->node);
    if (projected == nullptr || projected->name != comprehension->iterator.var) return nullptr;
    return inert_literal_list(*comprehension->iterator.expression);
  }
  const auto* list = std::get_if<ql::ListV>(&e.node);
  return list != nullptr && is_inert(e) ? list : nullptr;
}

const ql::Expression* picked_element(const ql::Expression& list_expr, const ql::Expression& index_expr) {
  const ql::ListV* list = inert_literal_list(list_expr);
  const auto* index_literal = std::get_if<ql::PrimV>(&index_expr.node);
  if (list == nullptr || index_literal == nullptr) return nullptr;
  const auto* index = std::get_if<std::int64_t>(index_literal);
  if (index == nullptr) return nullptr;
  const auto size = static_cast<std::int64_t>(list->elements.size());
  const std::int64_t at = *index < 0 ? size + *index : *index;
  if (at < 0 || at >= size) return nullptr;
  return &list->elements[static_cast<std::size_t>(at)];
}

// The value of the only entry named `key` of a literal map.
const ql::Expression* picked_member(const ql::Expression& map_expr, const std::string& key) {
  const auto* map = std::get_if<ql::MapE>(&map_expr.node);
  if (map == nullptr || !is_inert(map_expr)) return nullptr;
  const ql::Expression* found = nullptr;
  for (const auto& entry : map->entries) {
    if (entry.key != key) continue;
    if (found != nullptr) return nullptr;
    found = &entry.value;
  }
  return found;
}

// head() or last() of a literal list.
const ql::Expression* picked_end(const ql::FunctionE& call) {
  if (call.distinct || call.args.size() != 1) return nullptr;
  const bool head = ascii_iequals(call.name, "head");
  if (!head && !ascii_iequals(call.name, "last")) return nullptr;
  const ql::ListV* list = inert_literal_list(call.args.front());
  if (list == nullptr || list->elements.empty()) return nullptr;
  return head ? &list->elements.front() : &list->elements.back();
}

const ql::Expression* picked(const ql::Expression& e) {
  if (const auto* call = std::get_if<ql::FunctionE>(&e.node)) return picked_end(*call);
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  if (general == nullptr) return nullptr;
  if (const auto* access = std::get_if<ql::ListAccess>(general)) return picked_element(*access->list, *access->index);
  if (const auto* access = std::get_if<ql::PropertyAccess>(general)) {
    const std::string* key = property_key_name(*access);
    return key != nullptr ? picked_member(*access->base, *key) : nullptr;
  }
  return nullptr;
}

}  // namespace held_entity_parts

const std::string* held_variable(const ql::Expression& e) {
  const ql::Expression* at = &e;
  // Each step descends into a strictly smaller part of `e`.
  while (const ql::Expression* next = held_entity_parts::picked(*at)) at = next;
  const auto* var = std::get_if<ql::VarE>(&at->node);
  return var != nullptr ? &var->name : nullptr;
}

}  // namespace zarn::engine::ir
