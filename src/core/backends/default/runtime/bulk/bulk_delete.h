#pragma once
// DETACH DELETE shortcuts. `MATCH (n:A:B) DETACH DELETE n` collects the
// nodes of the label groups holding every label through the label-group
// index and runs the set-based DETACH DELETE script; when it dooms at least
// 1024 nodes and three quarters of the graph (and no vector or full-text
// index must be told), the graph is rewritten from its survivors instead,
// which keep their ids. `MATCH (n[:L]) WHERE n.key IN [literals] DETACH
// DELETE n` collects its nodes through the property indexes.
//
// The plans embed what the catalog holds when they are made (label groups,
// key ids, the doomed label classes), so they are made at their statement's
// turn and never kept. A statement that provably deletes nothing (an unknown
// label or key, no group, an empty list) gets a plan without steps.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// Schema version 5 or later and exactly MATCH without WHERE of one labelled
// node atom (no properties), then DETACH DELETE of its variable; none
// otherwise. Catalog reads and the index catalog inspection may throw
// EngineError.
std::optional<engine::StatementPlan> try_label_wide_detach_delete(const backend::Store& db,
                                                                  const std::vector<ql::Clause>& clauses);

// As above with at most one label and a WHERE `n.key IN <list of literals>`.
std::optional<engine::StatementPlan> try_value_keyed_detach_delete(const backend::Store& db,
                                                                   const std::vector<ql::Clause>& clauses);

// Whether `doomed` of `total` nodes are deleted by rewriting the graph: at
// least 1024 and at least three quarters (the product saturating).
bool label_delete_rewrites(std::int64_t doomed, std::int64_t total);

// The node-side graph-shape deltas of a label-wide delete over
// __zarn_detach_delete_nodes: labels whose every node goes lose their whole
// counters, the others the counts of the deleted nodes. Empty lists add
// nothing.
std::string label_delete_shape_deltas_sql(const std::vector<std::int64_t>& whole_labels,
                                          const std::vector<std::int64_t>& partial_labels);

}  // namespace zarn::runtime::bulk
