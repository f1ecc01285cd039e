/*
 * Answers from the syntax alone, without a row, whether a block can produce a path value. The
 * patterns of the block, of its optional matches and of its writes are checked for a path name
 * first; after them the expression trees of UNWIND, WITH and RETURN are walked. The first hit
 * returns true, so false means that all of these places were looked at.
 */
#include "core/engine/ir/path_making_blocks.h"

#include <algorithm>

#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace {

bool names_path(const std::vector<ql::PathPattern>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const ql::PathPattern& p) { return p.var.has_value(); });
}

// The walk yields false when it is stopped, and it is stopped only at a comprehension that binds a
// path, so the negation reads as found.
bool binds_path(const ql::Expression& root) {
  return !ql::walk_expression(root, [](const ql::Expression& e) {
    const auto* comprehension = std::get_if<ql::Box<ql::PatternComprehension>>(&e.node);
    return comprehension != nullptr && (*comprehension)->var_assign ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

bool any_binds_path(const std::vector<ql::Expression>& exprs) {
  return std::any_of(exprs.begin(), exprs.end(), binds_path);
}

}  // namespace

bool block_makes_paths(const StatementBlock& block) {
  if (names_path(block.patterns)) return true;
  for (const OptionalMatchPart& part : block.optional_matches) {
    if (names_path(part.patterns)) return true;
  }
  for (const BlockWrite& write : block.writes) {
    // A write other than CREATE or MERGE falls to the generic lambda and counts as naming no path.
    const bool named = std::visit(types::Overload{
                                      [](const block_write::Create& w) { return names_path(w.patterns); },
                                      [](const block_write::Merge& w) { return w.clause.pattern.var.has_value(); },
                                      [](const auto&) { return false; },
                                  },
                                  write);
    if (named) return true;
  }
  for (const ql::UnwindClause& unwind : block.unwinds) {
    if (binds_path(unwind.expr)) return true;
  }
  return (block.with_clause && any_binds_path(block.with_clause->exprs)) ||
         (block.return_clause && any_binds_path(block.return_clause->exprs));
}

}  // namespace zarn::engine::ir
