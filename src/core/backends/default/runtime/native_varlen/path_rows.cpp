/*
 * Turns walked paths into stored rows: one cell for each RETURN item, followed by the hidden sort
 * values. When possible the paths are first sorted and cut to the limit, so that JSON is rendered
 * only for paths that are kept. One writer serves both steps, which lets property values read for
 * sorting be reused when the rows are written.
 */
#include "core/backends/default/runtime/native_varlen/path_rows.h"

#include <algorithm>
#include <numeric>
#include <string>

#include <fmt/format.h>

#include "core/backends/default/runtime/expression_recognisers.h"
#include "core/backends/default/runtime/native_varlen/endpoint_reader.h"
#include "core/backends/default/runtime/native_varlen/walk_entity_json.h"
#include "core/backends/default/runtime/native_varlen/walk_inputs.h"
#include "types/cypher_sort_key.h"
#include "types/runtime_values.h"

namespace zarn::runtime::native_varlen {
namespace path_rows_detail {

class PathRowWriter {
 public:
  PathRowWriter(sqlite3* db, const PathValuesMode& mode) : mode_(mode), reader_(db), json_(db) {}

  // First and last refer to the order of the walk, so callers must pass the path as walked, not
  // the reversed copy. The path needs at least one node.
  types::StoredCell endpoint(const EndpointProjection& projection, bool last, const WalkedPath& path) {
    return reader_.value(projection, last ? path.nodes.back() : path.nodes.front());
  }

  // The value an order key compares, when it is not a path or list column.
  std::optional<types::StoredCell> order_value(const NativeOrderKey& key, const WalkedPath& path) {
    // Length counts relationships: a path of three nodes has length 2, and a single node has
    // length 0.
    const auto length = types::StoredCell{static_cast<std::int64_t>(path.relationships.size())};
    switch (key.kind) {
      case NativeOrderKey::Kind::HiddenLength:
      case NativeOrderKey::Kind::HiddenCount: return length;
      case NativeOrderKey::Kind::HiddenEndpoint: return endpoint(key.endpoint, key.reads_last_node, path);
      case NativeOrderKey::Kind::Projected: break;
    }
    // The index of a projected key is a position among the RETURN items. Path and list columns
    // give none, which tells the caller to leave the sort to the final SELECT.
    const PathValueItem& item = mode_.items[key.index];
    if (item.kind == PathItemKind::PathLength || item.kind == PathItemKind::RelationshipCount) return length;
    if (item.kind == PathItemKind::EndpointValue) return endpoint(item.endpoint, item.reads_last_node, path);
    return std::nullopt;
  }

  std::vector<types::StoredCell> row(const WalkedPath& walked, bool anchor_is_right) {
    // A walk begins at its anchor. If that is the right end of the pattern, nodes 7, 5, 3 are
    // written as 3, 5, 7 to read left to right. Endpoint items still use the unreversed path.
    WalkedPath written = walked;
    if (anchor_is_right) {
      std::reverse(written.nodes.begin(), written.nodes.end());
      std::reverse(written.relationships.begin(), written.relationships.end());
    }
    std::vector<types::StoredCell> values;
    for (const PathValueItem& item : mode_.items) values.push_back(item_value(item, walked, written));
    // The hidden cells run from 0 to the highest index in use, whatever order the keys come in.
    // Indexes 1 and 0 append h0 and then h1; a gap in the numbering makes the lookup throw.
    std::size_t hidden = 0;
    for (const NativeOrderKey& key : mode_.order)
      if (key.kind != NativeOrderKey::Kind::Projected) hidden = std::max(hidden, key.index + 1);
    // The result is dereferenced unchecked because order_value gives a value for every hidden
    // kind; only projected keys can yield none.
    for (std::size_t h = 0; h < hidden; ++h)
      values.push_back(*order_value(hidden_order_key_at(mode_.order, h), walked));
    return values;
  }

 private:
  types::StoredCell item_value(const PathValueItem& item, const WalkedPath& walked, const WalkedPath& written) {
    const auto length = static_cast<std::int64_t>(written.relationships.size());
    switch (item.kind) {
      case PathItemKind::Path: return path_value(written);
      case PathItemKind::PathNodes: return entity_list(written.nodes, false);
      case PathItemKind::PathRelationships:
      case PathItemKind::RelationshipList: return entity_list(written.relationships, true);
      case PathItemKind::PathLength:
      case PathItemKind::RelationshipCount: return length;
      case PathItemKind::EndpointValue: break;
    }
    return endpoint(item.endpoint, item.reads_last_node, walked);
  }

  types::StoredCell path_value(const WalkedPath& path) {
    // The loop below reads node i + 1 after relationship i, so there must be exactly one node more
    // than relationships. Nodes 3 and 5 joined by relationship 9 render as node 3, relationship 9,
    // node 5.
    if (path.nodes.size() != path.relationships.size() + 1) {
      throw native_varlen_failure(fmt::format("native varlen path has {} nodes and {} relationships",
                                              path.nodes.size(), path.relationships.size()));
    }
    std::string json = "[" + json_.node(path.nodes[0], false);
    for (std::size_t i = 0; i < path.relationships.size(); ++i) {
      json += "," + json_.relationship(path.relationships[i], false);
      json += "," + json_.node(path.nodes[i + 1], false);
    }
    return tagged_json_blob(types::kPathTag, json + "]");
  }

  // No ids give "[]", as for the relationships of a path with length 0.
  types::StoredCell entity_list(const std::vector<std::int64_t>& ids, bool relationships) {
    std::string json = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (i > 0) json += ",";
      json += relationships ? json_.relationship(ids[i], true) : json_.node(ids[i], true);
    }
    return tagged_json_blob(types::kJsonValueTag, json + "]");
  }

  const PathValuesMode& mode_;
  EndpointReader reader_;
  WalkEntityJson json_;
};

std::string sort_key_bytes(const types::StoredCell& value) {
  auto key = types::cypher_sort_key(types::stored_cell_as_ref(value));
  if (!key) throw native_varlen_failure(types::message(key.error()));
  return std::move(*key);
}

// The paths in ORDER BY order (stable), cut to the limit; nothing changes
// when the order or the cut is left to the final SELECT.
void keep_top_paths(PathRowWriter& writer, const NativeVarlenJob& job, const PathValuesMode& mode,
                    std::vector<WalkedPath>& paths) {
  // A skip that is not a constant 0 rules out the early cut. SKIP 2 LIMIT 3 needs five paths, and
  // keeping three would leave one after the skip.
  if (job.skip && const_nonneg_int(*job.skip) != std::optional<std::int64_t>(0)) return;
  const auto limit = job.limit ? const_nonneg_int(*job.limit) : std::nullopt;
  if (!limit) return;
  std::vector<std::vector<std::string>> keys(paths.size());
  for (std::size_t p = 0; p < paths.size(); ++p) {
    for (const NativeOrderKey& key : mode.order) {
      const auto value = writer.order_value(key, paths[p]);
      // A single key that cannot be computed here abandons the cut with all paths still in place.
      if (!value) return;
      keys[p].push_back(sort_key_bytes(*value));
    }
  }
  std::vector<std::size_t> order(paths.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Indexes are sorted instead of paths, and equal keys keep walk order. Without sort keys the
  // comparison is always false, so the cut keeps the first paths walked.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    for (std::size_t k = 0; k < mode.order.size(); ++k) {
      if (keys[a][k] == keys[b][k]) continue;
      return mode.order[k].descending ? keys[b][k] < keys[a][k] : keys[a][k] < keys[b][k];
    }
    return false;
  });
  // The smaller number wins: limit 5 over three paths keeps three, and limit 0 keeps none.
  order.resize(std::min(order.size(), static_cast<std::size_t>(*limit)));
  std::vector<WalkedPath> kept;
  kept.reserve(order.size());
  // Each index occurs once, so no path is moved from twice.
  for (const std::size_t p : order) kept.push_back(std::move(paths[p]));
  paths = std::move(kept);
}

}  // namespace path_rows_detail

void write_path_rows(sqlite3* db, sqlite3_stmt* insert, const NativeVarlenJob& job, const PathValuesMode& mode,
                     std::vector<WalkedPath> paths) {
  path_rows_detail::PathRowWriter writer(db, mode);
  // The cut must come before the loop, as rows are inserted in the order it leaves.
  path_rows_detail::keep_top_paths(writer, job, mode, paths);
  for (const WalkedPath& path : paths) insert_row(db, insert, writer.row(path, job.pattern.anchor_is_right));
}

}  // namespace zarn::runtime::native_varlen
