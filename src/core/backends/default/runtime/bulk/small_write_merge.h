#pragma once
// Statements made only of node MERGEs on one labelled constant key (each
// followed by constant SETs of its node) and relationship MERGEs between
// nodes merged before, as one callback step:
//   MERGE (a:L {k: 1}) SET a.v = 2 MERGE (b:L {k: 2}) MERGE (a)-[:T]->(b)
// Each node item finds its nodes (or creates one) and applies its SETs to
// all of them; a relationship item links every source to every target not
// yet linked by a relationship of the type.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/runtime/property_lookups.h"
#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

struct MergeNodeItem {
  std::string variable;
  NodeLookup merge;  // lookup, creation labels and key, SET writes
};
struct MergeEdgeItem {
  std::string source;
  std::string target;
  std::int64_t type_id = 0;
};
using SmallWriteItem = std::variant<MergeNodeItem, MergeEdgeItem>;

// The step running the items in order. A relationship item naming a
// variable no earlier item bound is skipped.
engine::OpCallback small_write_merge_op(std::vector<SmallWriteItem> items);

// Schema version 5 or later and a statement of that form (no null key, no
// variable merged twice, no undirected relationship): BEGIN IMMEDIATE, the
// step, COMMIT; none otherwise. The labels, keys and relationship types are
// added to the dictionaries while planning (EngineError on failure).
std::optional<engine::StatementPlan> try_small_write_merge(const backend::Store& db,
                                                           const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
