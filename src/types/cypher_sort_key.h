#pragma once
// The Cypher sort key: one SQLite cell (a stored property value or a runtime
// value) as a byte string whose byte-wise order is Cypher's order of values:
// maps < nodes < relationships < lists < paths < other kinds < strings <
// booleans < numbers < NaN < null. Body of zarn_cypher_sort_key and the
// comparison of the min and max aggregates.

#include <string>

#include "types/codec_error.h"
#include "types/expected.h"
#include "types/json_value.h"
#include "types/property_value.h"
#include "types/stored_cell.h"

namespace zarn::types {

Expected<std::string, ValueCodecError> cypher_sort_key(const StoredCellRef& cell);

// Appends the key of a property value or of a JSON value.
std::optional<ValueCodecError> append_property_sort_key(std::string& key, const PropertyValue& value);
void append_json_sort_key(std::string& key, const JsonValue& value);

}  // namespace zarn::types
