/*
 * Writes the SQL that pairs source rows with the nodes they name. An endpoint found by id becomes
 * one join on the node table; one found by key is turned into a lookup that emits one INSERT per
 * storage class, with label groups and further properties narrowing each. The source is aliased b
 * throughout, and key expressions rely on that. A row naming no node leaves no entry, and a row
 * naming several leaves one for each.
 */
#include "core/backends/default/runtime/bulk/bulk_endpoint_sql.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/backends/default/runtime/bulk/bulk_value_sql.h"
#include "core/backends/default/sql/key_equality.h"
#include "types/sql_literal.h"

namespace zarn::runtime::bulk {
namespace {

// The index and the condition belong together: SQLite refuses an INDEXED BY whose index the
// condition cannot use.
struct KeyBranch {
  const char* index;
  std::string condition;  // over np and the key
};

std::vector<KeyBranch> key_branches(const std::string& key) {
  // The key's typeof decides the branch, so a row matches through one at most and a NULL key
  // through none. In the text branch the 12-character prefix only narrows the search: keys sharing
  // it are told apart by the full comparison.
  return {
      {"idx_np_key_txt12",
       fmt::format("typeof({0}) = 'text' AND typeof(np.value) = 'text' AND substr(np.value, 1, 12) = substr({0}, 1, "
                   "12) AND np.value = {0}",
                   key)},
      {"idx_np_key_num",
       fmt::format("typeof({0}) IN ('integer', 'real') AND typeof(np.value) IN ('integer', 'real') AND np.value = {0}",
                   key)},
      {"idx_np_keyid_node",
       fmt::format("typeof({0}) = 'blob' AND typeof(np.value) = 'blob' AND {1}", key,
                   sql::key_value_eq_sql("np.value", key))},
  };
}

std::string filter_joins_sql(const std::vector<ResolvedFilter>& filters) {
  std::string joins;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const std::string alias = fmt::format("np_filter_{}", i);
    const std::string value = types::sql_literal_from_cell(types::stored_cell_as_ref(filters[i].value));
    // Inner joins, so a node lacking any one of the filters drops out. The numbered alias lets
    // several filters join the same table.
    joins += fmt::format(
        "\nCROSS JOIN node_property AS {0} INDEXED BY sqlite_autoindex_node_property_1"
        "\n  ON {0}.node_id = np.node_id AND {0}.key_id = {1} AND {2}",
        alias, filters[i].key_id, joined_value_eq_sql(value, alias));
  }
  return joins;
}

constexpr const char* kEndpointColumns =
    "(\n  __bind_rowid INTEGER NOT NULL,\n  node_id INTEGER NOT NULL,\n  label_group_id INTEGER NOT NULL\n)";
// The untyped value column keeps the storage class of the node's value.
constexpr const char* kEndpointValueColumns =
    "(\n  __bind_rowid INTEGER NOT NULL,\n  node_id INTEGER NOT NULL,\n  label_group_id INTEGER NOT NULL,\n  value\n)";

}  // namespace

std::string node_key_lookup_sql(const std::string& table, const std::string& source_sql,
                                const NodeKeyLookup& lookup) {
  std::string out =
      fmt::format("CREATE TEMP TABLE {}{};\n", table, lookup.with_value ? kEndpointValueColumns : kEndpointColumns);
  const char* value_column = lookup.with_value ? ", value" : "";
  const char* value = lookup.with_value ? ", np.value" : "";
  // Groups 3 and 5 give IN (3, 5). No list means no restriction, whereas an empty list gives IN
  // (), which SQLite accepts and which matches nothing.
  const std::string group_filter =
      lookup.group_ids ? fmt::format(" AND n.label_group_id IN ({})", fmt::join(*lookup.group_ids, ", ")) : "";
  const std::string filters = filter_joins_sql(lookup.filters);
  for (const KeyBranch& branch : key_branches(lookup.key_sql)) {
    // CROSS JOIN holds the source rows as the outer loop, so each row probes the property index.
    out += fmt::format(
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id{7})\n"
        "SELECT b.rowid, np.node_id, n.label_group_id{8}\n"
        "FROM {1} AS b\n"
        "CROSS JOIN node_property AS np INDEXED BY {2}\n"
        "  ON np.key_id = {3} AND {4}\n"
        "JOIN node AS n ON n.id = np.node_id{5}{6};\n",
        table, source_sql, branch.index, lookup.key_id, branch.condition, group_filter, filters, value_column, value);
  }
  return out;
}

std::string endpoint_table_sql(const std::string& table, const std::string& source_sql,
                               const ResolvedEndpoint& endpoint, bool with_value) {
  if (const auto* by_id = std::get_if<ResolvedById>(&endpoint)) {
    const std::string id = row_column_sql(by_id->column);
    // The typeof test keeps out a text such as '7', which SQLite would otherwise convert to match
    // an integer id. 7.0 finds node 7 and 7.5 finds none. No value column is made here, whatever
    // with_value says.
    return fmt::format(
        "CREATE TEMP TABLE {0}{1};\n"
        "INSERT INTO {0}(__bind_rowid, node_id, label_group_id)\n"
        "SELECT b.rowid, n.id, n.label_group_id\n"
        "FROM {2} AS b\n"
        "JOIN node AS n ON n.id = {3}\n"
        "WHERE typeof({3}) IN ('integer', 'real');\n",
        table, kEndpointColumns, source_sql, id);
  }
  const auto& by_key = std::get<ResolvedByKey>(endpoint);
  NodeKeyLookup lookup{row_column_sql(by_key.column), by_key.key_id, std::nullopt, by_key.filters, with_value};
  // For any_group the list stays unset; copying its empty group_ids would match no node instead of
  // every node.
  if (!by_key.any_group) lookup.group_ids = by_key.group_ids;
  return node_key_lookup_sql(table, source_sql, lookup);
}

}  // namespace zarn::runtime::bulk
