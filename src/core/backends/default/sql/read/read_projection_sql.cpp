/*
 * Writes the parts of one SELECT that depend on the RETURN items: the select list, the LEFT JOINs
 * that fetch property values, and the GROUP BY. Each part is appended to the caller's string, and
 * all must land in the same statement, because the select list and the group keys name table
 * aliases that the joins bind. Both sides derive such an alias from the item's own alias through
 * the same hash function, so they agree without passing it around. Call select_lines before
 * group_by: it may leave a DISTINCT for group_by to carry out, through distinct_values_.
 */
#include "core/backends/default/sql/read/read_projection_sql.h"

#include <fmt/format.h>

#include "core/backends/default/sql/aggregate_item_sql.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/hashed_alias.h"
#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_lookups.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/sql/stored_value_tests.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::sql::read {

using engine::ir::AggArg;
using engine::ir::AggPhase;
using engine::ir::ReturnItem;
using engine::ir::Slot;

ReadProjectionWriter::ReadProjectionWriter(const ReadCatalog& catalog, const engine::ir::ReadPlan& plan,
                                           EntityMode mode, const ValueNeeds& needs)
    : catalog_(catalog), plan_(plan), match_(plan.match), mode_(mode), needs_(needs) {
  for (const auto& [name, slot] : match_.path_map) path_ids_.emplace(name, slot);
  // The segments keep the order of varlen_edges. The scalar context and the path emitters are both
  // handed this one list.
  for (const auto& segment : match_.varlen_edges)
    segments_.push_back(VarLenSegment{segment.left, segment.right, segment.direction, segment.name});
}

// The context holds pointers to members of this writer, so it must not outlive the writer. It is
// built afresh for each expression.
ReadScalarContext ReadProjectionWriter::scalar_context() {
  return ReadScalarContext{match_.node_names, match_.edge_names, match_.paths,
                           &path_ids_,        segments_,         &aliases_,
                           mode_ == EntityMode::Correlated};
}

// The SQL of one projection item; empty for a PostAgg scalar of a grouping
// projection (the wrapper computes it).
std::string ReadProjectionWriter::item_sql(const ReturnItem& item) {
  const PathSources sources{match_.paths, segments_, &aliases_, mode_ == EntityMode::Correlated};
  return std::visit(
      [&](const auto& it) -> std::string {
        using T = std::remove_cvref_t<decltype(it)>;
        if constexpr (std::is_same_v<T, ReturnItem::Node>) {
          // With IdsOnly an entity is just its id column, with no JSON and no tag; the other two
          // modes wrap JSON in a tagged blob and differ in how that JSON is built.
          if (mode_ == EntityMode::IdsOnly) return alias(it.var) + ".node_id";
          if (mode_ == EntityMode::Correlated)
            return tagged_blob_sql(types::kNodeTag, node_json_correlated_sql(alias(it.var)));
          return tagged_blob_sql(types::kNodeTag, node_json_by_alias_sql(it.var, alias(it.var)));
        } else if constexpr (std::is_same_v<T, ReturnItem::NodeProperty>) {
          // The table named here exists only once item_joins has written its LEFT JOIN for the
          // same item alias.
          return value_col(np_hashed_alias(it.alias));
        } else if constexpr (std::is_same_v<T, ReturnItem::NodeId>) {
          return alias(it.var) + ".node_id";
        } else if constexpr (std::is_same_v<T, ReturnItem::Edge>) {
          if (mode_ == EntityMode::IdsOnly) return fmt::format("e{}.id", it.var);
          if (mode_ == EntityMode::Correlated)
            return tagged_blob_sql(types::kRelationshipTag, edge_json_correlated_sql(it.var));
          return tagged_blob_sql(types::kRelationshipTag, edge_json_by_alias_sql(it.var));
        } else if constexpr (std::is_same_v<T, ReturnItem::EdgeProperty>) {
          return value_col(ep_hashed_alias(it.alias));
        } else if constexpr (std::is_same_v<T, ReturnItem::EdgeId>) {
          return fmt::format("e{}.id", it.var);
        } else if constexpr (std::is_same_v<T, ReturnItem::EdgeType>) {
          // For var 3 this reads e3t.type. The joins written by this class do not add e3t, so the
          // rest of the FROM clause has to.
          return fmt::format("e{}t.type", it.var);
        } else if constexpr (std::is_same_v<T, ReturnItem::Path>) {
          return path_json_sql(it.var, sources);
        } else if constexpr (std::is_same_v<T, ReturnItem::PathNodes>) {
          return path_nodes_json_sql(it.var, sources);
        } else if constexpr (std::is_same_v<T, ReturnItem::PathRels>) {
          return path_relationships_json_sql(it.var, sources);
        } else if constexpr (std::is_same_v<T, ReturnItem::PathLength>) {
          return path_length_sql(it.var, match_.paths, segments_);
        } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
          // The phase matters only under aggregation: in a plain projection a PostAgg scalar is
          // written like any other expression.
          if (plan_.projection.aggregating && it.phase == AggPhase::PostAgg) return "";
          return scalar_expr_sql_inner(it.expr, scalar_context());
        } else {
          // Whatever kind is left, Agg among them, lands here and must have an item member to
          // compile.
          return projection_item_sql(it.item, scalar_context());
        }
      },
      item.node);
}

// Writes the keyword and one aliased column per item that has SQL of its own. A DISTINCT without
// aggregation becomes a plain SELECT whose column expressions are saved, and group_by then removes
// the duplicates by grouping on them. With aggregation the GROUP BY is already taken by the
// grouping keys, so SELECT DISTINCT stays.
void ReadProjectionWriter::select_lines(std::string& s, bool distinct, Slot placeholder_node) {
  std::vector<std::string> lines;
  std::vector<std::string> values;
  for (const ReturnItem& item : plan_.projection.items) {
    std::string sql = item_sql(item);
    if (sql.empty()) continue;
    lines.push_back(fmt::format("    {} AS {}", sql, quote_ident(engine::ir::projection_alias(item))));
    values.push_back(std::move(sql));
  }
  const char* keyword = distinct ? "SELECT DISTINCT" : "SELECT";
  if (distinct && !lines.empty() && !plan_.projection.aggregating) {
    distinct_values_ = std::move(values);
    keyword = "SELECT";
  }
  // Reached when there are no items, or when each one is a PostAgg scalar left to the wrapper.
  // Nothing was saved for group_by in this case, so a requested DISTINCT stays in the keyword.
  if (lines.empty()) {
    // No column of its own: a placeholder keeps the SELECT valid.
    std::string name = "a";
    // The column takes the first non-empty node name, or "a" if there is none. Its value comes
    // from placeholder_node, which need not be the node of that name.
    for (const std::string& node_name : match_.node_names) {
      if (!node_name.empty()) {
        name = node_name;
        break;
      }
    }
    s += fmt::format("{} {}.node_id AS {}\n", keyword, alias(placeholder_node), quote_ident(name));
    return;
  }
  s += fmt::format("{}\n", keyword);
  for (std::size_t i = 0; i < lines.size(); ++i) s += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
}

// Slot 2 joins n2_props, which the statement must define. The LEFT JOIN keeps a node that has no
// row there. A slot listed twice would bind the same table name twice.
void ReadProjectionWriter::node_props_joins(std::string& s) {
  for (const Slot v : needs_.node_values)
    s += fmt::format("LEFT JOIN n{0}_props ON n{0}_props.node_id = {1}.node_id\n", v, alias(v));
}

// Joins one property row per property item, then one per aggregate over a property. The key test
// sits in ON, not in WHERE, so a match without that property keeps its row and reads NULL.
// Properties inside scalar expressions get no join here.
void ReadProjectionWriter::item_joins(std::string& s) {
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
  for (const ReturnItem& item : plan_.projection.items) {
    const auto* agg = std::get_if<ReturnItem::Agg>(&item.node);
    if (agg == nullptr) continue;
    const std::string a = agg_hashed_alias(agg->item.alias);
    // A key with id 7 gives " AND <alias>.key_id = 7". A key the catalog does not know gives " AND
    // 0": the join then matches nothing, yet the LEFT JOIN keeps the rows, so the aggregate sees
    // NULL arguments instead of losing its input.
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

// Writes the saved DISTINCT columns if select_lines left some, else the grouping keys of an
// aggregating projection, else nothing. The first two cannot meet, as columns are saved only when
// the projection does not aggregate.
void ReadProjectionWriter::group_by(std::string& s) {
  if (!distinct_values_.empty()) {
    s += distinct_group_by_sql(distinct_values_) + "\n";
    return;
  }
  if (!plan_.projection.aggregating) return;
  // The correlated flag is off here whatever mode_ is, unlike in item_sql.
  const PathSources sources{match_.paths, segments_, &aliases_, false};
  std::vector<std::string> keys;
  for (const ReturnItem& item : plan_.projection.items) {
    std::visit(
        [&](const auto& it) {
          using T = std::remove_cvref_t<decltype(it)>;
          // Entities group by id, not by their JSON, so two nodes with equal properties stay in
          // separate groups.
          if constexpr (std::is_same_v<T, ReturnItem::Node> || std::is_same_v<T, ReturnItem::NodeId>) {
            keys.push_back(alias(it.var) + ".node_id");
          } else if constexpr (std::is_same_v<T, ReturnItem::NodeProperty>) {
            // Rows group by the equality key of the value, while the select list still shows the
            // value column itself.
            keys.push_back(equality_key_sql(value_col(np_hashed_alias(it.alias))));
          } else if constexpr (std::is_same_v<T, ReturnItem::Edge> || std::is_same_v<T, ReturnItem::EdgeId>) {
            keys.push_back(fmt::format("e{}.id", it.var));
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeProperty>) {
            keys.push_back(equality_key_sql(value_col(ep_hashed_alias(it.alias))));
          } else if constexpr (std::is_same_v<T, ReturnItem::EdgeType>) {
            keys.push_back(fmt::format("e{}t.type", it.var));
          } else if constexpr (std::is_same_v<T, ReturnItem::Path>) {
            keys.push_back(path_ids_key_sql(it.var, sources, PathPart::Whole));
          } else if constexpr (std::is_same_v<T, ReturnItem::PathNodes>) {
            keys.push_back(path_ids_key_sql(it.var, sources, PathPart::Nodes));
          } else if constexpr (std::is_same_v<T, ReturnItem::PathRels>) {
            keys.push_back(path_ids_key_sql(it.var, sources, PathPart::Relationships));
          } else if constexpr (std::is_same_v<T, ReturnItem::PathLength>) {
            keys.push_back(path_length_sql(it.var, match_.paths, segments_));
          } else if constexpr (std::is_same_v<T, ReturnItem::Scalar>) {
            // PostAgg scalars add no key, since they are computed from finished groups. Aggregates
            // match no branch of this chain and add none either.
            if (it.phase == AggPhase::PreAgg)
              keys.push_back(equality_key_sql(scalar_expr_sql_inner(it.expr, scalar_context())));
          }
        },
        item.node);
  }
  // With aggregates alone there is no GROUP BY, so SQL treats the whole input as one group and
  // returns one row even when nothing matched.
  if (keys.empty()) return;
  s += "\nGROUP BY ";
  for (std::size_t i = 0; i < keys.size(); ++i) s += (i > 0 ? ", " : "") + group_by_term_sql(keys[i]);
  s += "\n";
}

}  // namespace zarn::sql::read
