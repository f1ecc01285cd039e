#pragma once
// The row aliases of the node variables of one statement: t<n>, numbered in
// order of first request, so every mention of a node uses one alias. Shared by
// the emitters that build one SELECT; lives as long as that emission.

#include <map>
#include <string>

#include "core/engine/ir/ir_record.h"

namespace zarn::sql {

class NodeAliasAllocator {
 public:
  // The alias of the node variable; the first request assigns the next one.
  const std::string& alias(engine::ir::Slot node_id);

 private:
  std::map<engine::ir::Slot, std::string> aliases_;
};

}  // namespace zarn::sql
