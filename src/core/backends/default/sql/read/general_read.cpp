// The general read SELECT: node candidate tables joined in slot order,
// relationships joined from an already bound end, property and aggregate
// argument joins, and GROUP BY when the projection aggregates.

#include "core/backends/default/sql/read/general_read.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "base/engine_error.h"
#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/path_json.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/global_filter_joins.h"
#include "core/backends/default/sql/read/global_filter_sql.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/read_scalar_sql.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::sql::read {

namespace general_read_detail {

using engine::ir::AggArg;
using engine::ir::AggPhase;
using engine::ir::IRDirection;
using engine::ir::ReadPlan;
using engine::ir::ReturnItem;

class GeneralReadWriter {
 public:
  GeneralReadWriter(const ReadCatalog& catalog, const ReadPlan& plan, const ReadAnalysis& analysis)
      : catalog_(catalog), plan_(plan), match_(plan.match), analysis_(analysis) {
    for (const auto& [name, slot] : match_.path_map) path_ids_.emplace(name, slot);
  }

  MainRead write() {
    MainRead out;
    write_ctes(out.ctes);
    std::string& s = out.select;
    s += analysis_.distinct_keyword ? "SELECT DISTINCT\n" : "SELECT\n";
    write_projection(s);
    write_from(s);
    write_relationships(s);
    write_property_joins(s);
    write_aggregate_joins(s);
    write_where(s);
    write_group_by(s);
    return out;
  }

 private:
  std::string alias(Slot node) { return aliases_.alias(node); }

  ReadScalarContext scalar_context(const std::map<std::string, std::string>* substitutions) {
    return ReadScalarContext{match_.node_names, match_.edge_names, match_.paths, &path_ids_, {}, substitutions,
                             &aliases_, analysis_.entity_mode == EntityMode::Correlated};
  }

  void write_ctes(std::string& out) {
    if (!match_.node_names.empty() && !match_.nodes.empty()) {
      out += "WITH ";
      emit_node_ctes(catalog_, out, match_.nodes, analysis_.needs.node_values, analysis_.limit_hint,
                     analysis_.filter_nodes);
      out += "\n";
    }
    const bool edge_tables = std::any_of(match_.edges.begin(), match_.edges.end(), [&](const auto& edge) {
      return analysis_.needs.edge_values.contains(edge.slot) || analysis_.filter_edges.contains(edge.slot);
    });
    if (edge_tables) {
      out += out.empty() ? "WITH " : ",\n";
      emit_edge_ctes(catalog_, out, match_.edges, analysis_.needs, analysis_.filter_edges);
      out += "\n";
    }
  }

  // The global filter, then the node and relationship filters no candidate
  // table applies, over one LEFT JOIN per property they read.
  void write_where(std::string& s) {
    std::vector<const engine::ir::ResolvedWhereIR*> filters;
    if (match_.filter) filters.push_back(&*match_.filter);
    for (const auto& node : match_.nodes)
      if (node.filter && !analysis_.filter_nodes.contains(node.slot)) filters.push_back(&*node.filter);
    for (const auto& edge : match_.edges)
      if (edge.filter && !analysis_.filter_edges.contains(edge.slot)) filters.push_back(&*edge.filter);
    if (filters.empty()) return;
    GlobalFilterContext context;
    for (const auto& node : match_.nodes) context.node_ids.insert(node.slot);
    for (const auto& edge : match_.edges) context.edge_ids.insert(edge.slot);
    context.path_bindings = match_.paths;
    context.aliases = &aliases_;
    context.catalog = &catalog_;
    context.joins = write_gf_joins(catalog_, s, filters, context.node_ids, context.edge_ids, aliases_);
    std::vector<std::string> conditions;
    for (const auto* filter : filters) {
      std::string condition = global_pred_sql(*filter, context);
      if (condition.find_first_not_of(" \n") != std::string::npos) conditions.push_back(std::move(condition));
    }
    if (!conditions.empty()) s += fmt::format("WHERE {}\n", fmt::join(conditions, " AND "));
  }

  // The SQL of one projection item; empty for a PostAgg scalar of a grouping
  // projection (the wrapper computes it).
  std::string item_sql(const ReturnItem& item) {
    const EntityMode mode = analysis_.entity_mode;
    const PathSources sources{match_.paths, {}, &aliases_, mode == EntityMode::Correlated};
    return std::visit(
        [&](const auto& it) -> std::string {
          using T = std::remove_cvref_t<decltype(it)>;
          if constexpr (std::is_same_v<T, ReturnItem::Node>) {
            if (mode == EntityMode::IdsOnly) return alias(it.var) + ".node_id";
            if (mode == EntityMode::Correlated) return tagged_blob_sql(types::kNodeTag, node_json_correlated_sql(alias(it.var)));
            return tagged_blob_sql(types::kNodeTag, node_json_by_alias_sql(it.var, alias(it.var)));
          } else if constexpr (std::is_same_v<T, ReturnItem::NodeProperty>) {
            return value_col(np_hashed_alias(it.alias));
          } else if constexpr (std::is_same_v<T, ReturnItem::NodeId>) {
            return alias(it.var) + ".node_id";
          } else if constexpr (std::is_same_v<T, ReturnItem::Edge>) {
            if (mode == EntityMode::IdsOnly) return fmt::format("e{}.id", it.var);
            if (mode == EntityMode::Correlated) return tagged_blob_sql(types::kRelationshipTag, edge_json_correlated_sql(it.var));
            return tagged_blob_sql(types::kRelationshipTag, edge_json_by_alias_sql(it.var));
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeProperty>) {
            return value_col(ep_hashed_alias(it.alias));
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeId>) {
            return fmt::format("e{}.id", it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeType>) {
            return fmt::format("e{}t.type", it.var);
          } else if constexpr (std::is_same_v<T, ReturnItem::Path>) {
            return path_json_sql(it.var, sources);
          } else if constexpr (std::is_same_v<T, ReturnItem::PathNodes>) {
            return path_nodes_json_sql(it.var, sources);
          } else if constexpr (std::is_same_v<T, ReturnItem::PathRels>) {
            return path_relationships_json_sql(it.var, sources);
          } else if constexpr (std::is_same_v<T, ReturnItem::PathLength>) {
            return path_length_sql(it.var, match_.paths, {});
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            if (!plan_.projection.aggregating) return scalar_expr_sql_inner(it.expr, scalar_context(nullptr));
            if (it.phase == AggPhase::PostAgg) return "";
            return scalar_expr_sql_inner(it.expr, scalar_context(&aggregate_substitutions()));
          } else {
            return projection_item_sql(it.item, scalar_context(nullptr));
          }
        },
        item.node);
  }

  const std::map<std::string, std::string>& aggregate_substitutions() {
    if (!substitutions_) {
      substitutions_.emplace();
      for (const ReturnItem& item : plan_.projection.items) {
        if (const auto* agg = std::get_if<ReturnItem::Agg>(&item.node))
          substitutions_->emplace(agg->item.alias, projection_item_sql(agg->item, scalar_context(nullptr)));
      }
    }
    return *substitutions_;
  }

  void write_projection(std::string& s) {
    std::vector<std::string> lines;
    for (const ReturnItem& item : plan_.projection.items) {
      std::string sql = item_sql(item);
      if (sql.empty()) continue;
      lines.push_back(fmt::format("    {} AS {}", sql, quote_ident(engine::ir::projection_alias(item))));
    }
    if (lines.empty()) {
      // No column of its own: a placeholder keeps the SELECT valid.
      std::string name = "a";
      for (const std::string& node_name : match_.node_names) {
        if (!node_name.empty()) {
          name = node_name;
          break;
        }
      }
      s.pop_back();  // "SELECT\n" becomes "SELECT <column>\n"
      s += fmt::format(" {}.node_id AS {}\n", alias(first_node()), quote_ident(name));
      return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) s += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
  }

  std::vector<Slot> node_slots() const {
    std::vector<Slot> slots;
    for (const auto& node : match_.nodes) slots.push_back(node.slot);
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    return slots;
  }
  Slot first_node() const {
    const auto slots = node_slots();
    return slots.empty() ? 0 : slots.front();
  }

  void write_from(std::string& s) {
    const auto slots = node_slots();
    if (slots.empty()) {
      s += "FROM (SELECT 1) AS _one\n";
      return;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const Slot v = slots[i];
      const std::string t = alias(v);
      const std::string table = fmt::format("n{}{}", v, analysis_.filter_nodes.contains(v) ? "f" : "");
      if (i == 0) {
        s += fmt::format("FROM {} AS {}\n", table, t);
        continue;
      }
      std::string condition = "1=1";
      const std::string& name = node_name(v);
      for (std::size_t j = 0; j < i && !name.empty(); ++j) {
        if (node_name(slots[j]) == name) {
          condition = fmt::format("{}.node_id = {}.node_id", t, alias(slots[j]));
          break;
        }
      }
      s += fmt::format("JOIN {} AS {} ON {}\n", table, t, condition);
    }
    for (const Slot v : analysis_.needs.node_values)
      s += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}.node_id\n", v, alias(v));
  }

  const std::string& node_name(Slot v) const {
    static const std::string kAnonymous;
    return v >= 0 && static_cast<std::size_t>(v) < match_.node_names.size() ? match_.node_names[v] : kAnonymous;
  }
  const std::string& edge_name(Slot k) const {
    static const std::string kAnonymous;
    return k >= 0 && static_cast<std::size_t>(k) < match_.edge_names.size() ? match_.edge_names[k] : kAnonymous;
  }

  struct JoinedEdge {
    Slot id;
    std::uint32_t group;
    Slot part;
  };
  struct NamedEdge {
    Slot id;
    std::string left, right;
  };

  void write_relationships(std::string& s) {
    std::set<Slot> bound = analysis_.anchor_nodes;
    std::vector<JoinedEdge> joined;
    std::map<std::string, NamedEdge> named;
    for (const auto& edge : match_.edges) {
      const Slot k = edge.slot;
      const std::string tl = alias(edge.left), tr = alias(edge.right);
      const ResolvedTypes types = edge_type_ids_split(catalog_, edge.types);
      const bool all_known = !edge.types.empty() && types.missing_names.empty();
      std::string hint, type_condition;
      if (all_known) {
        type_condition = edge_type_in_sql(fmt::format("e{}", k), types.known_ids);
        const bool left_bound = bound.contains(edge.left), right_bound = bound.contains(edge.right);
        if (edge.direction == IRDirection::Right && (left_bound || right_bound)) {
          hint = left_bound ? " INDEXED BY idx_edge_from_type_to_id" : " INDEXED BY idx_edge_to_type_from_id";
        } else if (edge.direction == IRDirection::Left && (left_bound || right_bound)) {
          hint = left_bound ? " INDEXED BY idx_edge_to_type_from_id" : " INDEXED BY idx_edge_from_type_to_id";
        }
      }
      const bool restriction_done = !type_condition.empty();

      std::string conds;
      const std::string& name = edge_name(k);
      const NamedEdge* same = nullptr;
      if (!name.empty()) {
        const auto found = named.find(name);
        if (found != named.end()) {
          same = &found->second;
          conds += fmt::format(" AND e{}.id = e{}.id", k, same->id);
          conds += fmt::format(
              " AND (({0}.node_id = {2}.node_id AND {1}.node_id = {3}.node_id) OR ({0}.node_id = {3}.node_id AND "
              "{1}.node_id = {2}.node_id))",
              tl, tr, same->left, same->right);
        } else {
          named.emplace(name, NamedEdge{k, tl, tr});
        }
      }
      const Slot part = analysis_.part_of.at(edge.left);
      for (const JoinedEdge& other : joined) {
        if (other.group != edge.group || other.part != part) continue;
        if (!name.empty() && edge_name(other.id) == name) continue;
        conds += fmt::format(" AND e{}.id <> e{}.id", other.id, k);
      }

      switch (edge.direction) {
        case IRDirection::Right:
          s += fmt::format("JOIN edge e{0}{1} ON e{0}.from_node = {2}.node_id AND e{0}.to_node = {3}.node_id{4}{5}\n",
                           k, hint, tl, tr, type_condition, conds);
          break;
        case IRDirection::Left:
          s += fmt::format("JOIN edge e{0}{1} ON e{0}.to_node = {2}.node_id AND e{0}.from_node = {3}.node_id{4}{5}\n",
                           k, hint, tl, tr, type_condition, conds);
          break;
        case IRDirection::Any:
          s += fmt::format(
              "JOIN edge e{0} ON ((e{0}.from_node = {1}.node_id AND e{0}.to_node = {2}.node_id{3}) OR "
              "(e{0}.to_node   = {1}.node_id AND e{0}.from_node = {2}.node_id{3})){4}\n",
              k, tl, tr, type_condition, conds);
          break;
      }
      if (analysis_.filter_edges.contains(k)) s += fmt::format("JOIN e{0}f ON e{0}.id = e{0}f.edge_id\n", k);
      emit_edge_type_join(s, edge, catalog_, analysis_.needs, restriction_done);
      if (analysis_.needs.edge_values.contains(k))
        s += fmt::format("LEFT JOIN e{0}_props ON e{0}_props.edge_id = e{0}.id\n", k);
      joined.push_back(JoinedEdge{k, edge.group, part});
      bound.insert(edge.left);
      bound.insert(edge.right);
    }
  }

  void write_property_joins(std::string& s) {
    for (const ReturnItem& item : plan_.projection.items) {
      if (const auto* prop = std::get_if<ReturnItem::EdgeProperty>(&item.node)) {
        const std::string ep = ep_hashed_alias(prop->alias);
        s += fmt::format("LEFT JOIN edge_property {0} ON {0}.edge_id = e{1}.id AND {0}.key_id = {2}\n", ep, prop->var,
                         key_id_sql(catalog_, prop->key));
      } else if (const auto* prop = std::get_if<ReturnItem::NodeProperty>(&item.node)) {
        const std::string np = np_hashed_alias(prop->alias);
        s += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1}.node_id AND {0}.key_id = {2}\n", np,
                         alias(prop->var), key_id_sql(catalog_, prop->key));
      }
    }
  }

  void write_aggregate_joins(std::string& s) {
    for (const ReturnItem& item : plan_.projection.items) {
      const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
      if (agg == nullptr) continue;
      const std::string a = agg_hashed_alias(agg->item.alias);
      const auto key_test = [&](const std::string& key) {
        const auto id = catalog_.key_id(key);
        return id ? fmt::format(" AND {}.key_id = {}", a, *id) : std::string(" AND 0");
      };
      if (const auto* prop = std::get_if<AggArg::NodeProp>(&agg->item.arg.node)) {
        s += fmt::format("LEFT JOIN node_property {0} ON {0}.node_id = {1}.node_id{2}\n", a, alias(prop->var),
                         key_test(prop->key));
      } else if (const auto* prop = std::get_if<AggArg::EdgeProp>(&agg->item.arg.node)) {
        s += fmt::format("LEFT JOIN edge_property {0} ON {0}.edge_id = e{1}.id{2}\n", a, prop->var,
                         key_test(prop->key));
      }
    }
  }

  void write_group_by(std::string& s) {
    if (!plan_.projection.aggregating) return;
    std::vector<std::string> keys;
    for (const ReturnItem& item : plan_.projection.items) {
      std::visit(
          [&](const auto& it) {
            using T = std::remove_cvref_t<decltype(it)>;
            if constexpr (std::is_same_v<T, ReturnItem::Node> || std::is_same_v<T, ReturnItem::NodeId>) {
              keys.push_back(alias(it.var) + ".node_id");
            } else if constexpr (std::is_same_v<T, ReturnItem::NodeProperty>) {
              keys.push_back(value_col(np_hashed_alias(it.alias)));
            } else if constexpr (std::is_same_v<T, ReturnItem::Edge> || std::is_same_v<T, ReturnItem::EdgeId>) {
              keys.push_back(fmt::format("e{}.id", it.var));
            } else if constexpr (std::is_same_v<T, ReturnItem::EdgeProperty>) {
              keys.push_back(value_col(ep_hashed_alias(it.alias)));
            } else if constexpr (std::is_same_v<T, ReturnItem::EdgeType>) {
              keys.push_back(fmt::format("e{}t.type", it.var));
            } else if constexpr (std::is_same_v<T, ReturnItem::PathLength>) {
              keys.push_back(path_length_sql(it.var, match_.paths, {}));
            } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
              if (it.phase == AggPhase::PreAgg) keys.push_back(scalar_expr_sql_inner(it.expr, scalar_context(nullptr)));
            }
          },
          item.node);
    }
    if (keys.empty()) return;
    s += "\nGROUP BY ";
    for (std::size_t i = 0; i < keys.size(); ++i) s += (i > 0 ? ", " : "") + group_by_term_sql(keys[i]);
    s += "\n";
  }

  const ReadCatalog& catalog_;
  const ReadPlan& plan_;
  const engine::ir::LoweredMatch& match_;
  const ReadAnalysis& analysis_;
  NodeAliasAllocator aliases_;
  std::map<std::string, Slot> path_ids_;
  std::optional<std::map<std::string, std::string>> substitutions_;
};

}  // namespace general_read_detail

MainRead emit_general_read(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                           const ReadAnalysis& analysis) {
  // Every node and relationship is a term of one FROM clause. SQLite refuses
  // more than 200 of them, and the pairwise relationship uniqueness makes the
  // text quadratic in their number: refuse before writing it.
  constexpr size_t kMaxPatternTerms = 199;
  const size_t terms = plan.match.nodes.size() + plan.match.edges.size();
  if (terms > kMaxPatternTerms)
    throw invalid_query(fmt::format("MATCH pattern is too long: {} nodes and relationships, at most {} are supported",
                                    terms, kMaxPatternTerms));
  return general_read_detail::GeneralReadWriter(catalog, plan, analysis).write();
}

}  // namespace zarn::sql::read
