#pragma once
// Runtime switches: the refusal of writing statements on a schema older than
// the current one, the small-write fast-path switch and the read fast-path
// switch.

#include <string_view>

#include "core/backends/default/store.h"

namespace zarn::runtime {

// Throws EngineError InvalidQuery "Zarn database schema version {stored} is
// read-only in this runtime; run MIGRATE DATABASE to upgrade to schema
// version 9 before executing {label}" unless the stored version is current.
// Labels: "ANALYZE", "VACUUM DATABASE", "CREATE INDEX", "write query", ...
void ensure_schema_writable(const backend::Store& db, std::string_view label);

// ZARN_SMALL_WRITE_FAST_PATH, read on every call: off when its value,
// trimmed and in lower case, is "0", "false", "off" or "no"; on otherwise
// (unset, empty, not UTF-8 or any other value).
bool small_write_fast_path_enabled();

// ZARN_READ_FAST_PATH, read once per statement under the same rule: off
// sends read-only queries through the staged script (Stages 3-5) instead of
// the read fast path, the cartesian read, the native walk and the filtered
// vector search. Both routes
// give the same rows; the switch lets tests and the query checker compare them.
bool read_fast_path_enabled();

// The switches' rule for one value (none: unset).
bool small_write_switch_value_enabled(const char* value) noexcept;

}  // namespace zarn::runtime
