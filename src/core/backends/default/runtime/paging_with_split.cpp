/*
 * Cuts a block in two when its WITH sorts or pages and the RETURN cannot absorb it. The test tries
 * the merge through dissolve_with_into_return and cuts only if that gives none. The RETURN then
 * moves to a new block placed directly behind, so the blocks keep their order.
 */
#include "core/backends/default/runtime/paging_with_split.h"

#include <string>
#include <utility>

#include "core/engine/ir/dissolve_with.h"
#include "core/engine/segment_visitors.h"

namespace zarn::runtime {

namespace paging_with_split_detail {

bool needs_own_return_block(const engine::StatementBlock& block) {
  if (!block.with_clause || !block.return_clause) return false;
  const ql::WithClause& with = *block.with_clause;
  if (with.order_by.empty() && !with.skip && !with.limit) return false;
  const engine::NameSet entities = engine::single_entity_variables(block.patterns);
  return !engine::ir::dissolve_with_into_return(with, *block.return_clause, [&entities](const std::string& var) {
            return entities.contains(var);
          }).has_value();
}

}  // namespace paging_with_split_detail

std::vector<engine::StatementBlock> split_paging_withs(std::vector<engine::StatementBlock> blocks) {
  std::vector<engine::StatementBlock> out;
  out.reserve(blocks.size());
  for (engine::StatementBlock& block : blocks) {
    if (!paging_with_split_detail::needs_own_return_block(block)) {
      out.push_back(std::move(block));
      continue;
    }
    engine::StatementBlock tail;
    tail.return_clause = std::move(block.return_clause);
    // Moving from an optional leaves it engaged, so the reset is what really removes the RETURN
    // from the first block.
    block.return_clause.reset();
    tail.clause_count = 1;
    // The total is kept: a count of 3 becomes 2 and 1. A count of 0 stays 0.
    if (block.clause_count > 0) --block.clause_count;
    out.push_back(std::move(block));
    out.push_back(std::move(tail));
  }
  return out;
}

}  // namespace zarn::runtime
