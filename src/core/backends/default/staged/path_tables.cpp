/*
 * Generates the SQL that creates, fills, trims and reads the temp tables of named paths, one table
 * per path index. A table holds one row per path element, keyed by the binds row's __rn and the
 * position idx. The readers turn the rows of one binds row into a path value, a node or
 * relationship list, or a length, and all but the join fragment go through when_present, so an
 * absent path gives NULL. Creation must come before the insert, and the insert before any read.
 */
#include "core/backends/default/staged/path_tables.h"

#include <fmt/format.h>

#include "core/backends/default/sql/bool_blob.h"
#include "core/backends/default/sql/entity_json.h"
#include "core/backends/default/sql/quote.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::staged {

namespace path_tables_detail {

std::string quoted_table(std::uint64_t index) { return sql::quote_ident(path_table_name(index)); }

// NULL unless the row has path rows, else `value`.
std::string when_present(std::uint64_t index, std::string_view row_key, const std::string& value) {
  return fmt::format("(CASE WHEN NOT EXISTS (SELECT 1 FROM {} p WHERE p.\"__rn\" = ({})) THEN NULL ELSE {} END)",
                     quoted_table(index), row_key, value);
}

// The JSON array of `element` over the row's path rows that pass `only`,
// in path order.
std::string element_array_sql(std::uint64_t index, std::string_view row_key, const std::string& element,
                              std::string_view only) {
  // json(elem) nests each element as JSON; without it the array would hold quoted strings. The
  // inner ORDER BY feeds the elements in path order.
  return fmt::format(
      "(SELECT COALESCE(json_group_array(json(elem)), json_array()) FROM (SELECT {} AS elem FROM {} p "
      "WHERE p.\"__rn\" = ({}){} ORDER BY p.\"idx\"))",
      element, quoted_table(index), row_key, only);
}

}  // namespace path_tables_detail

std::string path_table_name(std::uint64_t index) { return "__path_" + std::to_string(index); }

// Drops the table first, so rows of an earlier run are gone, unlike path_table_prelude_ddl, which
// keeps an existing table and its rows.
std::string path_table_ddl(std::uint64_t index) {
  const std::string table = path_tables_detail::quoted_table(index);
  return fmt::format(
      "\nDROP TABLE IF EXISTS {0};\nCREATE TEMP TABLE {0}(\n  \"__rn\" INTEGER NOT NULL,\n  \"idx\" INTEGER NOT NULL,\n"
      "  \"node_id\" INTEGER NULL,\n  \"rel_id\" INTEGER NULL,\n  \"dir\" INTEGER NULL,\n"
      "  PRIMARY KEY(\"__rn\", \"idx\")\n);\n",
      table);
}

std::string path_table_prelude_ddl(std::uint64_t index) {
  return fmt::format(
      "\nCREATE TEMP TABLE IF NOT EXISTS {}(\n  __rn INTEGER NOT NULL,\n  idx INTEGER NOT NULL,\n  node_id INTEGER NULL,\n"
      "  rel_id INTEGER NULL,\n  dir INTEGER NULL,\n  PRIMARY KEY(__rn, idx)\n);\n",
      path_tables_detail::quoted_table(index));
}

// Only the head: the SELECT put after it must yield five columns in this order. path_upkeep_index
// compares against this exact text, the SQL comment included.
std::string path_rows_insert_head(std::uint64_t index) {
  return fmt::format(
      "\n-- Named path rows from the final binds.\nINSERT INTO {}(\"__rn\",\"idx\",\"node_id\",\"rel_id\",\"dir\")\n",
      path_tables_detail::quoted_table(index));
}

// Removes the path rows whose binds row no longer exists. NOT IN would delete nothing if the
// subquery gave a NULL, but "__rn" is the primary key of the binds table.
std::string path_rows_trim_sql(std::uint64_t index, std::string_view binds_table) {
  return fmt::format("DELETE FROM {} WHERE \"__rn\" NOT IN (SELECT \"__rn\" FROM {});",
                     path_tables_detail::quoted_table(index), sql::requote_ident(std::string(binds_table)));
}

// Reads the index out of the first path table name, then rebuilds the statements for that index
// and compares. A change to the text of a builder above is followed by itself, except for the
// trim, whose head is repeated here.
std::optional<std::uint64_t> path_upkeep_index(std::string_view sql) {
  // Every upkeep step names its table first; the index read there must
  // give back the step's exact text (or head), so no other step passes.
  constexpr std::string_view kName = "\"__path_";
  const std::size_t at = sql.find(kName);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t index = 0;
  std::size_t i = at + kName.size();
  const std::size_t digits_from = i;
  // At most 18 digits are read, which can't overflow 64 bits. A longer number leaves a digit where
  // the closing quote must be, and the check below rejects it.
  for (; i < sql.size() && sql[i] >= '0' && sql[i] <= '9' && i - digits_from < 18; ++i) {
    index = index * 10 + static_cast<std::uint64_t>(sql[i] - '0');
  }
  if (i == digits_from || i >= sql.size() || sql[i] != '"') return std::nullopt;
  const std::string trim_head = fmt::format("DELETE FROM {} WHERE \"__rn\" NOT IN (SELECT \"__rn\" FROM \"",
                                            path_tables_detail::quoted_table(index));
  // The binds table name varies, so only head and tail are compared; the sole semicolon must be
  // the last character, which rules out a second statement.
  const bool trim = sql.starts_with(trim_head) && sql.ends_with("\");") &&
                    sql.find(';') == sql.size() - 1 && sql.find('\'') == std::string_view::npos;
  // Comparing rebuilt text also rejects odd spellings: "__path_007" reads as 7, but the builders
  // write "__path_7".
  if (trim || sql == path_table_ddl(index) || sql == path_table_prelude_ddl(index) ||
      sql.starts_with(path_rows_insert_head(index))) {
    return index;
  }
  return std::nullopt;
}

std::string path_value_from_table_sql(std::uint64_t index, std::string_view row_key) {
  return path_value_from_table_sql(
      index, row_key, [](std::string_view id) { return sql::entity_object_by_id_sql(false, id); },
      [](std::string_view id) { return sql::entity_object_by_id_sql(true, id); });
}

// The callbacks get a column expression, not an id, and must return SQL that yields JSON text. A
// row with neither id becomes JSON null, so it still keeps its place in the path.
std::string path_value_from_table_sql(std::uint64_t index, std::string_view row_key, const EntityOfId& node_of_id,
                                      const EntityOfId& edge_of_id) {
  using namespace path_tables_detail;
  const std::string element =
      fmt::format("CASE WHEN p.\"node_id\" IS NOT NULL THEN {} WHEN p.\"rel_id\" IS NOT NULL THEN {} ELSE 'null' END",
                  node_of_id("p.\"node_id\""), edge_of_id("p.\"rel_id\""));
  // The empty filter keeps nodes and relationships together in one array, in idx order.
  return when_present(index, row_key, sql::tagged_blob_sql(0x35, element_array_sql(index, row_key, element, "")));
}

std::string path_nodes_from_table_sql(std::uint64_t index, std::string_view row_key) {
  return path_elements_json_sql(index, row_key, true,
                                [](std::string_view id) { return sql::tagged_entity_json_by_id_sql(false, id); });
}

std::string path_rels_from_table_sql(std::uint64_t index, std::string_view row_key) {
  return path_elements_json_sql(index, row_key, false,
                                [](std::string_view id) { return sql::tagged_entity_json_by_id_sql(true, id); });
}

std::string path_elements_json_sql(std::uint64_t index, std::string_view row_key, bool nodes,
                                   const EntityOfId& element_of_id) {
  using namespace path_tables_detail;
  const std::string id = nodes ? "p.\"node_id\"" : "p.\"rel_id\"";
  // The presence test ignores the filter: a path with one node row and no relationship row gives
  // an empty relationship list, not NULL.
  return when_present(index, row_key,
                      sql::json_value_blob_sql(element_array_sql(index, row_key, element_of_id(id),
                                                                 fmt::format(" AND {} IS NOT NULL", id))));
}

std::string path_length_from_table_sql(std::uint64_t index, std::string_view row_key) {
  using namespace path_tables_detail;
  // Length counts relationship rows only, so three nodes joined by two relationships give 2.
  return when_present(index, row_key,
                      fmt::format("(SELECT COUNT(*) FROM {} p WHERE p.\"__rn\" = ({}) AND p.\"rel_id\" IS NOT NULL)",
                                  quoted_table(index), row_key));
}

// Gives the pieces for a caller's own query: a join to the path rows, the element as a tagged
// reference and its position. The alias is pasted unquoted, and the row key must be visible where
// the join is placed.
PathElementRows path_element_rows_sql(std::uint64_t index, std::string_view row_key, bool nodes,
                                      std::string_view alias) {
  const std::string id = fmt::format("{}.\"{}\"", alias, nodes ? "node_id" : "rel_id");
  return PathElementRows{fmt::format("JOIN {} {} ON {}.\"__rn\" = ({}) AND {} IS NOT NULL\n",
                                     path_tables_detail::quoted_table(index), alias, alias, row_key, id),
                         nodes ? sql::runtime_node_ref_sql(id) : sql::runtime_edge_ref_sql(id),
                         fmt::format("{}.\"idx\"", alias)};
}

std::string path_element_list_sql(std::uint64_t index, std::string_view row_key, const PathElementRows& rows,
                                  std::string_view item, std::string_view condition) {
  // Only rows whose converted condition equals 1 stay, so a NULL drops the row just as false does.
  const std::string filter =
      condition.empty() ? "" : fmt::format("WHERE ({}) = 1\n", sql::bool_blob_to_int_sql(condition));
  // The one-row subselect is there because rows.join starts with JOIN and needs a left side. The
  // item must yield JSON text, and ord restores path order.
  const std::string list = fmt::format(
      "(SELECT COALESCE(json_group_array(json(elem_json)), json_array()) FROM (SELECT {} AS elem_json, {} AS ord "
      "FROM (SELECT 1) AS __zarn_one\n{}{}ORDER BY ord))",
      item, rows.position, rows.join, filter);
  return path_tables_detail::when_present(index, row_key, sql::json_value_blob_sql(list));
}

std::string edge_path_relationships_sql(std::string_view epath) {
  // Turns the bar-separated edge ids into a JSON array: |12|7| is trimmed to 12|7 and becomes
  // [12,7]. The array index, pe.key, then gives the order of the walk.
  const std::string ids = fmt::format("'[' || replace(trim(CAST(({}) AS TEXT), '|'), '|', ',') || ']'", epath);
  return fmt::format(
      "(CASE WHEN ({}) IS NULL THEN NULL ELSE {} END)", epath,
      sql::json_value_blob_sql(fmt::format("(SELECT COALESCE(json_group_array(json(elem)), json_array()) FROM "
                                           "(SELECT {} AS elem FROM json_each({}) pe ORDER BY pe.key))",
                                           sql::tagged_entity_json_by_id_sql(true, "pe.value"), ids)));
}

}  // namespace zarn::staged
