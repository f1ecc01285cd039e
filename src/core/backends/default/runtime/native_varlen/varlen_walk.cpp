/*
 * Finds the paths that match a variable-length pattern and leaves the job's result in a temporary
 * SQLite table. The job's mode decides the table's shape and the visitor that fills it; the walk
 * itself is the same for all modes. The walk keeps a first-in, first-out queue of partial paths,
 * asks one lookup for the relationships around a path's last node and another whether a reached
 * node may end a path, and hands each match to the visitor. A table has to be created before its
 * INSERT is prepared, and both come before the walk, because some visitors insert while it runs.
 */
#include "core/backends/default/runtime/native_varlen/varlen_walk.h"

#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <map>

#include <fmt/format.h>

#include "base/sqlite_handle.h"
#include "core/backends/default/runtime/native_varlen/endpoint_reader.h"
#include "core/backends/default/runtime/native_varlen/path_rows.h"
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"
#include "core/backends/default/runtime/native_varlen/walk_inputs.h"
#include "core/backends/default/runtime/native_varlen/walk_lookups.h"
#include "types/overload.h"

namespace zarn::runtime::native_varlen {
namespace varlen_walk_detail {

// A path that may still be extended: current is its last node. start is kept apart because
// path.nodes stays empty unless nodes are tracked.
struct QueueEntry {
  std::int64_t start = 0;
  std::int64_t current = 0;
  WalkedPath path;
};

// Two columns and one hidden give "c0, c1, h0". The same text defines the table's columns and
// names the INSERT's targets, so the two cannot drift apart.
std::string row_table_columns(std::size_t columns, std::size_t hidden) {
  std::string list;
  for (std::size_t i = 0; i < columns; ++i) list += fmt::format("{}c{}", list.empty() ? "" : ", ", i);
  for (std::size_t i = 0; i < hidden; ++i) list += fmt::format("{}h{}", list.empty() ? "" : ", ", i);
  return list;
}

// One more than the highest index among the keys that are not projected, so hidden keys 0 and 2
// give 3 and h0 to h2 all exist. Projected keys are skipped, because their index does not refer to
// an h column; with no other keys the result is 0.
std::size_t hidden_count(const std::vector<NativeOrderKey>& keys) {
  std::size_t count = 0;
  for (const NativeOrderKey& key : keys)
    if (key.kind != NativeOrderKey::Kind::Projected) count = std::max(count, key.index + 1);
  return count;
}

// Returns the INSERT for the fresh table. It leaves row_id out, so SQLite numbers the rows upwards
// as they are inserted and the insertion order can be read back.
sqlite::StmtHandle recreate_row_table(sqlite3* db, const char* table, std::size_t columns, std::size_t hidden) {
  const std::string list = row_table_columns(columns, hidden);
  sqlite::exec_batch(db, fmt::format("DROP TABLE IF EXISTS temp.{0};\n"
                                     "                 CREATE TEMP TABLE {0}(\n"
                                     "                     row_id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                     "                     {1}\n"
                                     "                 );",
                                     table, list)
                             .c_str());
  // Parameters count from 1 and run through the c columns before the h columns; a bound row must
  // hold its cells in that order.
  std::string params;
  for (std::size_t i = 1; i <= columns + hidden; ++i) params += fmt::format("{}?{}", i == 1 ? "" : ", ", i);
  return sqlite::prepare(db, fmt::format("INSERT INTO temp.{}({}) VALUES ({})", table, list, params));
}

// With copies the table holds (value, copies) and no row_id; without, it holds one numbered row
// per value. The caller must bind two cells or one to match.
sqlite::StmtHandle recreate_value_table(sqlite3* db, bool copies) {
  const char* columns = copies ? "value,\n                         copies INTEGER NOT NULL"
                               : "row_id INTEGER PRIMARY KEY AUTOINCREMENT,\n                         value";
  sqlite::exec_batch(db, fmt::format("DROP TABLE IF EXISTS temp.{0};\n"
                                     "                     CREATE TEMP TABLE {0}(\n"
                                     "                         {1}\n"
                                     "                     );",
                                     kPathEndpointTable, columns)
                             .c_str());
  const char* insert = copies ? "INSERT INTO temp.{}(value, copies) VALUES (?1, ?2)"
                              : "INSERT INTO temp.{}(value) VALUES (?1)";
  // The text is picked at run time, so fmt cannot check it while compiling and needs the runtime
  // wrapper.
  return sqlite::prepare(db, fmt::format(fmt::runtime(insert), kPathEndpointTable));
}

// Copies of each value (by storage class and bytes), in a fixed order.
class ValueCounts {
 public:
  // The first cell seen for a key is the one written later; a count of 0 marks an entry the map
  // has just made. The key is computed before the cell is moved from.
  void add(types::StoredCell value) {
    auto& entry = counts_[canonical(value)];
    if (entry.second == 0) entry.first = std::move(value);
    ++entry.second;
  }
  // Rows follow the map's key order, which compares integers as text, so 10 comes before 9. An
  // empty map writes nothing.
  void write(sqlite3* db, sqlite3_stmt* insert) const {
    for (const auto& [key, entry] : counts_) insert_row(db, insert, {entry.first, types::StoredCell{entry.second}});
  }

 private:
  // The leading byte is the variant index. It keeps the integer 1, the double 1.0 (also printed as
  // "1") and the text "1" apart; a null's key is that byte alone.
  static std::string canonical(const types::StoredCell& value) {
    std::string key(1, static_cast<char>(value.index()));
    std::visit(types::Overload{
                   [](std::monostate) {},
                   [&](std::int64_t v) { key += std::to_string(v); },
                   [&](double v) { key += fmt::format("{}", v); },
                   [&](const types::CellText& v) { key += v.bytes; },
                   [&](const types::CellBlob& v) { key += v.bytes; },
               },
               value);
    return key;
  }
  std::map<std::string, std::pair<types::StoredCell, std::int64_t>> counts_;
};

}  // namespace varlen_walk_detail

// Taking entries from the front finishes all paths of one length before longer ones. The visitor
// gets a reference that holds only during its call, so it must copy a path it wants to keep.
void walk_native_paths(sqlite3* db, const NativeVarlenPattern& pattern, bool track_nodes, const PathVisitor& visit) {
  using varlen_walk_detail::QueueEntry;
  const std::vector<std::int64_t> starts = native_start_nodes(db, pattern);
  if (starts.empty()) return;
  TargetLookup targets(db, pattern);
  std::deque<QueueEntry> queue;
  for (const std::int64_t start : starts) {
    QueueEntry entry{start, start, {}};
    if (track_nodes) entry.path.nodes.push_back(start);
    // The start alone is a path of length 0, but it still has to pass the target filter.
    if (pattern.min_hops == 0 && targets.admits(start)) visit(start, start, entry.path);
    // Queued even when the target filter turns it down, since that filter applies to where a path
    // ends and not to the nodes it passes.
    queue.push_back(std::move(entry));
  }
  // Leaves before the adjacency lookup is built, as its constructor may already read all
  // relationships.
  if (pattern.max_hops == 0) return;
  AdjacencyLookup adjacency(db, pattern, starts.size());
  while (!queue.empty()) {
    QueueEntry entry = std::move(queue.front());
    queue.pop_front();
    const std::uint64_t depth = entry.path.relationships.size();
    if (depth >= pattern.max_hops) continue;
    for (const auto& [relationship, neighbour] : adjacency.around(entry.current)) {
      const auto& used = entry.path.relationships;
      // Skipping relationships already on this path is what ends a walk round a cycle when
      // max_hops is large: a triangle followed one way stops after three hops, back at its start.
      if (std::find(used.begin(), used.end(), relationship) != used.end()) continue;
      // Copies the path so far, because the other relationships around this node extend the same
      // prefix.
      QueueEntry next{entry.start, neighbour, entry.path};
      next.path.relationships.push_back(relationship);
      if (track_nodes) next.path.nodes.push_back(neighbour);
      // With min_hops 2 and max_hops 3, a path of one hop is only queued, one of two hops is
      // visited and queued, and one of three hops is only visited. The visit has to come before
      // the move into the queue, which empties next.path.
      if (depth + 1 >= pattern.min_hops && targets.admits(neighbour)) visit(entry.start, neighbour, next.path);
      if (depth + 1 < pattern.max_hops) queue.push_back(std::move(next));
    }
  }
}

void run_native_varlen(const NativeVarlenJob& job, sqlite3* db) {
  using namespace varlen_walk_detail;
  std::visit(
      types::Overload{
          [&](const CountMode&) {
            sqlite::exec_batch(db, fmt::format("DROP TABLE IF EXISTS temp.{0};\n"
                                               "                 CREATE TEMP TABLE {0}(total INTEGER NOT NULL);",
                                               kPathCountTable)
                                       .c_str());
            auto insert = sqlite::prepare(db, fmt::format("INSERT INTO temp.{}(total) VALUES (?1)", kPathCountTable));
            // Counted in memory and inserted once, so a walk without paths still leaves a single
            // row holding 0.
            std::int64_t total = 0;
            walk_native_paths(db, job.pattern, false, [&](std::int64_t, std::int64_t, const WalkedPath&) { ++total; });
            insert_row(db, insert.get(), {types::StoredCell{total}});
          },
          [&](const LengthMode& mode) {
            auto insert = recreate_value_table(db, mode.copies);
            std::map<std::int64_t, std::int64_t> lengths;
            walk_native_paths(db, job.pattern, false, [&](std::int64_t, std::int64_t, const WalkedPath& path) {
              // The length is the number of relationships. Paths of length 1, 1 and 2 become the
              // rows (1, 2) and (2, 1) with copies, or three single rows without.
              const auto length = static_cast<std::int64_t>(path.relationships.size());
              if (mode.copies) ++lengths[length];
              else insert_row(db, insert.get(), {types::StoredCell{length}});
            });
            // Ascending by length. Without copies the map stayed empty and this loop adds nothing
            // to the rows already inserted.
            for (const auto& [length, copies] : lengths)
              insert_row(db, insert.get(), {types::StoredCell{length}, types::StoredCell{copies}});
          },
          [&](const EndpointMode& mode) {
            auto insert = recreate_value_table(db, mode.copies);
            EndpointReader reader(db);
            ValueCounts counts;
            walk_native_paths(db, job.pattern, false, [&](std::int64_t start, std::int64_t reached, const WalkedPath&) {
              types::StoredCell value = reader.value(mode.projection, mode.value_from_reached_node ? reached : start);
              if (mode.copies) counts.add(std::move(value));
              else insert_row(db, insert.get(), {std::move(value)});
            });
            // Writes only in copies mode; otherwise the visitor inserted its rows directly and
            // counts is empty.
            counts.write(db, insert.get());
          },
          [&](const ProjectedRowsMode& mode) {
            const std::size_t hidden = hidden_count(mode.order);
            auto insert = recreate_row_table(db, kProjectedRowsTable, mode.projections.size(), hidden);
            EndpointReader reader(db);
            walk_native_paths(db, job.pattern, false, [&](std::int64_t, std::int64_t reached, const WalkedPath&) {
              // Projections first, then hidden order keys, to line up with the c and h columns of
              // the INSERT. All of them are read from the reached node.
              std::vector<types::StoredCell> row;
              for (const EndpointProjection& projection : mode.projections)
                row.push_back(reader.value(projection, reached));
              for (std::size_t h = 0; h < hidden; ++h)
                row.push_back(reader.value(hidden_order_key_at(mode.order, h).endpoint, reached));
              insert_row(db, insert.get(), row);
            });
          },
          [&](const PathValuesMode& mode) {
            auto insert = recreate_row_table(db, kPathValuesTable, mode.items.size(), hidden_count(mode.order));
            // The whole result is held in memory before any row is written, so its size grows with
            // the number and length of the paths. Nodes are tracked here because the path values
            // need them.
            std::vector<WalkedPath> paths;
            walk_native_paths(db, job.pattern, true,
                              [&](std::int64_t, std::int64_t, const WalkedPath& path) { paths.push_back(path); });
            write_path_rows(db, insert.get(), job, mode, std::move(paths));
          },
      },
      job.mode);
}

}  // namespace zarn::runtime::native_varlen
