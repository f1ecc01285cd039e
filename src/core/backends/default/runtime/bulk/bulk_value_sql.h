#pragma once
// SQL text of bulk values read from the source row `b`, and the value
// comparisons the bulk lookups share. Values are written in the stored form
// the ordinary writer produces (the same canonicalisation and refusals), so
// the route a statement takes never changes what is stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/runtime/bulk/bulk_shapes.h"

namespace zarn::runtime::bulk {

// "b".<quoted column>.
std::string row_column_sql(const std::string& column);

// The value for the current row b in its stored form: a constant as a
// literal, a column, a `+` chain; a keep-existing item reads its column.
std::string bulk_value_sql(const BulkValue& value);

// A value as the ordinary writer stores it (JSON-backed values and generic
// lists canonicalised, unstorable values refused with a TypeError).
std::string canonical_value_sql(std::string_view value_sql);

// "number" for integers and reals, else typeof(): values of one class with
// equal SQL values are one key.
std::string value_class_sql(std::string_view value_sql);

// Typed equality of a joined property row `alias` (its column value) with a
// value: both text, both numbers, or both blobs (lists equal as Cypher
// compares them).
std::string joined_value_eq_sql(std::string_view value, std::string_view alias);

// The node's stored value of the key; "NULL" without a key id.
std::string node_prop_sql(std::string_view node_id_sql, std::optional<std::int64_t> key_id);

}  // namespace zarn::runtime::bulk
