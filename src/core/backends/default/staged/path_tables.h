#pragma once
// Path tables: a named path of a block is kept as rows of the temporary
// table "__path_{k}" ({k} the path's index), one row per element in path
// order and keyed by the binds row it belongs to: `__rn`, `idx` (0 for the
// first node, then relationship and node alternating), `node_id` on node
// rows, `rel_id` and `dir` (1 along the arrow, -1 against it, 0 undirected)
// on relationship rows. Stage 3 fills them; writes and projections read
// path values from them by the row's key.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::staged {

// "__path_{k}", unquoted.
std::string path_table_name(std::uint64_t index);

// Drops and creates the (empty) table.
std::string path_table_ddl(std::uint64_t index);

// Creates the table unless it exists: the block's prelude.
std::string path_table_prelude_ddl(std::uint64_t index);

// The head of the one INSERT that fills the table, up to its SELECT.
std::string path_rows_insert_head(std::uint64_t index);

// Removes the path rows of the rows `binds_table` no longer holds.
std::string path_rows_trim_sql(std::uint64_t index, std::string_view binds_table);

// The index of the path table a whole step made by one of the four above
// only keeps (creates, fills or trims); nothing for any other step.
std::optional<std::uint64_t> path_upkeep_index(std::string_view sql);

// Per-row SQL over the path table, for the row whose key is `row_key`: the
// path value (tag 0x35 over its elements' objects), nodes(p) and
// relationships(p) (JSON lists of kind-marked objects) and length(p). A
// row without path rows (a path an OPTIONAL MATCH did not bind) gives
// NULL.
std::string path_value_from_table_sql(std::uint64_t index, std::string_view row_key);
// The path value with each element's object made from its id by
// `node_of_id` or `edge_of_id`.
using EntityOfId = std::function<std::string(std::string_view id)>;
std::string path_value_from_table_sql(std::uint64_t index, std::string_view row_key, const EntityOfId& node_of_id,
                                      const EntityOfId& edge_of_id);
std::string path_nodes_from_table_sql(std::uint64_t index, std::string_view row_key);
std::string path_rels_from_table_sql(std::uint64_t index, std::string_view row_key);
std::string path_length_from_table_sql(std::uint64_t index, std::string_view row_key);

// nodes(p) (relationships(p)) of the row whose key is `row_key` as a
// JSON-backed list of the JSON texts `element_of_id` makes of each
// element's id, in path order; NULL for a row without path rows.
std::string path_elements_json_sql(std::uint64_t index, std::string_view row_key, bool nodes,
                                   const EntityOfId& element_of_id);

// The path's node (or relationship) rows of the row whose key is
// `row_key`, joined under `alias`: the join, each element as a reference to
// its entity, and its position.
struct PathElementRows {
  std::string join;
  std::string element;
  std::string position;
};
PathElementRows path_element_rows_sql(std::uint64_t index, std::string_view row_key, bool nodes,
                                      std::string_view alias);

// The list of `item` (the JSON text of each element of `rows`, read from
// rows.element) over the elements that pass `condition` (a stored boolean;
// empty: every element), in path order, as a JSON-backed list; NULL for a
// row without path rows (`index`, `row_key` as for `rows`).
std::string path_element_list_sql(std::uint64_t index, std::string_view row_key, const PathElementRows& rows,
                                  std::string_view item, std::string_view condition);

// The relationships on an edge path text ("|3|7|"), in path order, as a
// JSON list of kind-marked objects; NULL for a NULL path.
std::string edge_path_relationships_sql(std::string_view epath);

}  // namespace zarn::staged
