/*
 * Matches syntax tree nodes against a small set of shapes and turns them into projections, column
 * names and start anchors. None is a refusal, not an error: it tells a planner that the expression
 * does not fit. The item and sort functions look through an alias first, so they agree on what an
 * item is. The anchor functions pair a variable with the nodes to start from, and the score lets a
 * caller choose between such anchors.
 */
#include "core/backends/default/runtime/native_varlen/item_recognisers.h"

#include <fmt/format.h>

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/property_lookups.h"
#include "types/overload.h"

namespace zarn::runtime::native_varlen {
namespace item_recognisers_detail {

// The stored cells of a list literal of literals (a folded list or a list
// expression), or none.
std::optional<std::vector<types::StoredCell>> literal_list_cells(const ql::Expression& list) {
  std::vector<types::StoredCell> cells;
  // A list comes in two forms. This one holds expressions, and a single element that is not a
  // literal refuses the whole list. An empty list gives an empty vector, which is different from
  // none.
  if (const auto* items = std::get_if<ql::ListV>(&list.node)) {
    for (const ql::Expression& element : items->elements) {
      auto cell = literal_stored_value(element);
      if (!cell) return std::nullopt;
      cells.push_back(std::move(*cell));
    }
    return cells;
  }
  const auto* literal = std::get_if<ql::PrimV>(&list.node);
  if (literal == nullptr) return std::nullopt;
  // The folded form keeps its elements as one typed vector; a scalar literal falls through to the
  // generic case and is refused.
  const bool listed = std::visit(types::Overload{
                                     [&](const std::vector<bool>& v) {
                                       // Booleans take the scalar literal path, so a listed true
                                       // gets the same cell as a lone true.
                                       for (const bool b : v) cells.push_back(*literal_stored_value(ql::PrimV(b)));
                                       return true;
                                     },
                                     [&](const std::vector<std::int64_t>& v) {
                                       for (const auto x : v) cells.emplace_back(x);
                                       return true;
                                     },
                                     [&](const std::vector<double>& v) {
                                       for (const auto x : v) cells.emplace_back(x);
                                       return true;
                                     },
                                     [&](const std::vector<std::string>& v) {
                                       for (const auto& x : v) cells.emplace_back(types::CellText{x});
                                       return true;
                                     },
                                     [](const auto&) { return false; },
                                 },
                                 *literal);
  if (!listed) return std::nullopt;
  return cells;
}

// Accepts a list of expressions only if each is an integer literal, and a folded list only if it
// is stored as integers. A folded list of doubles is refused even when its values are whole.
std::optional<std::vector<std::int64_t>> integer_list(const ql::Expression& list) {
  std::vector<std::int64_t> ids;
  if (const auto* items = std::get_if<ql::ListV>(&list.node)) {
    for (const ql::Expression& element : items->elements) {
      const auto id = int_literal_value(element);
      if (!id) return std::nullopt;
      ids.push_back(*id);
    }
    return ids;
  }
  const auto* literal = std::get_if<ql::PrimV>(&list.node);
  const auto* numbers = literal != nullptr ? std::get_if<std::vector<std::int64_t>>(literal) : nullptr;
  if (numbers == nullptr) return std::nullopt;
  return *numbers;
}

// v.key = literal or id(v) = integer, operands in this order.
std::optional<std::pair<std::string, NativeAnchor>> equality_anchor(const ql::Expression& ref,
                                                                    const ql::Expression& value) {
  // Once the reference is a property access the outcome is settled here: a value that is not a
  // literal gives none without trying the id form.
  if (const auto access = property_access_ref(ref)) {
    auto cell = literal_stored_value(value);
    if (!cell) return std::nullopt;
    return std::make_pair(access->first, NativeAnchor{PropertyAnchor{access->second, {std::move(*cell)}}});
  }
  if (const auto var = id_call_var(ref)) {
    const auto id = int_literal_value(value);
    if (!id) return std::nullopt;
    return std::make_pair(*var, NativeAnchor{NodeIds{{*id}}});
  }
  return std::nullopt;
}

}  // namespace item_recognisers_detail

// Removes one alias layer. The result refers into the argument, so the argument must outlive it.
const ql::Expression& unaliased(const ql::Expression& e) {
  const auto* alias = std::get_if<ql::Alias>(&e.node);
  return alias != nullptr ? *alias->expr : e;
}

std::optional<std::string> alias_name(const ql::Expression& e) {
  const auto* alias = std::get_if<ql::Alias>(&e.node);
  if (alias == nullptr) return std::nullopt;
  return alias->name;
}

// Without an alias, b.name gets the column "b.name". An id call without an alias is refused, so
// id(b) gives none while id(b) AS x gives column x.
std::optional<EndpointProjection> endpoint_projection(const ql::Expression& item) {
  const ql::Expression& inner = unaliased(item);
  const auto alias = alias_name(item);
  if (const auto access = property_access_ref(inner)) {
    return EndpointProjection{access->first, access->second,
                              alias.value_or(fmt::format("{}.{}", access->first, access->second))};
  }
  if (const auto var = id_call_var(inner); var && alias) return EndpointProjection{*var, std::nullopt, *alias};
  return std::nullopt;
}

// For length(p) the result is (p, "length(p)"), and for length(p) AS n it is (p, "n").
std::optional<std::pair<std::string, std::string>> length_call_var(const ql::Expression& item) {
  const auto var = single_var_call_arg(unaliased(item), "length");
  if (!var) return std::nullopt;
  return std::make_pair(*var, alias_name(item).value_or(fmt::format("length({})", *var)));
}

std::optional<std::string> count_star_column(const ql::Expression& item) {
  const auto var = single_var_call_arg(unaliased(item), "count");
  // The star arrives as a variable named "*", so count(x) is refused here.
  if (!var || *var != "*") return std::nullopt;
  return alias_name(item).value_or("count(*)");
}

bool expr_matches_var_ref(const ql::Expression& expr, const EndpointProjection& projection) {
  const ql::Expression& inner = unaliased(expr);
  if (const auto* var = std::get_if<ql::VarE>(&inner.node)) return var->name == projection.column;
  if (!projection.key) {
    const auto var = id_call_var(inner);
    return var && *var == projection.var;
  }
  const auto access = property_access_ref(inner);
  return access && access->first == projection.var && access->second == *projection.key;
}

// The name comes from n alone and any alias is ignored: id(w) with n = 2 becomes "__order_2". A
// bare variable gives none.
std::optional<EndpointProjection> hidden_order_key(const ql::Expression& expr, std::size_t n) {
  const ql::Expression& inner = unaliased(expr);
  const std::string name = fmt::format("__order_{}", n);
  if (const auto var = id_call_var(inner)) return EndpointProjection{*var, std::nullopt, name};
  if (const auto access = property_access_ref(inner)) return EndpointProjection{access->first, access->second, name};
  return std::nullopt;
}

std::optional<std::pair<std::string, NativeAnchor>> anchor_from_where(const ql::Expression& where) {
  using namespace item_recognisers_detail;
  if (const auto* comparison = std::get_if<ql::ComparisonExpr>(&where.node)) {
    if (comparison->op != ql::ComparisonOp::Equals || !comparison->right) return std::nullopt;
    // The written operand order is tried first and then the swapped one, so 3 = id(a) anchors just
    // like id(a) = 3.
    if (auto anchor = equality_anchor(*comparison->left, **comparison->right)) return anchor;
    return equality_anchor(**comparison->right, *comparison->left);
  }
  const auto* membership = std::get_if<ql::BooleanExpr>(&where.node);
  // Other boolean operators, AND among them, stop here, because one anchor could not stand for the
  // whole condition.
  if (membership == nullptr || membership->op != ql::BooleanOp::In || !membership->right) return std::nullopt;
  const ql::Expression& list = **membership->right;
  if (const auto access = property_access_ref(*membership->left)) {
    auto cells = literal_list_cells(list);
    if (!cells) return std::nullopt;
    return std::make_pair(access->first, NativeAnchor{PropertyAnchor{access->second, std::move(*cells)}});
  }
  if (const auto var = id_call_var(*membership->left)) {
    // Ids keep their written order and repeats; nothing is removed at this step.
    auto ids = integer_list(list);
    if (!ids) return std::nullopt;
    return std::make_pair(*var, NativeAnchor{NodeIds{std::move(*ids)}});
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, NativeAnchor>> anchor_from_inline_property(
    const std::string& name, const std::vector<ql::MapEntry>& properties) {
  // With two properties a single anchor would cover only one of the conditions, so the node is
  // refused, as is one with no properties. An entry under the parameter key is refused even when
  // it stands alone.
  if (properties.size() != 1 || properties[0].key == ql::kParameterPropertiesKey) return std::nullopt;
  auto cell = literal_stored_value(properties[0].value);
  if (!cell) return std::nullopt;
  return std::make_pair(name, NativeAnchor{PropertyAnchor{properties[0].key, {std::move(*cell)}}});
}

// The base depends on the kind of anchor, and each value after the first adds one. One id scores
// 3000, three ids 3002, key "id" with one value 2000, another key with two values 1001, and no
// anchor 0.
std::uint64_t anchor_preference_score(const NativeAnchor& anchor) {
  // The guard keeps an empty list at 0; the unsigned n - 1 would otherwise wrap to a huge number.
  const auto more = [](std::size_t n) -> std::uint64_t { return n > 1 ? n - 1 : 0; };
  return std::visit(types::Overload{
                        [](const AllNodes&) -> std::uint64_t { return 0; },
                        [&](const NodeIds& ids) { return 3000 + more(ids.ids.size()); },
                        [&](const PropertyAnchor& p) {
                          return (p.key == "id" ? 2000 : 1000) + more(p.values.size());
                        },
                    },
                    anchor);
}

}  // namespace zarn::runtime::native_varlen
