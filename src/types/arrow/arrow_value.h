#pragma once
// One element of a bound Arrow array as an SQLite value, converted when SQL
// reads it: scalars as they are (booleans as the codec's one-byte blobs,
// UInt64 beyond the signed range as a double), lists as typed list blobs,
// structs and maps as the runtime's map blobs (JSON objects, keys ascending).
// Types without a mapping bind, but reading a non-null element fails.

#include <cstdint>

#include "types/arrow/arrow_array.h"
#include "types/stored_cell.h"

namespace zarn::types::arrow {

// REQUIRES: a validated array, i < array.length. Throws EngineError
// (Message) with the conversion's failure.
StoredCell arrow_value_to_sql(const ArrowArrayData& array, std::uint64_t i);

}  // namespace zarn::types::arrow
