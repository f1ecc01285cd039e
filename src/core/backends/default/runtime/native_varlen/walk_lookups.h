#pragma once
// What the walk reads as it goes: the relationships around a node and
// whether a node may end a path. While the walk stays near its start nodes
// each is read for one node at a time through the indexes, once per node;
// past a budget of such reads (a walk spreading over much of the graph) the
// rest is read in one scan, as a walk from every node reads it from the start.
// Either way a node's relationships come in relationship id order.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "core/backends/default/runtime/native_varlen/walk_inputs.h"

struct sqlite3;

namespace zarn::runtime::native_varlen {

// Reads of one node before the walk reads everything at once.
inline constexpr std::size_t kNodeReadBudget = 4096;

class AdjacencyLookup {
 public:
  // Reads the whole adjacency at once when the walk starts from `starts`
  // nodes past the budget.
  AdjacencyLookup(sqlite3* db, const NativeVarlenPattern& pattern, std::size_t starts);
  // The relationships the walk may follow from `node`; the reference holds
  // until the next call.
  const AdjacencyList& around(std::int64_t node);

 private:
  sqlite3* db_;
  const NativeVarlenPattern& pattern_;
  AdjacencyMap adjacency_;
  bool whole_ = false;
  sqlite::StmtHandle read_one_;
};

class TargetLookup {
 public:
  TargetLookup(sqlite3* db, const NativeVarlenPattern& pattern);
  bool admits(std::int64_t node);

 private:
  sqlite3* db_;
  const NativeVarlenPattern& pattern_;
  bool filtered_ = false;
  std::optional<std::unordered_set<std::int64_t>> all_;
  std::unordered_map<std::int64_t, bool> known_;
  sqlite::StmtHandle read_one_;
};

}  // namespace zarn::runtime::native_varlen
