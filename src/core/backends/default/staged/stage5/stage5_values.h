#pragma once
// Value SQL of the projection over a binds table: full node and
// relationship values from ids, entities as JSON-backed values, the values
// behind runtime references, and property key ids.

#include <string>
#include <string_view>

#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

// The node (tag 0x33) or relationship (tag 0x34) value of an id; NULL for a
// NULL id or, for a relationship, an id without a relationship.
std::string node_value_sql(std::string_view id);
std::string edge_value_sql(std::string_view id);

// The full node or relationship value behind a node or relationship
// reference (tags 0x80, 0x81); any other value is returned unchanged. An
// operand that is not a plain term is evaluated once, in a one-row derived
// table, so it must not hold an aggregate call.
std::string runtime_ref_value_sql(std::string_view operand);

// The type name of a relationship id: of the graph's relationship, else of
// one the statement deleted when `deleted_edge_types` names the table that
// keeps their types (may be null: none deleted).
std::string edge_type_sql(std::string_view id, const std::string* deleted_edge_types);

// The id of a property key: the block dictionary's literal when it has one,
// else a look-up by name (NULL for a key never stored).
std::string key_id_sql(const BlockIds* block_ids, std::string_view key);

}  // namespace zarn::staged
