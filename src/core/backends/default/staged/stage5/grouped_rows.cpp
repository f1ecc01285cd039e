/*
 * Builds the SELECT that folds a block's binds rows into one row per group, for RETURN and WITH
 * alike, together with the SQL that reads each item back from those rows. Items not computed after
 * aggregation become numbered columns, and the non-aggregates among them also supply the GROUP BY
 * keys. Variables that later expressions read are carried along as binds columns. The overrides
 * map links the two levels: it is filled while grouping and tells later expressions which grouped
 * column or SQL stands for a name, so grouped_rows must run before grouped_expr_sql.
 */
#include "core/backends/default/staged/stage5/grouped_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/backends/default/sql/key_equality.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/read/read_ordering.h"
#include "core/backends/default/staged/row_fields_after_writes.h"
#include "core/backends/default/staged/stage5/carried_path_groups.h"
#include "core/backends/default/staged/stage5/path_projection.h"
#include "core/backends/default/staged/stage5/projection_analysis.h"
#include "core/backends/default/staged/stage5/stage5_clauses.h"
#include "core/backends/default/staged/stage5/stage5_values.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"
#include "types/overload.h"

namespace zarn::staged {

namespace grouped_rows_detail {

using engine::ir::AggPhase;
using engine::ir::IRExpr;
using engine::ir::ReturnItem;

// Values of GroupedItem::column_kind; 0 stands for a plain value, which includes a bare id from a
// NodeId or EdgeId item.
constexpr std::uint8_t kNodeColumn = 1;
constexpr std::uint8_t kEdgeColumn = 2;

// Every variable, row alias and graph variable the expression reads.
void collect_read_names(const IRExpr& expr, std::set<std::string>& names, std::size_t& depth) {
  // The depth counter is shared by the whole recursion, so nesting that goes too deep ends as an
  // InvalidQuery error rather than a stack overflow.
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (const auto* var = expr.get_if<IRExpr::Var>()) names.insert(var->var);
  if (const auto* field = expr.get_if<IRExpr::RowField>()) names.insert(field->alias);
  if (const auto* ref = expr.get_if<IRExpr::RuntimeNodeRef>()) names.insert(ref->var);
  if (const auto* ref = expr.get_if<IRExpr::RuntimeEdgeRef>()) names.insert(ref->var);
  // The generic visit compiles only while every selector alternative has a `var` member.
  if (const auto* graph = expr.get_if<IRExpr::Graph>())
    std::visit([&](const auto& selector) { names.insert(selector.var); }, graph->selector.node);
  engine::ir::for_each_child(expr, [&](const IRExpr& child) { collect_read_names(child, names, depth); });
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
  return out;
}

// Good for one build() only, since that moves the result out of the builder. The scope is held by
// reference and must outlive it.
class GroupedRowsBuilder {
 public:
  GroupedRowsBuilder(const ProjectionScope& scope, GroupingClause clause)
      : scope_(scope), row_scope_(scope), grouped_scope_(grouped_rows_scope(scope)), clause_(clause) {
    // row_scope_ points at a member of this same object, so a copied or moved builder would still
    // register its joins with the old one.
    row_scope_.joins = &row_joins_;
  }

  // Works in passes whose order matters: grouped columns first, then variable names mapped to
  // them, then the carried columns, and last the items computed after grouping, which need the
  // overrides of all earlier passes.
  GroupedRows build(const engine::ir::Projection& projection, const std::vector<const IRExpr*>& late) {
    const std::size_t count = projection.items.size();
    out_.items.resize(count);
    std::vector<std::string> select_list, group_keys;
    std::string path_joins;
    std::set<std::string> read_names;
    std::size_t depth = 0;
    bool any_aggregate = false;
    for (std::size_t i = 0; i < count; ++i) {
      const ReturnItem& item = projection.items[i];
      GroupedItem& grouped = out_.items[i];
      grouped.alias = engine::ir::projection_alias(item);
      if (const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node); scalar && scalar->phase == AggPhase::PostAgg) {
        // Such an item gets no column and no key here. Only the names it reads are noted, so that
        // their columns survive the grouping.
        collect_read_names(scalar->expr, read_names, depth);
        continue;
      }
      // Named by position, not alias: item 2 becomes "__g2", so aliases cannot clash with each
      // other or with carried columns here.
      const std::string column = grouped_column(i);
      const Computed computed = computed_value(item, grouped);
      // A part that may hold references is resolved per row, so it keeps
      // its row's key.
      const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
      const bool per_row = computed.aggregate || grouped.column_kind != 0 ||
                           (scalar != nullptr && may_hold_runtime_ref(scalar->expr));
      const std::optional<CarriedPathGroup> by_path =
          per_row ? std::nullopt : carried_path_group(scope_, item, fmt::format("__pk{}", i));
      // The join's part replaces computed.sql in the select list, and its ready-made key is used
      // below, so the list is not built again for each row.
      if (by_path) path_joins += by_path->join;
      select_list.push_back(fmt::format("{} AS {}", by_path ? by_path->value : computed.sql, sql::quote_ident(column)));
      const std::string cell = binds_col_ref(column);
      if (computed.aggregate) {
        // An aggregate adds no group key; adding one would put an aggregate call inside GROUP BY,
        // which SQLite rejects.
        any_aggregate = true;
        grouped.value = grouped.order_value = cell;
        out_.overrides[grouped.alias] = cell;
        continue;
      }
      // Cheapest key first: the joined path key, then the edge path of a relationship list, then
      // an equality key over the plain value. Nodes and relationships group by their id column.
      // Whichever key is taken, the selected value stays the item's own.
      if (by_path) group_keys.push_back(by_path->key);
      else if (auto epath = varlen_list_key(item)) group_keys.push_back(std::move(*epath));
      else if (grouped.column_kind == 0) group_keys.push_back(sql::equality_key_sql(computed.sql));
      else group_keys.push_back(sql::read::group_by_term_sql(computed.sql));
      // The grouped column holds just the id of a node or relationship; the full value is built
      // from it after grouping, once per group instead of once per row. Sorting keeps using the id
      // through order_value.
      if (grouped.column_kind == kNodeColumn) grouped.value = node_value_sql(cell);
      else if (grouped.column_kind == kEdgeColumn) grouped.value = edge_value_sql(cell);
      else grouped.value = cell;
      grouped.order_value = cell;
      // computed_value set this to the id column of the binds row; from here on the id has to come
      // from the grouped column.
      if (grouped.id_value) grouped.id_value = cell;
      // A node or relationship item is read through its variable's carried
      // id column; an override would hand out the bare id.
      if (grouped.column_kind == 0) out_.overrides[grouped.alias] = cell;
    }
    // The WHERE after a WITH names a projected path by the path variable
    // (`WITH p AS v ... WHERE length(v) > 0` reads p): a grouped row reads
    // it from its grouped column.
    // So does a renamed value variable (`WITH r AS v ... WHERE size(v) > 1`
    // reads r, which may be a variable-length relationship list the
    // grouped rows do not carry).
    for (std::size_t i = 0; i < count; ++i) {
      const ReturnItem& item = projection.items[i];
      if (const auto* path = std::get_if<ReturnItem::Path>(&item.node)) {
        for (const auto& [name, slot] : scope_.plan->path_map) {
          // emplace leaves an alias's override in place: in `WITH p AS v, x AS p` the name p
          // already stands for the second item and keeps doing so. If several names share the
          // slot, each gets the column.
          if (slot == path->var) out_.overrides.emplace(name, binds_col_ref(grouped_column(i)));
        }
      }
      const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
      const IRExpr::Var* var = scalar != nullptr ? scalar->expr.get_if<IRExpr::Var>() : nullptr;
      if (var != nullptr && scalar->phase != AggPhase::PostAgg && out_.items[i].column_kind == 0)
        out_.overrides.emplace(var->var, binds_col_ref(grouped_column(i)));
    }
    // Only a direct aggregate item counts; items computed after aggregation do not set the flag by
    // themselves.
    if (!any_aggregate) {
      throw stage5_shape_error(clause_ == GroupingClause::Return ? "RETURN aggregates: expected at least one aggregate item"
                                                                 : "WITH aggregates: expected at least one aggregate");
    }
    // Must come before carried_columns, or a variable read only by a late expression would have no
    // column in the grouped rows.
    for (const IRExpr* expr : late) collect_read_names(*expr, read_names, depth);
    // The lowest row number of the group becomes the grouped row's key, the one grouped_rows_scope
    // reads. Without GROUP BY, an empty binds table still yields one row, and its key is NULL.
    select_list.push_back("MIN(b.__rn) AS " + sql::quote_ident("__rn0"));
    // These columns are neither aggregated nor grouped by. SQLite allows that and fills them from
    // a row of the group.
    for (const std::string& column : carried_columns(read_names))
      select_list.push_back(fmt::format("{} AS {}", binds_col_ref(column), sql::quote_ident(column)));

    // Computed after grouping, reading the grouped columns.
    for (std::size_t i = 0; i < count; ++i) {
      const auto* scalar = std::get_if<ReturnItem::Scalar>(&projection.items[i].node);
      if (scalar == nullptr || scalar->phase != AggPhase::PostAgg) continue;
      GroupedItem& grouped = out_.items[i];
      // Rendered against the grouped scope, with aliases and variables replaced through the
      // overrides, so `x + count(*)` reads finished columns instead of binds rows.
      grouped.value = grouped.order_value = projection_scalar_sql(grouped_scope_, scalar->expr, &out_.overrides);
      grouped.may_hold_ref = may_hold_runtime_ref(scalar->expr);
    }
    // A separate pass, so that no item computed after grouping sees a sibling's alias while it is
    // being rendered. Assignment replaces an override that a variable of the same name left
    // earlier.
    for (std::size_t i = 0; i < count; ++i) {
      const auto* scalar = std::get_if<ReturnItem::Scalar>(&projection.items[i].node);
      if (scalar != nullptr && scalar->phase == AggPhase::PostAgg) out_.overrides[out_.items[i].alias] = out_.items[i].value;
    }

    // False when no item supplies a key, as in `RETURN count(*)`; the SELECT then has no GROUP BY
    // and gives exactly one row.
    out_.has_group_keys = !group_keys.empty();
    // The joins are read only now because computing the items is what registers them in
    // row_joins_.
    out_.select = fmt::format("SELECT\n    {}\n  FROM {} b\n{}{}", joined(select_list, ",\n    "),
                              sql::requote_ident(scope_.binds->table), row_joins_.text() + path_joins,
                              group_keys.empty() ? "" : fmt::format("  GROUP BY {}\n", joined(group_keys, ", ")));
    return std::move(out_);
  }

 private:
  struct Computed {
    std::string sql;  // over a binds row
    bool aggregate = false;
  };

  static std::string grouped_column(std::size_t index) { return fmt::format("__g{}", index); }

  // A variable-length relationship variable of the block groups by its edge
  // path, which names the same relationships in the same order exactly when
  // the lists are equal: building each row's list and its key would cost far
  // more than the grouping itself.
  std::optional<std::string> varlen_list_key(const ReturnItem& item) const {
    // Applies to a bare variable that is not a node, a single relationship or a path, and whose
    // edge path column is really in the binds table. Otherwise the caller falls back to an
    // equality key over the value.
    const auto* scalar = std::get_if<ReturnItem::Scalar>(&item.node);
    const auto* var = scalar != nullptr ? scalar->expr.get_if<IRExpr::Var>() : nullptr;
    const engine::ir::HybridPlan& plan = *scope_.plan;
    if (var == nullptr || is_node_var(plan, var->var) || is_edge_var(plan, var->var) ||
        plan.path_map.contains(var->var)) {
      return std::nullopt;
    }
    const std::optional<std::string> epath = varlen_epath_column_of(plan, var->var);
    if (!epath || !has_binds_column(scope_.binds->schema, *epath)) return std::nullopt;
    return binds_col_ref(*epath);
  }

  // Returns the item's SQL over a binds row and, as a side effect, fills column_kind, id_value and
  // is_count of `grouped`. build() relies on those to choose the key and the way the value is read
  // back.
  Computed computed_value(const ReturnItem& item, GroupedItem& grouped) {
    const engine::ir::HybridPlan& plan = *scope_.plan;
    const auto node = [&](engine::ir::Slot slot) { return id_col_name(var_name(plan.node_names, slot, "node")); };
    const auto edge = [&](engine::ir::Slot slot) { return id_col_name(var_name(plan.edge_names, slot, "edge")); };
    // Kind 0 is passed for id(n) style items: their value is the bare id, yet id_value is still
    // recorded.
    const auto entity = [&](std::string id, std::uint8_t kind) {
      grouped.column_kind = kind;
      grouped.id_value = id;
      return Computed{std::move(id)};
    };
    return std::visit(
        types::Overload{
            [&](const ReturnItem::Node& i) { return entity(node(i.var), kNodeColumn); },
            [&](const ReturnItem::Edge& i) { return entity(edge(i.var), kEdgeColumn); },
            [&](const ReturnItem::NodeId& i) { return entity(node(i.var), 0); },
            [&](const ReturnItem::EdgeId& i) { return entity(edge(i.var), 0); },
            [&](const ReturnItem::NodeProperty& i) {
              // The name "__unwind" marks a read of a field of an UNWIND alias, which sits in a
              // binds column of its own; no property lookup is made.
              if (var_name(plan.node_names, i.var, "node") == "__unwind") {
                auto column = unwind_alias_field_col(plan, i.key);
                if (!column) {
                  throw stage5_shape_error(fmt::format("{} __unwind.<field>: requires exactly one UNWIND/BIND alias",
                                                       clause_name()));
                }
                return Computed{std::move(*column)};
              }
              return Computed{graph_property_sql(row_scope_, var_name(plan.node_names, i.var, "node"), i.key, false)};
            },
            [&](const ReturnItem::EdgeProperty& i) {
              return Computed{graph_property_sql(row_scope_, var_name(plan.edge_names, i.var, "edge"), i.key, true)};
            },
            [&](const ReturnItem::EdgeType& i) {
              return Computed{graph_edge_type_sql(row_scope_, var_name(plan.edge_names, i.var, "edge"))};
            },
            [&](const ReturnItem::Scalar& i) {
              // A bare graph variable groups by its id.
              if (const auto* var = i.expr.get_if<IRExpr::Var>()) {
                if (is_node_var(plan, var->var)) return entity(id_col_name(var->var), kNodeColumn);
                if (is_edge_var(plan, var->var)) return entity(id_col_name(var->var), kEdgeColumn);
              }
              // A reference is resolved before grouping.
              std::string value = projection_scalar_sql(row_scope_, i.expr);
              if (may_hold_runtime_ref(i.expr)) value = runtime_ref_value_sql(value);
              // The wrapped SQL is both what is selected and, unless a cheaper key applies, what
              // is grouped by, so rows fall together by the value they show.
              return Computed{projected_after_writes_sql(plan, value)};
            },
            [&](const ReturnItem::Agg& i) {
              grouped.is_count = i.item.kind == engine::ir::AggKind::Count;
              return Computed{aggregate_item_sql(row_scope_, i.item, clause_), true};
            },
            // A path groups by its value.
            [&](const auto&) -> Computed {
              auto path = path_item_sql(scope_, item);
              // Reached when path_item_sql declines the item, meaning that no branch here can
              // render it.
              if (!path) throw internal_error("unknown projection item kind");
              return Computed{projected_after_writes_sql(plan, *path)};
            },
        },
        item.node);
  }

  // The binds columns behind the names read after grouping: "<name>",
  // "<name>__id", "<name>__value", "<name>__<field>".
  std::vector<std::string> carried_columns(const std::set<std::string>& names) const {
    // Follows the schema's order and takes a column once even if several names match it. The name
    // "n" picks "n", "n__id" and "n__value" but not "nm__id". Empty names are skipped because
    // their prefix would be "__", which internal columns such as "__rn" start with.
    std::vector<std::string> out;
    for (const BindsColumn& column : scope_.binds->schema.columns) {
      const bool read = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return !name.empty() && (column.name == name || column.name.starts_with(name + "__"));
      });
      if (read) out.push_back(column.name);
    }
    return out;
  }

  // A slot outside the list is a broken plan and raises Internal, while a variable without a name
  // is reported as InvalidQuery. The sign is tested before the cast, since a negative slot would
  // turn into a huge index. The reference returned points into the plan.
  const std::string& var_name(const std::vector<std::string>& names, engine::ir::Slot slot, std::string_view what) const {
    if (slot < 0 || static_cast<std::size_t>(slot) >= names.size())
      throw internal_error(fmt::format("{} var out of bounds", what));
    const std::string& name = names[static_cast<std::size_t>(slot)];
    if (name.empty()) throw invalid_query(fmt::format("{}: {} var id {} is empty", clause_name(), what, slot));
    return name;
  }

  std::string_view clause_name() const { return clause_ == GroupingClause::Return ? "RETURN" : "WITH"; }

  // scope_ is the block's; row_scope_ reads the binds rows of the grouping
  // SELECT, its property and type reads joined once per SELECT;
  // grouped_scope_ reads the grouped rows.
  const ProjectionScope& scope_;
  sql::read::LookupJoins row_joins_;
  ProjectionScope row_scope_;
  ProjectionScope grouped_scope_;
  GroupingClause clause_;
  GroupedRows out_;
};

}  // namespace grouped_rows_detail

ProjectionScope grouped_rows_scope(const ProjectionScope& scope) {
  // Only the row key changes. It still uses alias b, so the SELECT that reads the grouped rows has
  // to call them b as well.
  ProjectionScope grouped = scope;
  grouped.row_key = "b.\"__rn0\"";
  return grouped;
}

GroupedRows grouped_rows(const ProjectionScope& scope, const engine::ir::Projection& projection, GroupingClause clause,
                         const std::vector<const engine::ir::IRExpr*>& late) {
  if (scope.binds == nullptr || scope.plan == nullptr) throw internal_error("grouping needs the binds table and the plan");
  return grouped_rows_detail::GroupedRowsBuilder(scope, clause).build(projection, late);
}

// Names in `expr` resolve through the overrides or the carried columns, so the expression should
// have been among the `late` ones given to grouped_rows for the same projection.
std::string grouped_expr_sql(const ProjectionScope& scope, const GroupedRows& rows, const engine::ir::IRExpr& expr) {
  return projection_scalar_sql(grouped_rows_scope(scope), expr, &rows.overrides);
}

}  // namespace zarn::staged
