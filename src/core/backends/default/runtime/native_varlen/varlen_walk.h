#pragma once
// The walk step of a native variable-length read: a breadth-first walk over
// the relationships it reads as it goes (walk_lookups.h; a relationship at
// most once per path, nodes may repeat), writing what the job's mode needs
// into its temporary table, which is dropped and created again on every run.
// Paths come out by length, then by start node, then by relationship id.
// Failures are thrown as EngineError.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"

struct sqlite3;

namespace zarn::runtime::native_varlen {

void run_native_varlen(const NativeVarlenJob& job, sqlite3* db);

// One path found by the walk, in walk order (the anchored node first).
struct WalkedPath {
  std::vector<std::int64_t> nodes;
  std::vector<std::int64_t> relationships;
};

// Calls emit(start, reached, relationships, nodes) for every path of the
// pattern in walk order; nodes are tracked only when track_nodes is set.
// Reads the start nodes, then the target filter and relationships as it goes.
using PathVisitor = std::function<void(std::int64_t start, std::int64_t reached, const WalkedPath& path)>;
void walk_native_paths(sqlite3* db, const NativeVarlenPattern& pattern, bool track_nodes, const PathVisitor& visit);

}  // namespace zarn::runtime::native_varlen
