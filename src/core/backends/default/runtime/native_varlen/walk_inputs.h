#pragma once
// What the in-memory walk reads: its start nodes, the admissible end nodes
// and the relationships it may follow, each whole or narrowed by a condition
// (walk_lookups.h reads them a node at a time). Names and values are spliced
// as SQL literals;
// a label, key or type missing from its dictionary matches nothing. SQLite
// failures are thrown as EngineError (Sqlite).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "types/stored_cell.h"

struct sqlite3;

namespace zarn::runtime::native_varlen {

// (relationship id, neighbour node id) in the order the relationships were read.
using AdjacencyList = std::vector<std::pair<std::int64_t, std::int64_t>>;
using AdjacencyMap = std::unordered_map<std::int64_t, AdjacencyList>;

// One EXISTS condition per label on the node alias n, joined by AND; "1"
// without labels. A node qualifies when its label group holds every label.
std::string label_exists_filter_sql(const std::vector<std::string>& labels);

// The start node ids in the order SQLite gives them; empty, without SQL, for
// an empty id or value list.
std::vector<std::int64_t> native_start_nodes(sqlite3* db, const NativeVarlenPattern& pattern);

// The ids of the nodes carrying every label and property and meeting `where`
// (on the node alias n), as a SELECT.
std::string native_targets_sql(const std::vector<std::string>& labels, const PropertyPairs& properties,
                               std::string_view where);

// The nodes carrying every label and property.
std::unordered_set<std::int64_t> native_target_filter(sqlite3* db, const std::vector<std::string>& labels,
                                                      const PropertyPairs& properties);

// The qualifying relationships meeting `where` (on the relationship alias e)
// as (id, from_node, to_node) rows, as a SELECT.
std::string native_relationships_sql(const NativeVarlenPattern& pattern, std::string_view where);

// Every qualifying relationship, listed under the node it is left from: from
// its start node going right, from its end node going left, both ways
// otherwise (a self-loop once); each list in relationship id order.
AdjacencyMap native_adjacency(sqlite3* db, const NativeVarlenPattern& pattern);

// The tag byte followed by the JSON text, unchanged; throws EngineError
// (Sqlite) "native varlen JSON encoding failed: {parser's message}" when the
// text is not JSON.
types::StoredCell tagged_json_blob(std::uint8_t tag, std::string_view json);

}  // namespace zarn::runtime::native_varlen
