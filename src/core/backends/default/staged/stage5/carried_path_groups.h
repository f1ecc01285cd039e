#pragma once
// Grouping by nodes(p) or relationships(p) of a path an earlier block
// handed over. Every row holds the path's whole value, and building the
// list and its key from that value per row costs far more than the grouping
// itself; so each distinct value gets its list and key once, joined to the
// rows by the value.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::staged {

struct CarriedPathGroup {
  std::string join;   // a LEFT JOIN line over the binds rows b, ending in "\n"
  std::string value;  // the part, read from the join
  std::string key;    // the part's grouping key, read from the join
};

// Nothing unless `item` is such a list of a carried path; `alias` names the
// join and must be unique in the SELECT.
std::optional<CarriedPathGroup> carried_path_group(const ProjectionScope& scope, const engine::ir::ReturnItem& item,
                                                   std::string_view alias);

}  // namespace zarn::staged
