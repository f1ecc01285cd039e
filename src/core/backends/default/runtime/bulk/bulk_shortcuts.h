#pragma once
// The write shortcuts that need no row source: label-wide and value-keyed
// DETACH DELETE, property clear, and the literal single writes. Each plan
// embeds what the catalog holds when it is made, so it is made at its
// statement's turn and never kept.

#include <optional>
#include <vector>

#include "core/backends/default/store.h"
#include "core/engine/op.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::bulk {

// Tries, in order, the label-wide DETACH DELETE, the value-keyed DETACH
// DELETE, the property clear and the literal single writes; the first plan
// wins. None when all decline (the statement takes the ordinary route). A
// plan without steps means the statement provably changes nothing. Throws
// EngineError for catalog or dictionary failures.
std::optional<engine::StatementPlan> try_bulk_delete_or_literal_write(const backend::Store& db,
                                                                      const std::vector<ql::Clause>& clauses);

}  // namespace zarn::runtime::bulk
