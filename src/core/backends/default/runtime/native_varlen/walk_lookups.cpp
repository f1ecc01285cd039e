/*
 * Answers the walk's two questions, which relationships leave a node and whether a node may end a
 * path, from caches filled on demand. Each lookup prepares its one-node statement at first use and
 * rebinds it for later nodes. Once a cache holds kNodeReadBudget nodes, the next request that
 * consults it loads everything in one query and later answers come from memory.
 */
#include "core/backends/default/runtime/native_varlen/walk_lookups.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace zarn::runtime::native_varlen {
namespace walk_lookups_detail {

// The relationships around ?1: the left-hand node's second half skips
// self-loops, which the first half already gives.
std::string around_one_node_sql(const NativeVarlenPattern& pattern) {
  switch (pattern.direction) {
    case ql::Direction::RightD: return native_relationships_sql(pattern, "e.from_node = ?1");
    case ql::Direction::LeftD: return native_relationships_sql(pattern, "e.to_node = ?1");
    default:
      // Both halves use ?1, so a single bind serves the whole statement.
      return native_relationships_sql(pattern, "e.from_node = ?1") + "\nUNION ALL\n" +
             native_relationships_sql(pattern, "e.to_node = ?1 AND e.from_node <> ?1");
  }
}

// Steps `stmt` bound to `node`, calling row(stmt) for every row.
template <class Row>
void for_each_row_of(sqlite3* db, sqlite3_stmt* stmt, std::int64_t node, Row row) {
  // SQLite refuses to bind a statement that has been stepped and not reset, so the reset comes
  // first.
  sqlite3_reset(stmt);
  sqlite3_bind_int64(stmt, 1, node);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) throw sqlite::error(db, rc);
    row(stmt);
  }
}

}  // namespace walk_lookups_detail

AdjacencyLookup::AdjacencyLookup(sqlite3* db, const NativeVarlenPattern& pattern, std::size_t starts)
    : db_(db), pattern_(pattern) {
  // 4096 starts load everything here; 4095 begin with single reads.
  if (starts >= kNodeReadBudget) {
    adjacency_ = native_adjacency(db_, pattern_);
    whole_ = true;
  }
}

const AdjacencyList& AdjacencyLookup::around(std::int64_t node) {
  using namespace walk_lookups_detail;
  if (!whole_ && adjacency_.size() >= kNodeReadBudget) {
    // Replaces the map, which ends references handed out by earlier calls.
    adjacency_ = native_adjacency(db_, pattern_);
    whole_ = true;
  }
  if (whole_) {
    // A node missing from the full map has no relationships to follow. The list is static so that
    // the returned reference stays valid.
    static const AdjacencyList kNone;
    const auto found = adjacency_.find(node);
    return found == adjacency_.end() ? kNone : found->second;
  }
  const auto [slot, added] = adjacency_.try_emplace(node);
  // An empty list is cached too, so a node without relationships is queried once.
  if (!added) return slot->second;
  if (!read_one_) read_one_ = sqlite::prepare(db_, around_one_node_sql(pattern_));
  AdjacencyList& list = slot->second;
  for_each_row_of(db_, read_one_.get(), node, [&](sqlite3_stmt* stmt) {
    const std::int64_t from = sqlite3_column_int64(stmt, 1);
    const std::int64_t to = sqlite3_column_int64(stmt, 2);
    // The neighbour is the end that is not node; for a self-loop it is node itself.
    list.emplace_back(sqlite3_column_int64(stmt, 0), from == node ? to : from);
  });
  std::sort(list.begin(), list.end());
  return list;
}

TargetLookup::TargetLookup(sqlite3* db, const NativeVarlenPattern& pattern)
    : db_(db), pattern_(pattern), filtered_(!pattern.target_labels.empty() || !pattern.target_properties.empty()) {}

bool TargetLookup::admits(std::int64_t node) {
  using namespace walk_lookups_detail;
  if (!filtered_) return true;
  if (!all_ && known_.size() >= kNodeReadBudget) {
    all_ = native_target_filter(db_, pattern_.target_labels, pattern_.target_properties);
    // The full set now answers for all nodes, so the single results can go.
    known_.clear();
  }
  if (all_) return all_->contains(node);
  // Starts as not admitted; a returned row turns it to true, and further rows change nothing.
  const auto known = known_.try_emplace(node, false);
  bool& admitted = known.first->second;
  if (!known.second) return admitted;
  if (!read_one_)
    read_one_ = sqlite::prepare(db_, native_targets_sql(pattern_.target_labels, pattern_.target_properties, "n.id = ?1"));
  for_each_row_of(db_, read_one_.get(), node, [&admitted](sqlite3_stmt*) { admitted = true; });
  return admitted;
}

}  // namespace zarn::runtime::native_varlen
