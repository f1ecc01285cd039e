/*
 * Turns a path pattern into SQL, runs it and collects the ids the walk needs. Small helpers write
 * names and values as literals, the SELECT builders join them into conditions, and the reading
 * functions step the result into vectors, sets or maps. The builders for targets and relationships
 * take an extra condition, so the same text serves a full scan with "1" or a read of one node with
 * a bound parameter. An absent restriction also becomes "1", which keeps the surrounding AND
 * valid.
 */
#include "core/backends/default/runtime/native_varlen/walk_inputs.h"

#include <sqlite3.h>

#include <algorithm>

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

// An unknown key makes this subselect NULL, and a comparison with NULL is not true, so the query
// matches nothing instead of failing.
std::string key_id_subselect(const std::string& key) {
  return fmt::format("(SELECT id FROM key_dict WHERE name = {})", sql::sql_quote_string(key));
}

// Calls row(stmt) for every row of the query.
template <class Row>
void for_each_row(sqlite3* db, const std::string& sql, Row row) {
  // The callback must take what it needs from stmt during its call, as the next step replaces the
  // row. The statement is released on return and on a throw alike.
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

// The ids of the nodes holding one of the anchor's values under its key,
// each kind of value sought through the value index that holds it.
std::string nodes_holding_sql(const PropertyAnchor& anchor) {
  // Needs at least one value, since an empty list would leave no SELECT at all; native_start_nodes
  // returns before calling it in that case. INDEXED BY makes SQLite refuse the query when the
  // named index cannot be used, so these conditions and the index definitions have to change
  // together.
  std::vector<types::StoredCell> numbers, texts, others;
  for (const types::StoredCell& value : anchor.values) {
    // Integers and reals share one part because SQLite compares them by number: the value 1 also
    // finds a stored 1.0.
    if (std::holds_alternative<std::int64_t>(value) || std::holds_alternative<double>(value)) numbers.push_back(value);
    else if (std::holds_alternative<types::CellText>(value)) texts.push_back(value);
    else others.push_back(value);
  }
  const std::string key = key_id_subselect(anchor.key);
  std::vector<std::string> parts;
  if (!numbers.empty()) {
    parts.push_back(fmt::format("SELECT np.node_id FROM node_property np INDEXED BY idx_np_key_num\n"
                                "                  WHERE np.key_id = {} AND typeof(np.value) IN ('integer', 'real')\n"
                                "                    AND np.value IN ({})",
                                key, joined_literals(numbers)));
  }
  if (!texts.empty()) {
    std::string prefixes;
    // The prefix only narrows the search and the full comparison decides. "abcdefghijklmn" and
    // "abcdefghijklxy" share their first 12 characters, so both pass the first test but only the
    // wanted text passes the second.
    for (const auto& text : texts) prefixes += fmt::format("{}substr({}, 1, 12)", prefixes.empty() ? "" : ", ", cell_literal(text));
    parts.push_back(fmt::format("SELECT np.node_id FROM node_property np INDEXED BY idx_np_key_txt12\n"
                                "                  WHERE np.key_id = {} AND typeof(np.value) = 'text'\n"
                                "                    AND substr(np.value, 1, 12) IN ({}) AND np.value IN ({})",
                                key, prefixes, joined_literals(texts)));
  }
  if (!others.empty()) {
    parts.push_back(fmt::format("SELECT np.node_id FROM node_property np INDEXED BY idx_np_keyid_node\n"
                                "                  WHERE np.key_id = {} AND np.value IN ({})",
                                key, joined_literals(others)));
  }
  std::string out;
  // UNION ALL may give a node twice, which does no harm because the result is used only inside IN.
  for (const std::string& part : parts) out += (out.empty() ? "" : "\n                 UNION ALL\n") + part;
  return out;
}

}  // namespace walk_inputs_detail

std::string label_exists_filter_sql(const std::vector<std::string>& labels) {
  if (labels.empty()) return "1";
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += " AND ";
    // The index in each alias keeps the label conditions apart; the text relies on the outer query
    // naming its node table n.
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

// The order of the returned ids carries into the walk, which queues the starts as they come. Only
// the property anchor asks SQLite for id order explicitly.
std::vector<std::int64_t> native_start_nodes(sqlite3* db, const NativeVarlenPattern& pattern) {
  using namespace walk_inputs_detail;
  const std::string labels = label_exists_filter_sql(pattern.anchor_labels);
  return std::visit(
      types::Overload{
          [&](const AllNodes&) { return first_column_ids(db, "SELECT n.id FROM node n WHERE " + labels); },
          [&](const NodeIds& anchor) {
            // An empty list means no start nodes, not an unrestricted read.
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
            return first_column_ids(db, fmt::format("SELECT n.id\n                   FROM node n\n"
                                                    "                  WHERE n.id IN ({})\n"
                                                    "                    AND {}\n"
                                                    "                  ORDER BY n.id",
                                                    nodes_holding_sql(anchor), labels));
          },
      },
      pattern.anchor);
}

std::string native_targets_sql(const std::vector<std::string>& labels, const PropertyPairs& properties,
                               std::string_view where) {
  using namespace walk_inputs_detail;
  std::string joins;
  // One inner join per property, each with its own alias, so a node has to satisfy all of them to
  // remain.
  for (std::size_t i = 0; i < properties.size(); ++i) {
    joins += fmt::format(
        " JOIN node_property AS np_{0}\n                ON np_{0}.node_id = n.id\n"
        "               AND np_{0}.key_id = {1}\n               AND np_{0}.value = {2}",
        i, key_id_subselect(properties[i].first), cell_literal(properties[i].second));
  }
  // The condition is spliced in without brackets, so a caller passing an OR at its top level must
  // bracket it. It may hold parameters, which the caller then binds.
  return fmt::format("SELECT n.id FROM node n{} WHERE {} AND {}", joins, where, label_exists_filter_sql(labels));
}

std::unordered_set<std::int64_t> native_target_filter(sqlite3* db, const std::vector<std::string>& labels,
                                                      const PropertyPairs& properties) {
  using namespace walk_inputs_detail;
  std::unordered_set<std::int64_t> ids;
  for_each_row(db, native_targets_sql(labels, properties, "1"),
               [&](sqlite3_stmt* stmt) { ids.insert(sqlite3_column_int64(stmt, 0)); });
  return ids;
}

std::string native_relationships_sql(const NativeVarlenPattern& pattern, std::string_view where) {
  using namespace walk_inputs_detail;
  std::string joins;
  // The named index is the one SQLite makes itself for the table's first UNIQUE or PRIMARY KEY
  // constraint. Changing the constraints of edge_property can therefore stop this query from
  // preparing.
  for (std::size_t i = 0; i < pattern.rel_properties.size(); ++i) {
    joins += fmt::format(
        " JOIN edge_property AS ep_{0} INDEXED BY sqlite_autoindex_edge_property_1\n"
        "                ON ep_{0}.edge_id = e.id\n               AND ep_{0}.key_id = {1}\n"
        "               AND ep_{0}.value = {2}",
        i, key_id_subselect(pattern.rel_properties[i].first), cell_literal(pattern.rel_properties[i].second));
  }
  // No listed types means any type. Listed names are looked up in edge_type, and one that is not
  // there adds no id, so a list of unknown names matches nothing.
  std::string types = "1";
  if (!pattern.rel_types.empty()) {
    std::string names;
    for (const auto& type : pattern.rel_types) names += (names.empty() ? "" : ", ") + sql::sql_quote_string(type);
    types = fmt::format("e.type_id IN (\n                SELECT id FROM edge_type WHERE type IN ({})\n            )", names);
  }
  return fmt::format("SELECT e.id, e.from_node, e.to_node FROM edge e{} WHERE {} AND {}", joins, where, types);
}

AdjacencyMap native_adjacency(sqlite3* db, const NativeVarlenPattern& pattern) {
  using namespace walk_inputs_detail;
  AdjacencyMap adjacency;
  for_each_row(db, native_relationships_sql(pattern, "1"), [&](sqlite3_stmt* stmt) {
    const std::int64_t id = sqlite3_column_int64(stmt, 0);
    const std::int64_t from = sqlite3_column_int64(stmt, 1);
    const std::int64_t to = sqlite3_column_int64(stmt, 2);
    // Relationship 5 from node 1 to node 2 is listed as (5, 2) under 1 when going right, as (5, 1)
    // under 2 when going left, and in both places otherwise.
    switch (pattern.direction) {
      case ql::Direction::RightD: adjacency[from].emplace_back(id, to); break;
      case ql::Direction::LeftD: adjacency[to].emplace_back(id, from); break;
      default:
        adjacency[from].emplace_back(id, to);
        // A self-loop has one node at both ends, so a second entry would make the walk report the
        // same path twice.
        if (from != to) adjacency[to].emplace_back(id, from);
    }
  });
  // Pairs compare by relationship id first. The SELECT has no ORDER BY, so this sort is what fixes
  // the order in which paths come out.
  for (auto& [node, list] : adjacency) std::sort(list.begin(), list.end());
  return adjacency;
}

types::StoredCell tagged_json_blob(std::uint8_t tag, std::string_view json) {
  // Parsed only to reject bad JSON; the result is dropped and the blob takes the original bytes,
  // so spacing and member order survive.
  types::native_varlen_json_error(types::parse_json(json));
  std::string bytes(1, static_cast<char>(tag));
  bytes.append(json);
  return types::CellBlob{std::move(bytes)};
}

}  // namespace zarn::runtime::native_varlen
