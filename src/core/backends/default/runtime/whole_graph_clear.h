#pragma once
// `MATCH (n) DETACH DELETE n`: the whole graph emptied by plain DELETEs of
// the graph and graph-shape tables instead of a delete per matched row.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// The plan when the clauses are exactly a MATCH of one unlabelled node
// variable without properties, WHERE or path variable, followed by a DETACH
// DELETE of that variable; nothing otherwise. Throws EngineError (Message)
// "failed to inspect fulltext catalog: ..." / "failed to inspect vector
// catalog: ..." when the index catalogs cannot be read.
std::optional<std::vector<engine::Op>> plan_whole_graph_clear(const backend::Store& db,
                                                              const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime
