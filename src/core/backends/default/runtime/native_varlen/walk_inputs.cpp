#include "core/backends/default/runtime/native_varlen/walk_inputs.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/sql/quote.h"
#include "types/json_value.h"
#include "types/overload.h"
#include "types/runtime_values.h"
#include "types/sql_literal.h"

namespace zarn::runtime::native_varlen {
namespace walk_inputs_detail {

std::string cell_literal(const types::StoredCell& cell) {
  return types::sql_literal_from_cell(types::stored_cell_as_ref(cell));
}

std::string joined_literals(const std::vector<types::StoredCell>& cells) {
  std::string out;
  for (const auto& cell : cells) out += (out.empty() ? "" : ", ") + cell_literal(cell);
  return out;
}

std::string key_id_subselect(const std::string& key) {
  return fmt::format("(SELECT id FROM key_dict WHERE name = {})", sql::sql_quote_string(key));
}

// Calls row(stmt) for every row of the query.
template <class Row>
void for_each_row(sqlite3* db, const std::string& sql, Row row) {
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  for (;;) {
    const int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    row(stmt.get());
  }
}

std::vector<std::int64_t> first_column_ids(sqlite3* db, const std::string& sql) {
  std::vector<std::int64_t> ids;
  for_each_row(db, sql, [&](sqlite3_stmt* stmt) { ids.push_back(sqlite3_column_int64(stmt, 0)); });
  return ids;
}

}  // namespace walk_inputs_detail

std::string label_exists_filter_sql(const std::vector<std::string>& labels) {
  if (labels.empty()) return "1";
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += " AND ";
    out += fmt::format(
        "EXISTS (\n"
        "                    SELECT 1\n"
        "                      FROM label_group_member lgm_{0}\n"
        "                      JOIN label_type lt_{0} ON lt_{0}.id = lgm_{0}.type_id\n"
        "                     WHERE lgm_{0}.group_id = n.label_group_id\n"
        "                       AND lt_{0}.type = {1}\n"
        "                )",
        i, sql::sql_quote_string(labels[i]));
  }
  return out;
}

std::vector<std::int64_t> native_start_nodes(sqlite3* db, const NativeVarlenPattern& pattern) {
  using namespace walk_inputs_detail;
  const std::string labels = label_exists_filter_sql(pattern.anchor_labels);
  return std::visit(
      types::Overload{
          [&](const AllNodes&) { return first_column_ids(db, "SELECT n.id FROM node n WHERE " + labels); },
          [&](const NodeIds& anchor) {
            if (anchor.ids.empty()) return std::vector<std::int64_t>{};
            std::string ids;
            for (const std::int64_t id : anchor.ids) ids += (ids.empty() ? "" : ", ") + std::to_string(id);
            return first_column_ids(db, fmt::format("SELECT DISTINCT n.id\n                   FROM node n\n"
                                                    "                  WHERE n.id IN ({})\n"
                                                    "                    AND {}",
                                                    ids, labels));
          },
          [&](const PropertyAnchor& anchor) {
            if (anchor.values.empty()) return std::vector<std::int64_t>{};
            return first_column_ids(
                db, fmt::format("SELECT DISTINCT n.id\n                   FROM node n\n"
                                "                   JOIN node_property np INDEXED BY idx_np_keyid_node\n"
                                "                     ON np.node_id = n.id\n"
                                "                    AND np.key_id = {}\n"
                                "                  WHERE np.value IN ({})\n"
                                "                    AND {}",
                                key_id_subselect(anchor.key), joined_literals(anchor.values), labels));
          },
      },
      pattern.anchor);
}

std::unordered_set<std::int64_t> native_target_filter(sqlite3* db, const std::vector<std::string>& labels,
                                                      const PropertyPairs& properties) {
  using namespace walk_inputs_detail;
  std::string joins;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    joins += fmt::format(
        " JOIN node_property AS np_{0}\n                ON np_{0}.node_id = n.id\n"
        "               AND np_{0}.key_id = {1}\n               AND np_{0}.value = {2}",
        i, key_id_subselect(properties[i].first), cell_literal(properties[i].second));
  }
  std::unordered_set<std::int64_t> ids;
  for_each_row(db, fmt::format("SELECT n.id FROM node n{} WHERE {}", joins, label_exists_filter_sql(labels)),
               [&](sqlite3_stmt* stmt) { ids.insert(sqlite3_column_int64(stmt, 0)); });
  return ids;
}

AdjacencyMap native_adjacency(sqlite3* db, const NativeVarlenPattern& pattern) {
  using namespace walk_inputs_detail;
  std::string joins;
  for (std::size_t i = 0; i < pattern.rel_properties.size(); ++i) {
    joins += fmt::format(
        " JOIN edge_property AS ep_{0} INDEXED BY sqlite_autoindex_edge_property_1\n"
        "                ON ep_{0}.edge_id = e.id\n               AND ep_{0}.key_id = {1}\n"
        "               AND ep_{0}.value = {2}",
        i, key_id_subselect(pattern.rel_properties[i].first), cell_literal(pattern.rel_properties[i].second));
  }
  std::string filter;
  if (!pattern.rel_types.empty()) {
    std::string types;
    for (const auto& type : pattern.rel_types) types += (types.empty() ? "" : ", ") + sql::sql_quote_string(type);
    filter = fmt::format(
        " WHERE e.type_id IN (\n                SELECT id FROM edge_type WHERE type IN ({})\n            )", types);
  }
  AdjacencyMap adjacency;
  for_each_row(db, fmt::format("SELECT e.id, e.from_node, e.to_node FROM edge e{}{}", joins, filter),
               [&](sqlite3_stmt* stmt) {
                 const std::int64_t id = sqlite3_column_int64(stmt, 0);
                 const std::int64_t from = sqlite3_column_int64(stmt, 1);
                 const std::int64_t to = sqlite3_column_int64(stmt, 2);
                 switch (pattern.direction) {
                   case ql::Direction::RightD: adjacency[from].emplace_back(id, to); break;
                   case ql::Direction::LeftD: adjacency[to].emplace_back(id, from); break;
                   default:
                     adjacency[from].emplace_back(id, to);
                     if (from != to) adjacency[to].emplace_back(id, from);
                 }
               });
  return adjacency;
}

types::StoredCell tagged_json_blob(std::uint8_t tag, std::string_view json) {
  types::native_varlen_json_error(types::parse_json(json));
  std::string bytes(1, static_cast<char>(tag));
  bytes.append(json);
  return types::CellBlob{std::move(bytes)};
}

}  // namespace zarn::runtime::native_varlen
