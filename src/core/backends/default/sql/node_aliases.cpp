/*
 * Takes the map's size before insertion as the number, so nodes become t0, t1 and onwards.
 */
#include "core/backends/default/sql/node_aliases.h"

namespace zarn::sql {

const std::string& NodeAliasAllocator::alias(engine::ir::Slot node_id) {
  auto found = aliases_.find(node_id);
  if (found == aliases_.end())
    found = aliases_.emplace(node_id, "t" + std::to_string(aliases_.size())).first;
  return found->second;
}

}  // namespace zarn::sql
