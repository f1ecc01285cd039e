/*
 * Writes the SQL that a pattern's matching rests on: candidate tables for nodes and relationships,
 * tables of their properties as JSON, and the joins that test or read relationship types. The
 * eligibility checks decide which slots may have a filter table; the emitters take those slots as
 * sets and do not check again, so a relationship in the set must have a filter. Where a filter
 * table exists, the property table of that slot draws its ids from it.
 */
#include "core/backends/default/sql/read/match_ctes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/local_filters.h"
#include "core/backends/default/sql/read/node_filter_cte.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/engine/ir/binding_filters.h"
#include "core/engine/ir/filter_merge.h"

namespace zarn::sql::read {

namespace match_ctes_detail {

std::string joined_ids(std::span<const std::int64_t> ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out;
}

using engine::ir::PropOp;
using engine::ir::ResolvedIRPredicate;
using engine::ir::ResolvedPredAccess;
using engine::ir::ResolvedWhereIR;

// A predicate on node v that an index can serve.
bool is_anchor_predicate(Slot v, const ResolvedIRPredicate& p) {
  if (const auto* prop = std::get_if<ResolvedPredAccess::Prop>(&p.lhs.node)) {
    return prop->kind == engine::ir::VarKind::Node && prop->var == v &&
           (p.op == PropOp::Eq || p.op == PropOp::Lt || p.op == PropOp::Lte || p.op == PropOp::Gt ||
            p.op == PropOp::Gte || p.op == PropOp::In || p.op == PropOp::StartsWith);
  }
  if (const auto* label = std::get_if<ResolvedPredAccess::Label>(&p.lhs.node)) {
    return label->var == v && (p.op == PropOp::Eq || p.op == PropOp::IsNotNull || p.op == PropOp::Exists);
  }
  // An id test arrives as an expression around a graph selector, so the layers are peeled one by
  // one; a mismatch at any of them leaves id null and the answer false.
  const auto* expr = std::get_if<ResolvedPredAccess::Expr>(&p.lhs.node);
  const auto* graph = expr ? expr->expr->get_if<engine::ir::ResolvedIRExpr::Graph>() : nullptr;
  const auto* id = graph ? std::get_if<engine::ir::ResolvedGraphSelector::NodeId>(&graph->selector.node) : nullptr;
  return id != nullptr && id->var == v && (p.op == PropOp::Eq || p.op == PropOp::In);
}

// Whether a candidate table may test the predicate: it tests it on every
// candidate, rows the rest of the pattern drops included.
bool local_filter_table_takes(const ResolvedIRPredicate& pred, bool node_context) {
  return local_filter_accepts(pred, node_context) && !local_filter_may_fail(pred);
}

// The label groups holding one of the labels that every branch of the
// node's filter requires; nothing when some branch requires none.
std::optional<std::vector<std::int64_t>> alternative_label_groups(const ReadCatalog& catalog,
                                                                  const engine::ir::NodeBinding& node) {
  const auto labels = engine::ir::filter_label_alternatives(node.slot, *node.filter);
  if (!labels) return std::nullopt;
  std::vector<std::int64_t> groups;
  for (const std::string& label : *labels) {
    const auto id = catalog.label_type_id(label);
    // A label without an id adds no group. If that holds for each label, the result is an empty
    // list, which makes the node table empty, unlike nullopt, which leaves it unrestricted.
    if (!id) continue;
    const std::int64_t ids[] = {*id};
    const auto found = catalog.label_groups_with_all_labels(ids);
    groups.insert(groups.end(), found.begin(), found.end());
  }
  // A group holding two of the labels is found twice: groups 1, 4 for one label and 4, 6 for
  // another are reduced to 1, 4, 6.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups;
}

// e<v>f: one SELECT per branch of the filter's normal form over the
// relationships of the pattern's types, joined by UNION.
void emit_edge_filter_cte(const ReadCatalog& catalog, std::string& out, const engine::ir::EdgeBinding& edge) {
  const ResolvedTypes types = edge_type_ids_split(catalog, edge.types);
  std::optional<std::string> type_condition;
  if (!edge.types.empty()) {
    // Types with ids 3 and 7 give e.type_id IN (3, 7). With no known type the condition is 0 and
    // the table stays empty. A mix of known and missing names also gives 0 here, but the reset
    // below removes it.
    type_condition = types.known_ids.empty() || !types.missing_names.empty()
                         ? std::string("0")
                         : fmt::format("e.type_id IN ({})", joined_ids(types.known_ids));
  }
  // A type that has no id yet must not drop the relationships of the known
  // ones: the filter table then leaves the types to the type join.
  if (!types.missing_names.empty() && !types.known_ids.empty()) type_condition.reset();
  const LocalFilterTarget target{"e", "id", "edge_property", "edge_id"};
  const auto dnf = engine::ir::to_dnf(*edge.filter);
  out += fmt::format("e{}f AS (\n", edge.slot);
  for (std::size_t b = 0; b < dnf.size(); ++b) {
    if (b > 0) out += "  UNION\n";
    out += "  SELECT e.id AS edge_id\n";
    // SQLite reports an error when an index named by INDEXED BY cannot be used, so the index is
    // named only alongside a condition on e.type_id.
    out += types.known_ids.empty() || !type_condition ? "  FROM edge e\n"
                                                      : "  FROM edge e INDEXED BY idx_edge_type_from_to_id\n";
    std::vector<std::string> conditions;
    if (type_condition) conditions.push_back(*type_condition);
    for (std::size_t i = 0; i < dnf[b].size(); ++i) {
      // The call writes its JOIN lines straight into out, which must come before WHERE, so the
      // returned conditions are collected and written after the loop. Branch and position keep the
      // aliases apart: slot 2, branch 0, position 1 gives ep2_0_1.
      if (auto condition =
              local_filter_at_sql(catalog, out, target, fmt::format("ep{}_{}_{}", edge.slot, b, i), dnf[b][i], i))
        conditions.push_back(std::move(*condition));
    }
    if (!conditions.empty()) out += fmt::format("  WHERE {}\n", fmt::join(conditions, " AND "));
  }
  // No branch means a filter that is never true; the table still needs a SELECT to be valid SQL,
  // so it gets one without rows.
  if (dnf.empty()) out += "  SELECT e.id AS edge_id\n  FROM edge e\n  WHERE 0\n";
  out += ")\n";
}

}  // namespace match_ctes_detail

using namespace match_ctes_detail;

ResolvedTypes edge_type_ids_split(const ReadCatalog& catalog, std::span<const std::string> types) {
  ResolvedTypes out;
  for (const std::string& type : types) {
    if (const auto id = catalog.edge_type_id(type)) {
      out.known_ids.push_back(*id);
    } else if (std::find(out.missing_names.begin(), out.missing_names.end(), type) == out.missing_names.end()) {
      out.missing_names.push_back(type);
    }
  }
  // Sorted and unique ids make the SQL independent of the order and repetition of the types: ids
  // 7, 3, 7 become 3, 7. Missing names keep the order in which they were first seen.
  std::sort(out.known_ids.begin(), out.known_ids.end());
  out.known_ids.erase(std::unique(out.known_ids.begin(), out.known_ids.end()), out.known_ids.end());
  return out;
}

bool filter_has_complex_leaf(const ResolvedWhereIR& filter) {
  const std::vector<types::Box<ResolvedWhereIR>>* children = nullptr;
  switch (filter.kind()) {
    case engine::ir::WhereKind::Pred: return false;
    case engine::ir::WhereKind::And: children = &filter.get_if<ResolvedWhereIR::And>()->value; break;
    case engine::ir::WhereKind::Or: children = &filter.get_if<ResolvedWhereIR::Or>()->value; break;
    // Any kind other than a predicate, And or Or, at whatever depth, makes the whole filter
    // complex.
    default: return true;
  }
  return std::any_of(children->begin(), children->end(),
                     [](const auto& child) { return filter_has_complex_leaf(*child); });
}

bool node_filter_cte_eligible(const engine::ir::NodeBinding& node) {
  if (!node.filter || filter_has_complex_leaf(*node.filter)) return false;
  // The size is counted before to_dnf expands anything, because an And over Ors multiplies: three
  // Ors of four tests each make 4 * 4 * 4 = 64 branches.
  if (engine::ir::dnf_size_capped(*node.filter, kMaxFilterBranches) > kMaxFilterBranches) return false;
  const auto dnf = engine::ir::to_dnf(*node.filter);
  if (dnf.empty()) return false;
  // A single branch without an index-served test refuses the whole filter: in n.a = 1 OR n.b <> 2
  // the second branch has none, so the node gets no filter table.
  return std::all_of(dnf.begin(), dnf.end(), [&](const auto& branch) {
    return std::all_of(branch.begin(), branch.end(), [](const auto& p) { return local_filter_table_takes(p, true); }) &&
           std::any_of(branch.begin(), branch.end(), [&](const auto& p) { return is_anchor_predicate(node.slot, p); });
  });
}

bool edge_filter_cte_eligible(const engine::ir::EdgeBinding& edge) {
  if (!edge.filter || filter_has_complex_leaf(*edge.filter)) return false;
  if (engine::ir::dnf_size_capped(*edge.filter, kMaxFilterBranches) > kMaxFilterBranches) return false;
  const auto dnf = engine::ir::to_dnf(*edge.filter);
  // Unlike for nodes, no index-served test is required, and an empty normal form passes; the
  // emitter then writes a table without rows.
  return std::all_of(dnf.begin(), dnf.end(), [](const auto& branch) {
    return std::all_of(branch.begin(), branch.end(), [](const auto& p) { return local_filter_table_takes(p, false); });
  });
}

void emit_node_ctes(const ReadCatalog& catalog, std::string& out, std::span<const engine::ir::NodeBinding> nodes,
                    const std::set<Slot>& node_values, const NodeLimitHint& limit_hint,
                    const std::set<Slot>& filter_nodes) {
  bool first = true;
  for (const auto& node : nodes) {
    if (!first) out += ",\n";
    first = false;
    const bool filtered = filter_nodes.contains(node.slot);
    const bool limit_here = limit_hint.enabled && limit_hint.var == node.slot;
    // A LIMIT on the base table of a filtered node would cut candidates before they are tested:
    // the first 10 nodes might all fail while later ones pass. The limit is handed to the filter
    // table instead.
    const bool base_limit = limit_here && !filtered;
    std::optional<std::vector<std::int64_t>> groups;
    if (!node.labels.empty()) {
      groups = label_group_ids_for(catalog, node.labels);
    } else if (node.filter) {
      // Labels taken from the filter only narrow the candidates; a node in one of these groups may
      // still fail the rest of the filter.
      groups = alternative_label_groups(catalog, node);
    }
    if (groups && groups->empty()) {
      out += fmt::format("n{} AS (\n  SELECT id AS node_id FROM node WHERE 0\n)\n", node.slot);
    } else if (groups) {
      out += fmt::format("n{} AS (\nSELECT id AS node_id\nFROM node\nWHERE label_group_id IN ({})\n{}\n)\n",
                         node.slot, joined_ids(*groups), base_limit ? fmt::format("LIMIT {}", limit_hint.count) : "");
    } else {
      out += fmt::format("n{} AS (\n  SELECT id AS node_id FROM node\n{})\n", node.slot,
                         base_limit ? fmt::format("  LIMIT {}\n", limit_hint.count) : "");
    }
    if (filtered) {
      out += ",\n";
      emit_node_filter_cte(catalog, out, node, limit_here, limit_hint.count);
    }
    if (node_values.contains(node.slot)) {
      out += ",\n";
      emit_props_cte(out, fmt::format("n{}_props", node.slot), fmt::format("n{}", node.slot), "node_property",
                     "node_id", fmt::format("SELECT node_id FROM n{}{}", node.slot, filtered ? "f" : ""));
    }
  }
}

void emit_edge_ctes(const ReadCatalog& catalog, std::string& out, std::span<const engine::ir::EdgeBinding> edges,
                    const ValueNeeds& needs, const std::set<Slot>& filter_edges) {
  bool first = true;
  for (const auto& edge : edges) {
    const bool filtered = filter_edges.contains(edge.slot);
    // The skip comes before the comma is written and first is cleared, so a relationship without
    // tables leaves no stray separator. If none needs a table, out stays unchanged.
    if (!filtered && !needs.edge_values.contains(edge.slot)) continue;
    if (!first) out += ",\n";
    first = false;
    if (filtered) emit_edge_filter_cte(catalog, out, edge);
    if (needs.edge_values.contains(edge.slot)) {
      if (filtered) out += ",\n";
      emit_props_cte(out, fmt::format("e{}_props", edge.slot), fmt::format("e{}", edge.slot), "edge_property",
                     "edge_id", filtered ? fmt::format("SELECT edge_id FROM e{}f", edge.slot) : "SELECT id AS edge_id FROM edge");
    }
  }
}

void emit_props_cte(std::string& out, std::string_view cte_name, std::string_view json_column,
                    std::string_view property_table, std::string_view fk_column, std::string_view id_source_sql) {
  // Yields one row per element that has at least one property; an element without any gets no row,
  // so a reader has to allow for its absence. The keys are sorted in the subquery, before the
  // grouping builds the object.
  out += fmt::format(
      "{0} AS (\n"
      "  SELECT x.{3},\n"
      "         {5} AS {1}\n"
      "  FROM (\n"
      "    SELECT\n"
      "      p.{3} AS {3},\n"
      "      kd.name    AS k,\n"
      "      zarn_value_to_json_text(p.value) AS v_json\n"
      "    FROM {2} AS p\n"
      "    JOIN key_dict AS kd ON kd.id = p.key_id\n"
      "    WHERE p.{3} IN ({4})\n"
      "    ORDER BY kd.name\n"
      "  ) AS x\n"
      "  GROUP BY x.{3}\n"
      ")",
      cte_name, json_column, property_table, fk_column, id_source_sql, json_group_object_sql("x.k", "x.v_json"));
}

std::optional<std::string> edge_type_join_condition(const engine::ir::EdgeBinding& edge, const ReadCatalog& catalog,
                                                    const ValueNeeds& needs, bool restriction_done) {
  const Slot v = edge.slot;
  // The type row is read from the relationship row: as a join term on the
  // relationship's type it would let SQLite drive the relationship from the
  // type index instead of from its bound end.
  const std::string same_type = fmt::format("e{0}t.id = +e{0}.type_id", v);
  if (!edge.types.empty() && !restriction_done) {
    const ResolvedTypes types = edge_type_ids_split(catalog, edge.types);
    std::string names;
    for (const std::string& name : types.missing_names) {
      if (!names.empty()) names += ", ";
      names += sql_quote_string(name);
    }
    const std::string ids = joined_ids(types.known_ids);
    // Known types are tested by id, missing ones by name. With A as id 3 and B missing, slot 1
    // gets (e1.type_id IN (3) OR e1t.type IN ('B')), so a type row for B added after this text is
    // built can still match.
    if (types.missing_names.empty()) return fmt::format("{} AND e{}.type_id IN ({})", same_type, v, ids);
    if (types.known_ids.empty()) return fmt::format("{} AND e{}t.type IN ({})", same_type, v, names);
    return fmt::format("{0} AND (e{1}.type_id IN ({2}) OR e{1}t.type IN ({3}))", same_type, v, ids, names);
  }
  // With no type test to write, the join remains only for relationships whose type or values are
  // needed; nullopt means no join line at all.
  if (needs.edge_types.contains(v) || needs.edge_values.contains(v)) return same_type;
  return std::nullopt;
}

void emit_edge_type_join(std::string& out, const engine::ir::EdgeBinding& edge, const ReadCatalog& catalog,
                         const ValueNeeds& needs, bool restriction_done) {
  if (const auto condition = edge_type_join_condition(edge, catalog, needs, restriction_done))
    out += fmt::format("JOIN edge_type e{}t ON {}\n", edge.slot, *condition);
}

}  // namespace zarn::sql::read
