#pragma once
// Paths in a projection over the binds table (alias b): a path the block
// matched is read from its path table by the row's `__rn`; a path an
// earlier block handed over is a value in its "{name}__value" column. A
// variable-length relationship variable is the list of the relationships
// on its edge path.

#include <cstdint>
#include <optional>
#include <string>

#include "core/backends/default/staged/path_values.h"
#include "core/backends/default/staged/stage5/projection_scalar_sql.h"
#include "core/engine/ir/ir_projection.h"

namespace zarn::staged {

// p, nodes(p), relationships(p) or length(p) of the path with that index.
std::string path_part_sql(const ProjectionScope& scope, std::uint64_t index, PathPart part);

// The same for a path variable by name; nothing when the plan has no such
// path variable.
std::optional<std::string> named_path_part_sql(const ProjectionScope& scope, const std::string& name, PathPart part);

// The binds column holding the edge path of a variable-length relationship
// variable of the plan; nothing when the name is none.
std::optional<std::string> varlen_epath_column_of(const engine::ir::HybridPlan& plan, const std::string& name);

// The relationship list of a variable-length relationship variable of the
// plan; nothing when the name is none.
std::optional<std::string> varlen_relationships_sql(const ProjectionScope& scope, const std::string& name);

// Throws InvalidQuery "InvalidArgumentType: size() of a path ..." when the
// expression takes size() of a path variable (length() gives its length).
void refuse_size_of_path(const engine::ir::HybridPlan& plan, const engine::ir::IRExpr& expr);

// The SQL of a path item (Path, PathNodes, PathRels, PathLength); nothing
// for an item of another kind.
std::optional<std::string> path_item_sql(const ProjectionScope& scope, const engine::ir::ReturnItem& item);

}  // namespace zarn::staged
