/*
 * Turns the names in a pattern (property keys, labels, relationship types) into SQL fragments
 * holding dictionary ids, which the pattern joins splice into their FROM and WHERE text. Names are
 * looked up through a BlockCatalog built over the caller's BlockIds. A name without an id becomes
 * a test that no row passes, or is left out where its absence cannot change the result.
 */
#include "core/backends/default/staged/stage3/pattern_filters.h"

#include <algorithm>
#include <variant>

#include "core/backends/default/staged/label_group_filter.h"
#include "core/backends/default/staged/stage3/block_catalog.h"
#include "core/backends/default/staged/stage3/typed_comparisons.h"

namespace zarn::staged {

namespace pattern_filters_detail {

using engine::ir::PropOp;
using engine::ir::ResolvedIRPredicate;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;

}  // namespace pattern_filters_detail

void append_pushed_filter_sql(const BlockIds& ids, const sql::read::LocalFilterTarget& target,
                              std::string_view alias_prefix, const engine::ir::ResolvedWhereIR& filter,
                              ElementFilterSql& out) {
  using namespace pattern_filters_detail;
  const BlockCatalog catalog(ids);
  std::size_t index = 0;
  // The most selective comparison first: its join starts the scan.
  std::vector<const ResolvedIRPredicate*> preds = split_and_conjuncts(filter);
  // Higher scores come first; a conjunct with no typed comparison scores 0 and goes last. The sort
  // is stable, so ties keep their written order and the same filter yields the same SQL.
  std::stable_sort(preds.begin(), preds.end(), [&ids](const ResolvedIRPredicate* a, const ResolvedIRPredicate* b) {
    const auto score = [&ids](const ResolvedIRPredicate* p) {
      const auto comparison = typed_prop_comparison(ids, *p);
      return comparison ? comparison->score : 0u;
    };
    return score(a) > score(b);
  });
  for (const ResolvedIRPredicate* pred : preds) {
    const std::optional<ResolvedPredAccess::Prop> prop = sql::read::tested_property(*pred);
    if (!prop) continue;
    if (!catalog.key_id(prop->key)) {
      // A missing key makes the null tests true on every row, so they need no condition.
      if (pred->op != PropOp::IsNull && pred->op != PropOp::NotExists) out.conditions.emplace_back("0");
      continue;
    }
    const std::string alias = std::string(alias_prefix) + "_p" + std::to_string(index);
    // The index advances even when no condition comes back, so an alias already used in the joins
    // is not handed out again.
    if (auto condition = sql::read::local_filter_at_sql(catalog, out.joins, target, alias, *pred, index++)) {
      out.conditions.push_back(std::move(*condition));
    }
  }
}

std::string labels_group_subquery_sql(const BlockIds& ids, const std::vector<std::string>& labels) {
  const BlockCatalog catalog(ids);
  std::vector<std::int64_t> label_ids;
  for (const std::string& label : labels) {
    const auto id = catalog.label_type_id(label);
    // A node must carry all the labels, so one unknown label rules out every group; dropping it
    // would widen the match.
    if (!id) return label_group_filter_sql({});
    label_ids.push_back(*id);
  }
  return label_group_filter_sql(std::move(label_ids));
}

std::vector<std::int64_t> rel_type_ids(const BlockIds& ids, const std::vector<std::string>& types) {
  const BlockCatalog catalog(ids);
  std::vector<std::int64_t> found;
  for (const std::string& type : types) {
    if (const auto id = catalog.edge_type_id(type)) found.push_back(*id);
  }
  return found;
}

std::string id_list_sql(const std::vector<std::int64_t>& ids) {
  // IN (NULL) yields NULL rather than true, so a WHERE or ON clause drops the row.
  if (ids.empty()) return "(NULL)";
  std::string text;
  for (const std::int64_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return "(" + text + ")";
}

std::string edge_type_filter_sql(const BlockIds& ids, std::string_view alias, const std::vector<std::string>& types) {
  // This tests the requested types, not the ids found: an untyped relationship stays unrestricted,
  // while one with only unknown types matches nothing. The leading " AND " matters, as
  // enter_free_edge cuts it off by length.
  if (types.empty()) return {};
  return " AND " + std::string(alias) + ".type_id IN " + id_list_sql(rel_type_ids(ids, types));
}

std::string edge_type_check_sql(const BlockIds& ids, std::string_view alias, const std::vector<std::string>& types) {
  if (types.empty()) return {};
  return " AND +" + std::string(alias) + ".type_id IN " + id_list_sql(rel_type_ids(ids, types));
}

}  // namespace zarn::staged
