/*
 * Picks the lists that a block both unwinds from its seed row and keeps reading, and writes the
 * SQL that stores each once per seed row. The choice made by held_seed_values, a map from binds
 * column to holding-table column, drives the other three functions. One fills the holding table,
 * one declares the binds table with generated columns reading from it, and one gives the columns
 * an INSERT may still write. All three must get the same value, or the declared and filled columns
 * disagree.
 */
#include "core/backends/default/staged/stage3/held_seed_values.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"

namespace zarn::staged {

namespace held_seed_values_detail {

using engine::ir::ResolvedIRExpr;

// The name an UNWIND lists when its list is a value bound before the block.
const std::string* unwound_name(const Stage3Analysis& analysis, const ResolvedIRExpr& source) {
  if (const auto* var = source.get_if<ResolvedIRExpr::Var>()) {
    // An out-of-range slot gives null, so that list is simply not held. A non-null result points
    // into the analysis or the expression and must not outlive it.
    const bool known = var->var >= 0 && static_cast<std::size_t>(var->var) < analysis.scalar_names.size();
    return known ? &analysis.scalar_names[static_cast<std::size_t>(var->var)] : nullptr;
  }
  const auto* field = source.get_if<ResolvedIRExpr::RowField>();
  return field != nullptr && is_whole_value_field(field->field) ? &field->alias : nullptr;
}

bool has_column(const std::vector<std::string>& columns, const std::string& name) {
  // Seed column names may arrive quoted, so they are unquoted before the comparison; schema names
  // are compared as they stand.
  return std::any_of(columns.begin(), columns.end(),
                     [&name](const std::string& column) { return sql::unquote_ident(column) == name; });
}

bool in_schema(const BindsSchema& schema, const std::string& name) {
  return std::any_of(schema.columns.begin(), schema.columns.end(),
                     [&name](const BindsColumn& column) { return column.name == name; });
}

// Whether `name` is a plain value of the seed row: no node, relationship,
// path, bound host row or element of this block's UNWINDs.
bool plain_seed_value(const Stage3Analysis& analysis, const std::string& name) {
  const auto kind = analysis.schema.kinds.find(name);
  // A name without a recorded kind is not rejected here; the tests below still decide.
  if (kind != analysis.schema.kinds.end() && kind->second != BindsKind::RowAlias) return false;
  // An element of this block's own UNWIND changes from one unwound row to the next, so one copy
  // per seed row could not stand for it.
  const bool unwound = std::any_of(analysis.unwind_items.begin(), analysis.unwind_items.end(),
                                   [&name](const Stage3UnwindItem& item) { return item.alias == name; });
  const bool path = std::any_of(analysis.carried_paths.begin(), analysis.carried_paths.end(),
                                [&name](const auto& entry) { return entry.second == name; });
  return !unwound && !path && !analysis.row_sources.contains(name) && !analysis.seeded_host_rows.contains(name);
}

// The seed's own holding table when it holds every column `held` would
// copy: the values are read where they already lie.
std::optional<HeldSeedValues> held_by_seed(const HeldSeedValues& held, const SeedTable& seed) {
  if (held.empty() || seed.held.empty()) return std::nullopt;
  // Chains the two maps: with xs__value -> xs wanted and xs -> c in the seed's holding table, the
  // result is xs__value -> c. One column not found there gives up the reuse as a whole, since a
  // binds table is declared against a single holding table.
  HeldSeedValues reused{seed.held.table, {}, true};
  for (const auto& [binds_column, seed_column] : held.columns) {
    const auto found = seed.held.columns.find(seed_column);
    if (found == seed.held.columns.end()) return std::nullopt;
    reused.columns.emplace(binds_column, found->second);
  }
  return reused;
}

}  // namespace held_seed_values_detail

HeldSeedValues held_seed_values(const Stage3Analysis& analysis, const SeedTable& seed, std::string table) {
  using namespace held_seed_values_detail;
  HeldSeedValues held{std::move(table), {}};
  if (!seed.host_row_ids.empty()) return held;
  for (const Stage3UnwindItem& item : analysis.unwind_items) {
    const std::string* name = unwound_name(analysis, item.source);
    if (name == nullptr || !plain_seed_value(analysis, *name)) continue;
    const std::string column = *name + "__value";
    // A column absent from the schema is one the block does not read after the UNWIND, so holding
    // it would gain nothing.
    if (!in_schema(analysis.schema, column)) continue;
    // The seed may carry the list as xs__value or plainly as xs; the first wins when both exist.
    // The binds column is xs__value either way.
    if (has_column(seed.columns, column)) held.columns.emplace(column, column);
    else if (has_column(seed.columns, *name)) held.columns.emplace(column, *name);
  }
  // The block's own table name and columns survive only when the seed's holding table cannot
  // serve.
  return held_by_seed(held, seed).value_or(std::move(held));
}

std::string held_values_table_sql(const HeldSeedValues& held, const SeedTable& seed) {
  const std::string table = sql::requote_ident(held.table);
  const std::string rn = sql::requote_ident("__rn");
  // As INTEGER PRIMARY KEY the seed's __rn becomes the rowid, so reading a held value is a direct
  // seek. The seed's row numbers must therefore be unique.
  std::string columns = rn + " INTEGER PRIMARY KEY";
  std::string names = rn;
  for (const auto& [binds_column, seed_column] : held.columns) {
    columns += ", " + sql::requote_ident(seed_column) + " BLOB";
    names += ", " + sql::requote_ident(seed_column);
  }
  return "DROP TABLE IF EXISTS " + table + ";\nCREATE TEMP TABLE " + table + "(" + columns + ");\nINSERT INTO " +
         table + "(" + names + ") SELECT " + names + " FROM " + sql::requote_ident(seed.name) + ";\n";
}

std::string create_holding_binds_table_sql(std::string_view table, const BindsSchema& schema,
                                           const HeldSeedValues& held) {
  const std::string name = sql::requote_ident(table);
  const std::string held_rn = sql::requote_ident(kHeldRowColumn);
  std::string columns = sql::requote_ident("__rn") + " INTEGER PRIMARY KEY";
  for (const BindsColumn& column : schema.columns) {
    columns += ",\n  " + sql::requote_ident(column.name) + " " + std::string(binds_column_type_sql(column.sql_type));
    if (const auto found = held.columns.find(column.name); found != held.columns.end()) {
      // SQLite allows no subquery in a generated column, hence the function call. VIRTUAL means
      // the value is computed when read and takes no space in the row.
      columns += " GENERATED ALWAYS AS (zarn_held_row_value(" + sql::sql_quote_string(held.table) + ", " +
                 sql::sql_quote_string(found->second) + ", " + held_rn + ")) VIRTUAL";
    }
  }
  columns += ",\n  " + held_rn + " INTEGER";
  // A WITHOUT ROWID table does not number its rows itself, so each INSERT has to supply __rn.
  return "DROP TABLE IF EXISTS " + name + ";\nCREATE TEMP TABLE " + name + "(\n  " + columns + "\n) WITHOUT ROWID;\n";
}

BindsSchema filled_binds_schema(const BindsSchema& schema, const HeldSeedValues& held) {
  BindsSchema filled = schema;
  if (held.empty()) return filled;
  // SQLite rejects an INSERT that names a generated column, so the held columns go and the seed
  // row's number takes their place.
  std::erase_if(filled.columns, [&held](const BindsColumn& column) { return held.columns.contains(column.name); });
  filled.columns.push_back(BindsColumn{std::string(kHeldRowColumn), true, BindsColumnType::Integer});
  return filled;
}

}  // namespace zarn::staged
