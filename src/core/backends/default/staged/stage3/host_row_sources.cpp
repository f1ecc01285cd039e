/*
 * Lets a block read rows of host tables as if each had the columns the block expects.
 * host_source_steps makes a temporary view per table, with a row number, the fields asked for and
 * the whole row as one JSON value. seed_with_host_rows then joins those views to a seed that
 * carries only row numbers, and returns the widened seed with the step that builds it. The views
 * must exist before that step runs, and the step must run before the returned seed is read.
 */
#include "core/backends/default/staged/stage3/host_row_sources.h"

#include <sqlite3.h>

#include <map>
#include <set>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::staged {

namespace host_row_sources_detail {

// The source's column names, in table order.
std::vector<std::string> source_columns(sqlite3* db, const std::string& table) {
  const sqlite::StmtHandle info = sqlite::prepare(db, "PRAGMA table_info(" + sql::sql_quote_string(table) + ");");
  std::vector<std::string> columns;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) columns.emplace_back(sqlite::column_text(info.get(), 1));
  // Any end other than SQLITE_DONE is an error, thrown so that a partial column list is not taken
  // for the full one.
  if (rc != SQLITE_DONE) throw sqlite::error(db, rc);
  return columns;
}

// Views and WITHOUT ROWID tables have no rowid: their rows are numbered in
// the order SQLite reads them.
bool source_has_rowid(sqlite3* db, const std::string& table) {
  // The statement is only prepared, not run: SQLite resolves column names at that point, so
  // failure answers the question. Any other prepare error also counts as no rowid, and finalizing
  // a null statement does nothing.
  sqlite3_stmt* probe = nullptr;
  const std::string sql = "SELECT rowid FROM " + sql::quote_ident(table) + " LIMIT 0";
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &probe, nullptr);
  sqlite3_finalize(probe);
  return rc == SQLITE_OK;
}

// With fields {age, name} over a table that has only name, the view yields __rowid, a NULL age,
// the real name, and __value. A field the table lacks thus reads as NULL instead of failing with
// an unknown column.
std::string pad_view_sql(const std::string& table, const std::set<std::string>& fields,
                         const std::vector<std::string>& columns, bool has_rowid) {
  std::string items = std::string(has_rowid ? "rowid" : "ROW_NUMBER() OVER ()") + " AS " + sql::quote_ident("__rowid");
  for (const std::string& field : fields) {
    const bool supplied = std::find(columns.begin(), columns.end(), field) != columns.end();
    items += ", " + (supplied ? sql::quote_ident(field) : std::string("CAST(NULL AS BLOB)")) + " AS " +
             sql::quote_ident(field);
  }
  std::string members;
  // The whole-row value takes every column of the table, not just the requested fields;
  // json_object expects alternating names and values.
  for (const std::string& column : columns) {
    members += (members.empty() ? "" : ", ") + sql::sql_quote_string(column) + ", " +
               sql::json_sql(sql::quote_ident(column));
  }
  items += ", " + sql::json_value_blob_sql("json_object(" + members + ")") + " AS " + sql::quote_ident("__value");
  const std::string view = sql::quote_ident(pad_view_name(table));
  return "\nDROP VIEW IF EXISTS " + view + ";\nCREATE TEMP VIEW " + view + " AS\nSELECT " + items + "\nFROM " +
         sql::quote_ident(table) + ";\n";
}

}  // namespace host_row_sources_detail

std::vector<std::string> host_row_fields(const BindsSchema& schema, const std::string& alias) {
  std::vector<std::string> fields;
  const std::string prefix = alias + "__";
  for (const BindsColumn& column : schema.columns) {
    // For alias r, the column r__name gives the field name, provided field_has_own_column accepts
    // it.
    if (!column.name.starts_with(prefix)) continue;
    std::string field = column.name.substr(prefix.size());
    if (field_has_own_column(field)) fields.push_back(std::move(field));
  }
  return fields;
}

std::string pad_view_name(std::string_view table) { return "__pad_" + sql::unquote_ident(table); }

// Returns the table an UNWIND reads, or null unless the alias is registered as a row source and
// its list is the text constant equal to that table's name. The pointer refers into the analysis.
const std::string* host_source_of(const Stage3Analysis& analysis, const Stage3UnwindItem& item) {
  const auto found = analysis.row_sources.find(item.alias);
  if (found == analysis.row_sources.end()) return nullptr;
  // The lowering turns the source into the constant name.
  const auto* name = item.source.get_if<engine::ir::ResolvedIRExpr::Const>();
  const auto* text = name == nullptr ? nullptr : std::get_if<std::string>(&name->value);
  return text != nullptr && *text == found->second ? &found->second : nullptr;
}

std::vector<engine::Op> host_source_steps(const Stage3Analysis& analysis) {
  std::map<std::string, std::set<std::string>> fields_by_table;
  const auto read_fields = [&](const std::string& alias, const std::string& table) {
    // Indexing creates the entry even when no field is read, so the table still gets its view for
    // __rowid and __value. Aliases over the same table share one view holding the union of their
    // fields.
    std::set<std::string>& fields = fields_by_table[table];
    for (const std::string& field : host_row_fields(analysis.schema, alias)) fields.insert(field);
  };
  for (const Stage3UnwindItem& item : analysis.unwind_items) {
    if (const std::string* table = host_source_of(analysis, item)) read_fields(item.alias, *table);
  }
  for (const auto& [alias, table] : analysis.seeded_host_rows) read_fields(alias, table);
  std::vector<engine::Op> steps;
  for (const auto& entry : fields_by_table) {
    steps.push_back(engine::op::EnsureBindSource{entry.first});
    // The table's columns are looked up when the callback runs, after the step before it. It
    // captures copies because the map is gone by then.
    steps.push_back(engine::op::CallbackFn{[table = entry.first, fields = entry.second](sqlite3* db) {
      using namespace host_row_sources_detail;
      sqlite::exec_batch(db,
                         pad_view_sql(table, fields, source_columns(db, table), source_has_rowid(db, table)).c_str());
    }});
  }
  return steps;
}

HostRowsSeed seed_with_host_rows(const Stage3Analysis& analysis, const SeedTable& seed) {
  std::vector<std::string> columns;
  for (const std::string& column : seed.columns) columns.push_back(sql::unquote_ident(column));
  const auto has_column = [&columns](const std::string& name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  };
  std::map<std::string, std::string> items;  // seed column -> what the view puts in it
  std::vector<std::string> added;
  std::string joins;
  for (const auto& [alias, table] : analysis.seeded_host_rows) {
    // A value the WITH handed on unchanged, or computed, names its column.
    const std::string value = has_column(alias + "__value") ? alias + "__value" : alias;
    // An alias the seed has no column for cannot be joined and is left out.
    if (!has_column(value)) continue;
    const std::string row = sql::quote_ident("h_" + alias);
    // Row numbers are unique within a view, so the join never multiplies seed rows. LEFT JOIN
    // keeps a seed row whose number is NULL or matches nothing, with NULL fields.
    joins += "\nLEFT JOIN " + sql::quote_ident(pad_view_name(table)) + " " + row + " ON " + row + "." +
             sql::quote_ident("__rowid") + " = s." + sql::quote_ident(value);
    // For aliases in host_row_ids the column goes on holding the row number; for the others the
    // row's whole value replaces it.
    if (!analysis.host_row_ids.contains(alias)) items[value] = row + "." + sql::quote_ident("__value");
    for (const std::string& field : host_row_fields(analysis.schema, alias)) {
      const std::string column = alias + "__" + field;
      // A field column the seed already carries keeps the seed's value.
      if (has_column(column)) continue;
      items[column] = row + "." + sql::quote_ident(field);
      added.push_back(column);
    }
  }
  SeedTable view{analysis.binds_table + "__host_rows", seed.columns, {}};
  // The seed's __rn is passed through unchanged, so rows keep their numbers and order.
  std::string select = "s." + sql::quote_ident("__rn") + " AS " + sql::quote_ident("__rn");
  for (const std::string& column : columns) {
    const auto item = items.find(column);
    select += ", " + (item == items.end() ? "s." + sql::quote_ident(column) : item->second) + " AS " +
              sql::quote_ident(column);
  }
  // New columns follow the seed's own, in the same order in the SELECT and in the returned column
  // list.
  for (const std::string& column : added) {
    select += ", " + items.at(column) + " AS " + sql::quote_ident(column);
    view.columns.push_back(column);
  }
  const std::string name = sql::quote_ident(view.name);
  // The joined rows are stored in a table, so later reads do not repeat the joins. The temp.
  // prefix keeps the DROP from reaching a table of that name in another schema.
  engine::Op step = engine::op::Exec{"\nDROP TABLE IF EXISTS temp." + name + ";\nCREATE TEMP TABLE " + name +
                                     " AS\nSELECT " + select + "\nFROM " + sql::requote_ident(seed.name) + " s" +
                                     joins + ";\n"};
  return HostRowsSeed{std::move(step), std::move(view)};
}

}  // namespace zarn::staged
