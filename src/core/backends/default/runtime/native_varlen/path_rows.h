#pragma once
// The rows of the path-values mode, written after the walk: the paths cut to
// the RETURN's LIMIT first when their order can be decided here (no SKIP,
// order keys on endpoint values, lengths and counts only), then each path's
// items and hidden order values. Paths are rendered in the pattern's written
// order.

#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "core/backends/default/runtime/native_varlen/varlen_walk.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zarn::runtime::native_varlen {

void write_path_rows(sqlite3* db, sqlite3_stmt* insert, const NativeVarlenJob& job, const PathValuesMode& mode,
                     std::vector<WalkedPath> paths);

}  // namespace zarn::runtime::native_varlen
