/*
 * Turns names and plan shapes into the small SQL pieces and decisions that the read emitters
 * share. Dictionary names become ids through the catalog, with a subquery or an empty result where
 * no id is found. The two tests on the projection build on literal_limit and exclude each other:
 * inline_entity_values needs a read without ordering or DISTINCT, limited_entity_shape needs one
 * of the two.
 */
#include "core/backends/default/sql/read/read_lookups.h"

#include <algorithm>

#include "base/engine_error.h"
#include "core/backends/default/sql/dictionary_ids.h"
#include "core/backends/default/sql/expect.h"

namespace zarn::sql::read {

using engine::ir::IRDirection;
using engine::ir::ReturnItem;

std::string key_id_sql(const ReadCatalog& catalog, std::string_view key) {
  if (const auto id = catalog.key_id(key)) return std::to_string(*id);
  return key_id_subquery_sql(key);
}

namespace {

std::string type_in_sql(std::string_view column_prefix, std::string_view alias,
                        std::span<const std::int64_t> type_ids) {
  // No ids means no restriction, not a condition that fails. A caller whose type names have no ids
  // must express that itself.
  if (type_ids.empty()) return "";
  std::string out = " AND " + std::string(column_prefix) + std::string(alias) + ".type_id IN (";
  for (std::size_t i = 0; i < type_ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(type_ids[i]);
  }
  return out + ")";
}

}  // namespace

std::string edge_type_in_sql(std::string_view alias, std::span<const std::int64_t> type_ids) {
  return type_in_sql("", alias, type_ids);
}

std::string edge_type_check_sql(std::string_view alias, std::span<const std::int64_t> type_ids) {
  return type_in_sql("+", alias, type_ids);
}

// For Any and two hops the list grows from one empty vector to {0},{1} and then to
// {00},{01},{10},{11}. It doubles per hop, so the hop count has to stay small. Zero hops give one
// empty vector in every direction.
std::vector<std::vector<std::uint8_t>> hop_orientations(IRDirection direction, std::size_t hops) {
  if (direction != IRDirection::Any) {
    return {std::vector<std::uint8_t>(hops, direction == IRDirection::Left ? 1 : 0)};
  }
  std::vector<std::vector<std::uint8_t>> out(1);
  for (std::size_t hop = 0; hop < hops; ++hop) {
    std::vector<std::vector<std::uint8_t>> next;
    next.reserve(out.size() * 2);
    for (const auto& prefix : out) {
      for (std::uint8_t bit : {0, 1}) {
        next.push_back(prefix);
        next.back().push_back(bit);
      }
    }
    out = std::move(next);
  }
  return out;
}

// LIMIT 0 yields a present value of 0, which still counts as a literal limit in the tests below; a
// parameter, a computed limit or a negative number yields nothing.
std::optional<std::int64_t> literal_limit(const engine::ir::Projection& projection) {
  if (!projection.limit) return std::nullopt;
  const auto* constant = projection.limit->get_if<engine::ir::IRExpr::Const>();
  if (constant == nullptr) return std::nullopt;
  const auto* value = std::get_if<std::int64_t>(&constant->value);
  if (value == nullptr || *value < 0) return std::nullopt;
  return *value;
}

bool inline_entity_values(const engine::ir::Projection& projection) {
  return literal_limit(projection) && projection.order_by.empty() && !projection.aggregating &&
         !projection.distinct;
}

bool limited_entity_shape(const engine::ir::Projection& projection) {
  if (projection.aggregating || !literal_limit(projection)) return false;
  const auto is_entity = [](const ReturnItem& item) {
    return std::holds_alternative<ReturnItem::Node>(item.node) || std::holds_alternative<ReturnItem::Edge>(item.node);
  };
  if (std::none_of(projection.items.begin(), projection.items.end(), is_entity)) return false;
  // Without ordering and DISTINCT the read belongs to inline_entity_values.
  if (projection.order_by.empty()) return projection.distinct;
  if (projection.distinct) return false;
  for (const auto& [alias, order] : projection.order_by) {
    // Sorting by an entity column would need its value before paging, when this form holds just
    // the id.
    for (const ReturnItem& item : projection.items) {
      if (is_entity(item) && engine::ir::projection_alias(item) == alias) return false;
    }
  }
  return true;
}

std::vector<std::int64_t> label_group_ids_for(const ReadCatalog& catalog, std::span<const std::string> labels) {
  std::vector<std::string_view> names;
  for (const std::string& label : labels) {
    if (std::find(names.begin(), names.end(), label) == names.end()) names.push_back(label);
  }
  // An empty result may mean no labels, a label without an id, or no group holding them all. A
  // caller must check for labels before reading it as "no node matches".
  if (names.empty()) return {};
  std::vector<std::int64_t> label_ids;
  for (std::string_view name : names) {
    const auto id = catalog.label_type_id(name);
    if (!id) return {};
    label_ids.push_back(*id);
  }
  try {
    return catalog.label_groups_with_all_labels(label_ids);
  } catch (const EngineError& e) {
    fail_expectation("label group ids lookup failed", e.message());
  }
}

}  // namespace zarn::sql::read
