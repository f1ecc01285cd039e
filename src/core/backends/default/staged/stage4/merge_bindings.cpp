/*
 * Carries the outcome of a MERGE back into the binds table, and fills the path tables from the
 * binds. The pick table holds, per binds row, the ids of the hops it took. The ON CREATE and ON
 * MATCH items run on temporary binds built from those picks, and then the binds table itself is
 * rebuilt from them. Both steps find picks by the old row numbers, so the actions have to be
 * planned before the rebuild renumbers the rows.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstddef>
#include <map>
#include <span>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/path_tables.h"
#include "core/backends/default/staged/stage3/named_paths.h"
#include "core/backends/default/staged/stage4/merge_planner.h"

namespace zarn::staged::stage4 {

using engine::ir::MergeAction;
using engine::ir::MergeWrite;

// Every binds column over the binds row b and its pick p: the hop's new
// variables from the pick, the rest as they were.
std::string MergePlanner::picked_columns_sql(const MergeWrite& merge) const {
  // Maps a binds column to the pick column that replaces it. Bound ends are not entered, so they
  // keep the row's own value.
  std::map<std::string, std::string> picked;
  // A new node always has its column; an unnamed relationship has none.
  const auto pick = [&](const std::string& var, std::string_view value, bool required) {
    const std::string column = id_column_of(var);
    if (required) require_bind_column(target_.schema, column);
    if (schema_has_column(target_.schema, column)) picked.emplace(column, value);
  };
  if (!merge.left.bound) pick(merge.left.var, "p.l_id", true);
  if (merge.right && !merge.right->bound) pick(merge.right->var, "p.r_id", true);
  if (merge.edge && merge.edge->var) pick(*merge.edge->var, "p.e_id", false);
  std::vector<std::string> out;
  // Follows the schema order, because the INSERT statements that use this list pair their columns
  // by position.
  for (const BindsColumn& column : target_.schema.columns) {
    const std::string name = sql::quote_ident(column.name);
    const auto found = picked.find(column.name);
    out.push_back(fmt::format("{} AS {}", found == picked.end() ? "b." + name : found->second, name));
  }
  return fmt::format("{}", fmt::join(out, ", "));
}

// The items run against a binds table of the rows that made the hop (or
// of the others), the hop's variables bound as the rebuilt table will bind
// them.
void MergePlanner::run_actions(const MergeWrite& merge, const std::vector<MergeAction>& actions, bool created) {
  if (actions.empty()) return;
  // One binds row can have several picks, so the subset gets fresh row numbers: a row with three
  // matches becomes three rows, each with its own ids.
  const std::string t = next_temp_name(created ? "__merge_create_binds" : "__merge_match_binds", counter_);
  const std::string columns = quoted_binds_columns(target_.schema, "");
  push_sql(steps_, binds_like_table_ddl(t, target_.schema) +
                       fmt::format("INSERT INTO {0}(\"__rn\"{1}{2}) SELECT ROW_NUMBER() OVER (ORDER BY b.\"__rn\", "
                                   "p.\"__ord\"){1}{3} FROM {4} b JOIN {5} p ON p.\"__src_rn\" = b.\"__rn\" WHERE "
                                   "p.created = {6};\n",
                                   t, columns.empty() ? "" : ", ", columns, picked_columns_sql(merge), target_.binds,
                                   tables_.pick, created ? 1 : 0));
  const WriteTarget subset{target_.context, target_.names, target_.schema, sql::quote_ident(t)};
  const std::span<const MergeAction> items(actions);
  // plan_set_clause returns how many items it took, which is the step to the next one still to be
  // planned.
  for (std::size_t i = 0; i < items.size();) i += plan_set_clause(subset, items.subspan(i), counter_, steps_);
  push_sql(steps_, fmt::format("DROP TABLE {};\n", subset.binds));
}

// Rows that took no part pass through; the others take one row per pick,
// and the rows are numbered again in (row, pick) order.
void MergePlanner::rebuild_binds(const MergeWrite& merge) {
  // Example: row 1 had a null end and so no pick, and row 2 matched twice. Row 1 comes through
  // unchanged and stays 1, while row 2 becomes rows 2 and 3. The new table then takes the old
  // one's name, so later steps can go on using target_.binds.
  const std::string next = next_temp_name("__merge_binds", counter_);
  const std::string columns = quoted_binds_columns(target_.schema, "");
  const std::string s_columns = quoted_binds_columns(target_.schema, "s.");
  const std::string b_columns = quoted_binds_columns(target_.schema, "b.");
  const std::string sep = columns.empty() ? "" : ", ";
  push_sql(steps_, binds_like_table_ddl(next, target_.schema) +
                       fmt::format("INSERT INTO {0}(\"__rn\"{1}{2}) SELECT ROW_NUMBER() OVER (ORDER BY "
                                   "s.\"__src_rn\", s.\"__ord\"){1}{3} FROM (\n"
                                   "SELECT b.\"__rn\" AS \"__src_rn\", 0 AS \"__ord\"{1}{4} FROM {5} b WHERE NOT EXISTS "
                                   "(SELECT 1 FROM {6} p WHERE p.\"__src_rn\" = b.\"__rn\")\n"
                                   "UNION ALL\n"
                                   "SELECT b.\"__rn\" AS \"__src_rn\", p.\"__ord\" AS \"__ord\"{1}{7} FROM {5} b JOIN {6} p "
                                   "ON p.\"__src_rn\" = b.\"__rn\") s;\n"
                                   "DROP TABLE {5};\nALTER TABLE {0} RENAME TO {5};\n",
                                   sql::quote_ident(next), sep, columns, s_columns, b_columns, target_.binds,
                                   tables_.pick, picked_columns_sql(merge)));
}

namespace merge_bindings_detail {

// Stores one row per path element, nodes at even idx and relationships at odd ones. A path of two
// nodes and one relationship yields idx 0, 1 and 2; the loop stops after the last node, which has
// no relationship behind it.
void plan_merge_path(const WriteTarget& target, const engine::ir::MergePath& path, Steps& steps) {
  if (path.edges.size() != path.directions.size() || path.nodes.size() != path.edges.size() + 1) {
    throw internal_error("MERGE path elements do not alternate");
  }
  const auto column = [&target](const std::string& var) {
    const std::string name = id_column_of(var);
    require_bind_column(target.schema, name);
    return "b." + sql::quote_ident(name);
  };
  std::vector<std::string> elements;
  std::vector<std::string> present;
  for (std::size_t i = 0; i < path.nodes.size(); ++i) {
    const std::string node = column(path.nodes[i]);
    elements.push_back(fmt::format("SELECT b.\"__rn\", {}, {}, NULL, NULL", 2 * i, node));
    present.push_back(node + " IS NOT NULL");
    if (i == path.edges.size()) break;
    const std::string rel = column(path.edges[i]);
    elements.push_back(fmt::format("SELECT b.\"__rn\", {}, NULL, {}, {}", 2 * i + 1, rel,
                                   path_dir_code(path.directions[i])));
    present.push_back(rel + " IS NOT NULL");
  }
  // The filter names the columns of all elements, so it can only be added after the loop. Each
  // element gets the same test, so a binds row with a null anywhere in the path stores no element
  // at all instead of part of a path.
  const std::string from = fmt::format(" FROM {} b WHERE {}", target.binds, fmt::join(present, " AND "));
  for (std::string& element : elements) element += from;
  push_sql(steps, path_table_ddl(path.index) +
                      fmt::format("INSERT INTO {}(\"__rn\", \"idx\", \"node_id\", \"rel_id\", \"dir\")\n{};\n",
                                  sql::quote_ident(path_table_name(path.index)),
                                  fmt::join(elements, "\nUNION ALL\n")));
}

}  // namespace merge_bindings_detail

// The fills read ids from target.binds, so these steps belong after those of the MERGE clauses,
// when the new variables have their values. Paths named in a MERGE are planned last, from the
// merge itself; other kinds of write are skipped.
void plan_paths_after_merge(const WriteTarget& target, const engine::ir::HybridPlan& plan, Steps& steps) {
  const ReadShape shape{plan.node_names, plan.edge_names, plan.nodes, plan.edges, plan.varlen_edges,
                        plan.paths, {}, {}};
  for (std::string& sql : named_path_fill_sql(shape, target.schema, target.binds)) push_sql(steps, std::move(sql));
  for (std::string& sql : optional_named_path_fill_sql(shape, plan.optionals, target.schema, target.binds)) {
    push_sql(steps, std::move(sql));
  }
  for (const engine::ir::WriteOp& write : plan.writes) {
    const auto* merge = std::get_if<MergeWrite>(&write);
    if (merge != nullptr && merge->path) merge_bindings_detail::plan_merge_path(target, *merge->path, steps);
  }
}

}  // namespace zarn::staged::stage4
