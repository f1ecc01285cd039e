/*
 * Builds the base rows of a block that starts from seed rows, UNWIND lists or both, without
 * matching the graph. The shared state is a map from column name to the SQL that reads it in the
 * current row: seed_columns_sql starts it, and row_driven_insert_sql updates it for each UNWIND in
 * turn, so a later list can read an earlier alias. seed_carried_value_sql then looks up each binds
 * column in that map, falling back to entity ids, fields of carried values and property
 * subqueries. What still has no source becomes a typed NULL.
 */
#include "core/backends/default/staged/stage3/row_driven_binds.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/host_row_sources.h"
#include "core/backends/default/staged/stage3/property_columns.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"
#include "core/backends/default/staged/stage3/unwind_literals.h"

namespace zarn::staged {

namespace row_driven_detail {

std::string ord_column(const std::string& alias) { return "__ord_" + alias; }

}  // namespace row_driven_detail

ColumnSqlMap seed_columns_sql(const SeedTable& seed) {
  ColumnSqlMap columns;
  for (const std::string& column : seed.columns) {
    const std::string name = sql::unquote_ident(column);
    if (name != "__rn") columns[name] = "s." + sql::requote_ident(name);
  }
  // A value computed by a WITH is handed over under its alias.
  for (const std::string& column : seed.columns) {
    // This pass runs after the real columns are in the map, and emplace does not overwrite. With
    // seed columns x and x__value, "x__value" still reads s.x__value; with x alone it reads s.x.
    const std::string name = sql::unquote_ident(column);
    if (name == "__rn" || name.ends_with("__id") || name.ends_with("__value")) continue;
    columns.emplace(name + "__value", "s." + sql::requote_ident(name));
  }
  return columns;
}

std::string seed_carried_value_sql(const BindsColumn& column, const BindsSchema& schema,
                                   const ColumnSqlMap& carried, const BlockIds* block_ids) {
  // An exact match wins over the derived forms below, so an id or value already in the map is not
  // computed again.
  if (const auto found = carried.find(column.name); found != carried.end()) return found->second;
  if (column.name.ends_with("__id")) {
    const std::string variable = column.name.substr(0, column.name.size() - 4);
    const auto kind = schema.kinds.find(variable);
    const bool entity = kind != schema.kinds.end() && kind->second != BindsKind::RowAlias;
    if (entity && carried.contains(variable)) return sql::entity_id_sql("s." + sql::requote_ident(variable));
    // A node or relationship a WITH handed on as a value.
    const std::string value_column = variable + "__value";
    if (const auto value = carried.find(value_column); entity && value != carried.end()) {
      return sql::entity_id_of_kind_sql(value->second, kind->second == BindsKind::Relationship);
    }
  }
  if (std::string field = row_value_column_sql(column.name, carried, block_ids); !field.empty()) return field;
  // Comes back to this method for the variable's id, so "n__age" can be filled even when n arrives
  // as a value: "n__id" is then derived from that value first. The temporary BindsColumn carries
  // just a name because nothing else of it is read here.
  const RowColumnSql seed_column = [&](const std::string& name) {
    return seed_carried_value_sql(BindsColumn{name}, schema, carried, block_ids);
  };
  return property_column_sql(column.name, schema, seed_column, block_ids);
}

std::string row_value_column_sql(const std::string& column, const ColumnSqlMap& columns, const BlockIds* block_ids) {
  std::string best;
  std::string best_sql;
  // The longest alias that prefixes the column wins, since an alias may itself contain "__". With
  // values a and a__b, the column "a__b__c" is field c of a__b, not field b__c of a.
  for (const auto& [name, sql_text] : columns) {
    if (!name.ends_with("__value")) continue;
    const std::string alias = name.substr(0, name.size() - 7);
    const std::string prefix = alias + "__";
    // The strict size test requires a field after the prefix, so "a__" alone belongs to no alias.
    const bool owns = column.size() > prefix.size() && column.starts_with(prefix);
    if (owns && (best_sql.empty() || alias.size() > best.size())) {
      best = alias;
      best_sql = sql_text;
    }
  }
  if (best_sql.empty()) return {};
  const std::string field = column.substr(best.size() + 2);
  // The field "value" stands for the whole value, so its SQL is returned as it is; other names are
  // read out of it as fields.
  return field == "value" ? best_sql : row_value_field_sql(best_sql, field, block_ids);
}

std::string row_driven_insert_sql(const std::string& target, const Stage3Analysis& analysis,
                                  const std::optional<SeedTable>& seed, std::optional<std::uint64_t> row_limit,
                                  bool seed_keys_paths, const HeldSeedValues& held) {
  using namespace row_driven_detail;
  std::vector<std::string> items;
  std::vector<std::string> order_columns;
  std::string joins;
  // What each name reads in the current row: the seed's columns, then the
  // element of each UNWIND opened so far.
  ColumnSqlMap columns;
  if (seed) {
    // Gives the row its seed row number under the name "__seed_rn"; the flag passed to
    // base_insert_sql at the end is set under the same condition.
    items.push_back("s." + sql::requote_ident("__rn") + " AS " + sql::requote_ident("__seed_rn"));
    columns = seed_columns_sql(*seed);
    if (seed_keys_paths) columns[std::string(kPathRowKeyColumn)] = "s." + sql::requote_ident("__rn");
    if (!held.empty()) {
      // With `held.seeds_table` set, the held-row column is read from the seed's column of the
      // same name; otherwise the seed's own row number serves as the key.
      columns[std::string(kHeldRowColumn)] = "s." + sql::requote_ident(held.seeds_table ? kHeldRowColumn : "__rn");
    }
  }
  // The joins are appended in UNWIND order and `columns` grows along with them. An item's source
  // is therefore resolved while the map holds the seed and the earlier aliases, but not yet the
  // item's own alias.
  for (const Stage3UnwindItem& item : analysis.unwind_items) {
    if (item.alias.empty()) throw stage3_shape_error("UNWIND without an alias in a read-write block");
    const std::string u = sql::requote_ident("u_" + item.alias);
    std::string element;
    std::string ord;
    // The sources are tried from the most specific to the most general: a host view, a static
    // list, the elements of a path, the rows of a list literal, and last an arbitrary expression
    // unpacked by json_each. Each branch must set both `element` and `ord`, which the code below
    // uses for the value and the position.
    if (const std::string* table = host_source_of(analysis, item)) {
      joins += "CROSS JOIN " + sql::requote_ident(pad_view_name(*table)) + " " + u + "\n";
      element = u + "." + sql::requote_ident("__value");
      ord = u + "." + sql::requote_ident("__rowid");
    } else if (const std::optional<std::string> source = static_unwind_source_sql(item.source, row_limit)) {
      joins += "CROSS JOIN " + *source + " " + u + "\n";
      element = u + ".value";
      ord = u + "." + sql::requote_ident("__ord");
    } else if (std::optional<PathElementRows> rows = path_elements_source_sql(analysis, columns, item.source, u)) {
      joins += rows->join;
      element = std::move(rows->element);
      ord = std::move(rows->position);
    } else if ((rows = list_literal_rows_sql(analysis, columns, item.source, u))) {
      // `rows` is the variable declared in the previous condition; it stays in scope for this
      // branch and was reassigned by the test just made.
      joins += rows->join;
      element = std::move(rows->element);
      ord = std::move(rows->position);
    } else {
      const std::string list = unwind_expr_sql(analysis, columns, item.source);
      joins += "CROSS JOIN json_each(" + value_list_json_sql(list) + ") " + u + "\n";
      element = sql::json_each_value_sql(u);
      // For a JSON array, json_each's key is the zero-based index, so [10, 20] gives positions 0
      // and 1. An empty array yields no rows, and the CROSS JOIN then drops the outer row, as
      // UNWIND requires.
      ord = u + ".key";
    }
    items.push_back(ord + " AS " + sql::requote_ident(ord_column(item.alias)));
    order_columns.push_back(ord_column(item.alias));
    // The alias's fields are the element's, not what the seed row (a MATCH
    // planned before the UNWIND) holds under their names; an id the MATCH
    // bound for the same name stays.
    const std::string fields_prefix = item.alias + "__";
    std::erase_if(columns, [&fields_prefix](const auto& entry) {
      return entry.first.starts_with(fields_prefix) &&
             field_has_own_column(std::string_view(entry.first).substr(fields_prefix.size()));
    });
    // Assignment, not emplace: the element replaces a seed column of the same name, so later items
    // and the final columns see the UNWIND's value.
    columns[item.alias] = element;
    // For an alias in `host_row_ids` the value column holds the row's position in the host view
    // instead of the element itself.
    columns[item.alias + "__value"] = analysis.host_row_ids.contains(item.alias) ? ord : element;
    // The alias used as a node or relationship: the id of the element's
    // entity, unless the seed row bound one for the name.
    if (const auto kind = analysis.schema.kinds.find(item.alias);
        kind != analysis.schema.kinds.end() && kind->second != BindsKind::RowAlias) {
      const std::string id_column = item.alias + "__id";
      const std::string id = sql::entity_id_sql(element);
      const auto seeded = columns.find(id_column);
      // COALESCE decides per row: the seeded id comes first, and the element's entity fills in
      // where that id is NULL.
      columns[id_column] = seeded == columns.end() ? id : fmt::format("COALESCE({}, {})", seeded->second, id);
    }
    // A host row's fields are the view's columns.
    if (host_source_of(analysis, item) != nullptr) {
      for (const BindsColumn& column : analysis.schema.columns) {
        if (column.name.starts_with(fields_prefix) &&
            field_has_own_column(std::string_view(column.name).substr(fields_prefix.size()))) {
          // Runs after the erase above, so the view's columns take the place of the seed's fields
          // that were dropped. For alias r, the column "r__name" reads "name" from the view.
          columns[column.name] = u + "." + sql::requote_ident(column.name.substr(fields_prefix.size()));
        }
      }
    }
  }
  // The row carries the seed's columns and the elements: a node the seed
  // holds as a value and a later pattern names gets its id as the seed's.
  const BindsSchema filled = filled_binds_schema(analysis.schema, held);
  // The loop and the insert below must use the same `filled` schema, because it determines both
  // the columns the body selects and those the insert names.
  for (const BindsColumn& column : filled.columns) {
    std::string value = seed_carried_value_sql(column, filled, columns, analysis.block_ids);
    if (value.empty()) value = typed_null_sql(column.sql_type);
    items.push_back(value + " AS " + sql::requote_ident(column.name));
  }
  std::string body = "SELECT\n  ";
  for (std::size_t i = 0; i < items.size(); ++i) body += (i > 0 ? ",\n  " : "") + items[i];
  // Without a seed, a one-row subquery gives the CROSS JOINs something to start from; with no
  // UNWIND either, the block gets exactly that one row before the row limit.
  body += seed ? "\nFROM " + sql::requote_ident(seed->name) + " s\n" : "\nFROM (SELECT 1) __one\n";
  body += joins;
  // `order_columns` lists the position columns in UNWIND order, outermost first, so that rows can
  // be numbered as nested loops would produce them.
  return base_insert_sql(BaseInsert{
      "Base binds (rowsource/seed driven; NO graph driver) — INSERT into explicit wide binds table.",
      target,
      filled,
      {{"__base", std::move(body)}},
      seed.has_value(),
      std::move(order_columns),
      row_limit,
  });
}

}  // namespace zarn::staged
