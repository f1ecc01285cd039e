#include "core/backends/default/staged/stage3/row_driven_binds.h"

#include <algorithm>

#include "core/backends/default/sql/json_access.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/base_insert_frame.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"
#include "core/backends/default/staged/stage3/stage3_names.h"
#include "core/backends/default/staged/stage3/unwind_literals.h"

namespace zarn::staged {

namespace row_driven_detail {

std::string unwind_alias_sql(const std::string& alias) { return sql::requote_ident("u_" + alias); }

std::string ord_column(const std::string& alias) { return "__ord_" + alias; }

// The element expression of a binds column "{alias}__value" or its member
// "{alias}__{field}", the longest matching alias first; empty when no
// UNWIND alias of the block owns the column.
std::string unwind_column_sql(const std::string& column, const std::vector<Stage3UnwindItem>& items) {
  const Stage3UnwindItem* owner = nullptr;
  for (const Stage3UnwindItem& item : items) {
    const std::string prefix = item.alias + "__";
    if (column.size() > prefix.size() && column.starts_with(prefix) &&
        (owner == nullptr || item.alias.size() > owner->alias.size())) {
      owner = &item;
    }
  }
  if (owner == nullptr) return {};
  const std::string value = unwind_alias_sql(owner->alias) + ".value";
  const std::string field = column.substr(owner->alias.size() + 2);
  return field == "value" ? value : sql::json_member_sql(value, sql::sql_quote_string(field));
}

bool seed_carries(const SeedTable& seed, const std::string& column) {
  return std::any_of(seed.columns.begin(), seed.columns.end(),
                     [&column](const std::string& c) { return sql::unquote_ident(c) == column; });
}

}  // namespace row_driven_detail

std::string row_driven_insert_sql(const std::string& target, const Stage3Analysis& analysis,
                                  const std::optional<SeedTable>& seed, std::optional<std::uint64_t> row_limit) {
  using namespace row_driven_detail;
  std::vector<std::string> items;
  std::vector<std::string> order_columns;
  std::string joins;
  if (seed) items.push_back("s." + sql::requote_ident("__rn") + " AS " + sql::requote_ident("__seed_rn"));
  for (const Stage3UnwindItem& item : analysis.unwind_items) {
    if (item.alias.empty()) throw stage3_shape_error("UNWIND without an alias in a read-write block");
    const std::optional<std::string> source = static_unwind_source_sql(item.source);
    if (!source) throw stage3_shape_error("row-dependent UNWIND list in a read-write block");
    const std::string u = unwind_alias_sql(item.alias);
    joins += "CROSS JOIN " + *source + " " + u + "\n";
    items.push_back(u + "." + sql::requote_ident("__ord") + " AS " + sql::requote_ident(ord_column(item.alias)));
    order_columns.push_back(ord_column(item.alias));
  }
  for (const BindsColumn& column : analysis.schema.columns) {
    std::string value;
    if (seed && seed_carries(*seed, column.name)) value = "s." + sql::requote_ident(column.name);
    if (value.empty()) value = unwind_column_sql(column.name, analysis.unwind_items);
    if (value.empty()) value = typed_null_sql(column.sql_type);
    items.push_back(value + " AS " + sql::requote_ident(column.name));
  }
  std::string body = "SELECT\n  ";
  for (std::size_t i = 0; i < items.size(); ++i) body += (i > 0 ? ",\n  " : "") + items[i];
  body += seed ? "\nFROM " + sql::requote_ident(seed->name) + " s\n" : "\nFROM (SELECT 1) __one\n";
  body += joins;
  return base_insert_sql(BaseInsert{
      "Base binds (rowsource/seed driven; NO graph driver) — INSERT into explicit wide binds table.",
      target,
      analysis.schema,
      {{"__base", std::move(body)}},
      seed.has_value(),
      std::move(order_columns),
      row_limit,
  });
}

}  // namespace zarn::staged
