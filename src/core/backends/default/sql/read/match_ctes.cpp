#include "core/backends/default/sql/read/match_ctes.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"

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

}  // namespace match_ctes_detail

using match_ctes_detail::joined_ids;

ResolvedTypes edge_type_ids_split(const ReadCatalog& catalog, std::span<const std::string> types) {
  ResolvedTypes out;
  for (const std::string& type : types) {
    if (const auto id = catalog.edge_type_id(type)) {
      out.known_ids.push_back(*id);
    } else if (std::find(out.missing_names.begin(), out.missing_names.end(), type) == out.missing_names.end()) {
      out.missing_names.push_back(type);
    }
  }
  std::sort(out.known_ids.begin(), out.known_ids.end());
  out.known_ids.erase(std::unique(out.known_ids.begin(), out.known_ids.end()), out.known_ids.end());
  return out;
}

void emit_node_ctes(const ReadCatalog& catalog, std::string& out, std::span<const engine::ir::NodeBinding> nodes,
                    const std::set<Slot>& node_values, const NodeLimitHint& limit_hint) {
  bool first = true;
  for (const auto& node : nodes) {
    if (!first) out += ",\n";
    first = false;
    const bool limit_here = limit_hint.enabled && limit_hint.var == node.slot;
    if (!node.labels.empty()) {
      const auto groups = label_group_ids_for(catalog, node.labels);
      if (groups.empty()) {
        out += fmt::format("n{} AS (\n  SELECT id AS node_id FROM node WHERE 0\n)\n", node.slot);
      } else {
        out += fmt::format("n{} AS (\nSELECT id AS node_id\nFROM node\nWHERE label_group_id IN ({})\n{}\n)\n",
                           node.slot, joined_ids(groups), limit_here ? fmt::format("LIMIT {}", limit_hint.count) : "");
      }
    } else {
      out += fmt::format("n{} AS (\n  SELECT id AS node_id FROM node\n{})\n", node.slot,
                         limit_here ? fmt::format("  LIMIT {}\n", limit_hint.count) : "");
    }
    if (node_values.contains(node.slot)) {
      out += ",\n";
      emit_props_cte(out, fmt::format("n{}_props", node.slot), fmt::format("n{}", node.slot), "node_property",
                     "node_id", fmt::format("SELECT node_id FROM n{}", node.slot));
    }
  }
}

void emit_edge_ctes(std::string& out, std::span<const engine::ir::EdgeBinding> edges, const ValueNeeds& needs) {
  bool first = true;
  for (const auto& edge : edges) {
    if (!needs.edge_values.contains(edge.slot)) continue;
    if (!first) out += ",\n";
    first = false;
    emit_props_cte(out, fmt::format("e{}_props", edge.slot), fmt::format("e{}", edge.slot), "edge_property",
                   "edge_id", "SELECT id AS edge_id FROM edge");
  }
}

void emit_props_cte(std::string& out, std::string_view cte_name, std::string_view json_column,
                    std::string_view property_table, std::string_view fk_column, std::string_view id_source_sql) {
  out += fmt::format(
      "{0} AS (\n"
      "  SELECT x.{3},\n"
      "         json_group_object(x.k, json(x.v_json)) AS {1}\n"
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
      cte_name, json_column, property_table, fk_column, id_source_sql);
}

void emit_edge_type_join(std::string& out, const engine::ir::EdgeBinding& edge, const ReadCatalog& catalog,
                         const ValueNeeds& needs, bool restriction_done) {
  const Slot v = edge.slot;
  const std::string join = fmt::format("JOIN edge_type e{0}t ON e{0}t.id = e{0}.type_id", v);
  if (!edge.types.empty() && !restriction_done) {
    const ResolvedTypes types = edge_type_ids_split(catalog, edge.types);
    std::string names;
    for (const std::string& name : types.missing_names) {
      if (!names.empty()) names += ", ";
      names += sql_quote_string(name);
    }
    if (types.missing_names.empty()) {
      out += fmt::format("{} AND e{}.type_id IN ({})\n", join, v, joined_ids(types.known_ids));
    } else if (types.known_ids.empty()) {
      out += fmt::format("{} AND e{}t.type IN ({})\n", join, v, names);
    } else {
      out += fmt::format("{0} AND (e{1}.type_id IN ({2}) OR e{1}t.type IN ({3}))\n", join, v,
                         joined_ids(types.known_ids), names);
    }
    return;
  }
  if (needs.edge_types.contains(v) || needs.edge_values.contains(v)) out += join + "\n";
}

}  // namespace zarn::sql::read
