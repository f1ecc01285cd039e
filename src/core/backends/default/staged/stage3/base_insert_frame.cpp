/*
 * Assembles the INSERT that numbers the rows of the "__base" CTE and copies them into a binds
 * table. base_insert_sql joins the pieces the other functions make: the WITH clause, the numbering
 * order and the list of selected columns.
 */
#include "core/backends/default/staged/stage3/base_insert_frame.h"

#include <algorithm>

#include "core/backends/default/sql/quote.h"
#include "core/backends/default/staged/stage3/binds_table_sql.h"

namespace zarn::staged {

std::string with_clause_sql(const CteList& ctes) {
  if (ctes.empty()) return {};
  std::string text = "WITH\n";
  for (std::size_t i = 0; i < ctes.size(); ++i) {
    if (i > 0) text += ",\n";
    text += sql::requote_ident(ctes[i].first) + " AS (\n" + ctes[i].second + "\n)";
  }
  return text + "\n";
}

// Duplicates are found by the finished entry, and the first one keeps its place. With a carried
// seed and the columns a__id, 1, a__id, the order is __seed_rn, a__id, 1.
std::string rn_order_sql(bool carries_seed, const std::vector<std::string>& order_columns) {
  std::vector<std::string> entries;
  const auto add = [&entries](std::string entry) {
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(std::move(entry));
  };
  if (carries_seed) add(sql::requote_ident("__seed_rn"));
  for (const std::string& column : order_columns) add(column == "1" ? "1" : sql::requote_ident(column));
  // The caller puts this text after ORDER BY, so it must not be empty; a constant leaves all rows
  // tied.
  if (entries.empty()) return "1";
  std::string text;
  for (const std::string& entry : entries) text += (text.empty() ? "" : ", ") + entry;
  return text;
}

std::string select_items_tail(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += ",\n  " + item;
  return text;
}

std::string base_insert_sql(const BaseInsert& insert) {
  std::vector<std::string> values;
  for (const BindsColumn& column : insert.schema.columns) {
    const std::string name = sql::requote_ident(column.name);
    // Each schema column is read from "__base" by its own name, so the arm's last CTE must give an
    // item for every one. Values follow schema order, as the INSERT's column list does.
    values.push_back("b0." + name + " AS " + name);
  }
  // The first rows by number: without the ORDER BY, SQL leaves open which
  // rows a LIMIT keeps.
  const std::string limit = insert.row_limit ? "ORDER BY " + sql::requote_ident("__rn") + "\nLIMIT " +
                                                   std::to_string(*insert.row_limit) + "\n"
                                             : "";
  return "\n-- " + std::string(insert.comment) + "\nINSERT INTO " + sql::requote_ident(insert.target) + "(" +
         binds_insert_columns_sql(insert.schema) + ")\n" + with_clause_sql(insert.ctes) +
         "SELECT\n  ROW_NUMBER() OVER (ORDER BY " + rn_order_sql(insert.carries_seed, insert.order_columns) +
         ") AS " + sql::requote_ident("__rn") + select_items_tail(values) + "\nFROM " +
         sql::requote_ident("__base") + " b0\n" + limit + ";";
}

}  // namespace zarn::staged
