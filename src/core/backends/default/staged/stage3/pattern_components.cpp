#include "core/backends/default/staged/stage3/pattern_components.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/row_condition.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/first_row_gate.h"
#include "core/backends/default/staged/stage3/part_filters.h"
#include "core/backends/default/staged/stage3/row_driven_binds.h"

namespace zarn::staged {

namespace pattern_components_detail {

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : std::string(separator)) + item;
  return text;
}

struct ComponentTable {
  std::string sql;
  std::vector<std::string> columns;  // binds columns it carries, in schema order
  std::vector<JoinedLink> links;     // its relationships, as columns "__link{k}"
};

std::string link_column(std::size_t k) { return sql::requote_ident("__link" + std::to_string(k)); }

// The FROM clause crossing `from`, behind the gate tested on the first row
// `conditions` keep (whose never-null key is `row_key`) when there is one.
std::string gated_cross_sql(const std::vector<std::string>& from, const std::vector<std::string>& conditions,
                            const std::string& gate, const std::string& row_key) {
  const std::string cross = "FROM " + joined(from, "\nCROSS JOIN ") + "\n";
  return gate.empty() ? cross : from_behind_first_row_gate(cross, where_clause_sql(conditions), gate, row_key);
}

// Where the cross tests the filter: once the tables up to `reach` (the last
// one the filter or a comparison of relationships reads) are open, on the
// rows the comparisons (`compared`, empty: none) keep, and only when every
// table after `reach` has rows. SQLite tests a condition as soon as the
// tables it reads are open, and a row the cross never makes must not fail
// the statement; a row it makes is tested once, before the later tables
// multiply it.
struct CrossFilterPlace {
  std::size_t reach = 0;
  std::vector<std::string> compared;
  std::vector<std::string> later;
};

// The cross as a row source "b" of the binds columns and the order keys
// "__k{i}", numbered in key order over the rows `filter` keeps.
std::string filtered_cross_select_sql(const std::vector<std::string>& order, const std::vector<std::string>& values,
                                      const BindsSchema& schema, const std::vector<std::string>& from,
                                      const MadeRowsFilter& filter, const CrossFilterPlace& place) {
  std::vector<std::string> keys;
  std::vector<std::string> inner;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::string key = sql::requote_ident("__k" + std::to_string(k));
    keys.push_back("b." + key);
    inner.push_back(order[k] + " AS " + key);
  }
  inner.insert(inner.end(), values.begin(), values.end());
  std::string condition = filter.condition;
  if (!place.compared.empty()) {
    const std::string compared = sql::requote_ident("__compared");
    inner.push_back("(" + joined(place.compared, "\n    AND ") + ") AS " + compared);
    const std::string chain[] = {"b." + compared, filter.condition};
    condition = sql::chained_conditions_sql(chain);
  }
  condition = sql::row_condition_sql(condition, keys.at(place.reach));
  if (!place.later.empty()) {
    std::vector<std::string> present;
    for (const std::string& table : place.later) present.push_back("EXISTS (SELECT 1 FROM " + table + ")");
    condition = "CASE WHEN " + joined(present, " AND ") + " THEN " + condition + " END";
  }
  std::vector<std::string> outer;
  for (const BindsColumn& column : schema.columns) {
    const std::string name = sql::requote_ident(column.name);
    outer.push_back("b." + name + " AS " + name);
  }
  return "SELECT\n  ROW_NUMBER() OVER (ORDER BY " + joined(keys, ", ") + ") AS " + sql::requote_ident("__rn") +
         select_items_tail(outer) + "\nFROM (\nSELECT\n  " + joined(inner, ",\n  ") + "\n" +
         gated_cross_sql(from, place.compared, filter.gate, order.front()) + ") b\nWHERE COALESCE(" + condition +
         ", 0) <> 0\n";
}

bool reads_a_column(std::string_view sql, const std::vector<std::string>& columns) {
  return std::any_of(columns.begin(), columns.end(), [sql](const std::string& column) {
    return sql.find("b." + sql::requote_ident(column)) != std::string_view::npos;
  });
}

// The last part the filter reads a column of; the last part when it reads
// a column no part holds.
std::size_t filter_reach(const std::string& condition, const BindsSchema& schema,
                         const std::vector<std::vector<std::string>>& part_columns) {
  std::vector<std::string> outside;
  for (const BindsColumn& column : schema.columns) {
    const bool in_part = std::any_of(part_columns.begin(), part_columns.end(), [&column](const auto& columns) {
      return std::find(columns.begin(), columns.end(), column.name) != columns.end();
    });
    if (!in_part) outside.push_back(column.name);
  }
  if (reads_a_column(condition, outside)) return part_columns.size() - 1;
  std::size_t reach = 0;
  for (std::size_t i = 0; i < part_columns.size(); ++i) {
    if (reads_a_column(condition, part_columns[i])) reach = i;
  }
  return reach;
}

// The CTAS of part `index`: its matches numbered "__rn{index}", pruned to
// those agreeing with some seed row on the seeded variables it binds. The
// cross join of the parts is empty when an earlier part or the seed is:
// then the part's joins never run.
ComponentTable component_table_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                   const BaseStep& step, const PatternPart& part, std::size_t index,
                                   const std::string& table, const std::map<std::string, std::string>& seeded,
                                   const std::vector<std::string>& earlier_tables) {
  PatternJoin join = build_pattern_join(*context.block_ids, step.shape, part, {}, std::nullopt);
  if (!earlier_tables.empty()) join.from = from_behind_rows_present(earlier_tables, join.from);
  std::vector<std::string> agreement;
  for (const auto& [column, expr] : join.bound) {
    const auto found = seeded.find(column);
    if (found != seeded.end()) agreement.push_back(found->second + " = " + expr);
  }
  if (!agreement.empty()) {
    join.conditions.push_back("EXISTS (\n    SELECT 1 FROM " + sql::requote_ident(context.inputs.seed->name) +
                              " s\n    WHERE " + joined(agreement, "\n      AND ") + "\n  )");
  }
  ComponentTable out;
  std::vector<std::string> items;
  std::vector<std::string> values;
  for (const BindsColumn& column : analysis.schema.columns) {
    const auto bound = join.bound.find(column.name);
    if (bound == join.bound.end()) continue;
    const std::string name = sql::requote_ident(column.name);
    out.columns.push_back(column.name);
    items.push_back(bound->second + " AS " + name);
    values.push_back("b0." + name + " AS " + name);
  }
  // Relationships of one MATCH stay distinct across its parts too: the
  // cross join compares the parts' relationships.
  for (std::size_t k = 0; k < join.links.size(); ++k) {
    items.push_back(join.links[k].sql + " AS " + link_column(k));
    values.push_back("b0." + link_column(k) + " AS " + link_column(k));
    out.links.push_back({join.links[k].group, join.links[k].is_path, link_column(k)});
  }
  if (items.empty()) {
    items.push_back("1 AS " + sql::requote_ident("__dummy"));
    values.push_back("b0." + sql::requote_ident("__dummy") + " AS " + sql::requote_ident("__dummy"));
  }
  std::vector<std::string> order;
  for (const std::string& column : step.order_columns) {
    if (std::find(out.columns.begin(), out.columns.end(), column) != out.columns.end()) {
      order.push_back(sql::requote_ident(column));
    }
  }
  if (order.empty()) order.emplace_back("1");
  join.ctes.emplace_back("__base", "SELECT\n  " + joined(items, ",\n  ") + "\n" + join.from +
                                       where_clause_sql(join.conditions));
  join.ctes.back().second.pop_back();
  const std::string quoted = sql::requote_ident(table);
  out.sql = "\n-- Component " + std::to_string(index) +
            " CTAS (seed-aware semi-join; anonymous-safe) — runnable.\nDROP TABLE IF EXISTS " + quoted +
            ";\nCREATE TEMP TABLE " + quoted + " AS\n" + with_clause_sql(join.ctes) +
            "SELECT\n  ROW_NUMBER() OVER (ORDER BY " + joined(order, ", ") + ") AS " +
            sql::requote_ident("__rn" + std::to_string(index)) + select_items_tail(values) + "\nFROM " +
            sql::requote_ident("__base") + " b0\n;\n";
  return out;
}

}  // namespace pattern_components_detail

std::vector<std::string> component_binds_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                             const BaseStep& step, const std::vector<PatternPart>& parts,
                                             const std::string& target, MadeRowsFilter* filter) {
  using namespace pattern_components_detail;
  const std::optional<SeedTable>& seed = context.inputs.seed;
  const std::map<std::string, std::string> seeded = seed ? seeded_id_columns(step.shape, *seed)
                                                         : std::map<std::string, std::string>{};
  const std::string base_name = sql::unquote_ident(step.table);
  std::vector<std::string> statements;
  std::vector<std::string> from;
  std::vector<std::string> order;
  std::vector<std::string> conditions;
  std::map<std::string, std::string> bound;
  std::vector<JoinedLink> links;
  std::vector<std::string> earlier_tables;
  std::vector<std::vector<std::string>> part_columns;
  std::vector<std::size_t> link_parts;  // the part of each entry of links
  // Parts whose relationships the cross compares with another part's.
  std::vector<bool> linked(parts.size(), false);
  std::set<std::size_t> seeded_parts;  // parts the cross matches with the seed row
  std::size_t compared_reach = 0;      // the last part a condition of the cross reads
  if (seed) earlier_tables.push_back(sql::requote_ident(seed->name));
  if (seed) {
    from.push_back(sql::requote_ident(seed->name) + " s");
    order.push_back("s." + sql::requote_ident("__rn"));
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string table = base_name + "__c" + std::to_string(i);
    const std::string alias = "c" + std::to_string(i);
    ComponentTable component =
        component_table_sql(context, analysis, step, parts[i], i, table, seeded, earlier_tables);
    earlier_tables.push_back(sql::requote_ident(table));
    statements.push_back(std::move(component.sql));
    part_columns.push_back(std::move(component.columns));
    const std::size_t earlier_links = links.size();
    for (const JoinedLink& link : component.links) {
      const JoinedLink here{link.group, link.is_path, alias + "." + link.sql};
      for (std::size_t k = 0; k < earlier_links; ++k) {
        if (std::string guard = links_distinct_sql(here, links[k]); !guard.empty()) {
          conditions.push_back(guard);
          compared_reach = i;
          linked[i] = true;
          linked[link_parts[k]] = true;
        }
      }
      links.push_back(here);
      link_parts.push_back(i);
    }
    from.push_back(sql::requote_ident(table) + " " + alias);
    order.push_back(alias + "." + sql::requote_ident("__rn" + std::to_string(i)));
    for (const std::string& column : part_columns.back()) {
      const std::string expr = alias + "." + sql::requote_ident(column);
      const auto found = seeded.find(column);
      if (found != seeded.end()) {
        conditions.push_back(expr + " = " + found->second);
        compared_reach = i;
        seeded_parts.insert(i);
      }
      bound.emplace(column, expr);
    }
  }
  // earlier_tables now holds the seed, then every part. A part row may
  // reach no crossed row although every table has rows when the cross
  // compares its relationships with another part's, or when it is one of
  // several parts that must agree with one seed row: such a part keeps its
  // rows for the WHERE.
  if (seeded_parts.size() > 1) {
    for (const std::size_t i : seeded_parts) linked[i] = true;
  }
  const std::size_t first_part = seed ? 1 : 0;
  SettledConjuncts settled;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (linked[i]) continue;
    std::vector<std::string> crossed = earlier_tables;
    crossed.erase(crossed.begin() + static_cast<std::ptrdiff_t>(first_part + i));
    PartFilterDeletes part = part_filter_deletes_sql(context, analysis, base_name + "__c" + std::to_string(i),
                                                     part_columns[i], "__rn" + std::to_string(i), crossed);
    for (std::string& part_delete : part.deletes) statements.push_back(std::move(part_delete));
    settled.merge(part.conjuncts);
  }
  bind_var_aliases(step.shape, analysis.bind_vars, bound);
  const ColumnSqlMap carried = seed ? seed_columns_sql(*seed) : ColumnSqlMap{};
  std::vector<std::string> values;
  for (const BindsColumn& column : analysis.schema.columns) {
    values.push_back(pattern_column_value_sql(column, analysis.schema, bound, carried, analysis.block_ids) + " AS " +
                     sql::requote_ident(column.name));
  }
  const std::string head =
      "\n-- Disconnected components CROSS JOIN (seed-aware, literal-UNWIND aware) — INSERT shape.\nINSERT INTO " +
      sql::requote_ident(target) + "(" + binds_insert_columns_sql(analysis.schema) + ")\n";
  if (filter != nullptr) {
    filter->settled = settled;
    if (!filter->condition.empty() && !settled.empty()) {
      filter->condition = first_deferred_filter_sql(context, analysis, kMadeRowKey, settled).value_or("");
    }
  }
  if (filter != nullptr && !filter->condition.empty() && !context.inputs.row_limit) {
    CrossFilterPlace place{std::max(filter_reach(filter->condition, analysis.schema, part_columns), compared_reach),
                           conditions, {}};
    place.later.assign(earlier_tables.begin() + static_cast<std::ptrdiff_t>(first_part + place.reach + 1),
                       earlier_tables.end());
    place.reach += first_part;
    statements.push_back(head + filtered_cross_select_sql(order, values, analysis.schema, from, *filter, place) +
                         ";");
    filter->applied = true;
    return statements;
  }
  const std::string limit =
      context.inputs.row_limit ? "LIMIT " + std::to_string(*context.inputs.row_limit) + "\n" : std::string();
  statements.push_back(head + "SELECT\n  ROW_NUMBER() OVER (ORDER BY " + joined(order, ", ") + ") AS " +
                       sql::requote_ident("__rn") + select_items_tail(values) + "\n" +
                       gated_cross_sql(from, conditions, filter != nullptr ? filter->gate : std::string(), order.front()) +
                       where_clause_sql(conditions) + limit + ";");
  return statements;
}

}  // namespace zarn::staged
