#pragma once
// The top-k rewrite of the read-write script: when a block's WITH hands its
// rows to a block that only returns them ordered and limited, the WITH
// itself orders and limits them, so the hand-over table holds at most LIMIT
// rows. The RETURN keeps its own ORDER BY and LIMIT.

#include <optional>
#include <string_view>
#include <vector>

#include "core/engine/segment.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime {

// Prefix of the hidden WITH items that carry a sort value the RETURN
// computes; the ORDER BY position follows it.
inline constexpr std::string_view kTopKOrderPrefix = "__ob_zarn_topk_order_";

// The WITH of `block` with the ordering and LIMIT of `next`'s RETURN pushed
// into it, or nothing when the rewrite does not apply. It applies when:
// - `block` ends in a WITH without DISTINCT, WHERE, ORDER BY, SKIP or LIMIT;
// - `next` has nothing but a RETURN, not DISTINCT, with ORDER BY and LIMIT
//   and no SKIP;
// - no RETURN item and no sort key aggregates;
// - every sort key is a bare name: a RETURN item's alias (its expression
//   reading only the WITH's names becomes a hidden WITH item, unless it is
//   one of those names), else a name the WITH projects.
// A hidden item is computed before the WITH, so the WITH's aliases in it are
// replaced by their expressions; a WITH that aggregates takes none (it
// would group by it).
std::optional<ql::WithClause> top_k_with(const engine::StatementBlock& block, const engine::StatementBlock& next);

// Every block of a part whose WITH the rewrite applies to, rewritten.
void apply_top_k_rewrite(std::vector<engine::StatementBlock>& blocks);

}  // namespace zarn::runtime
