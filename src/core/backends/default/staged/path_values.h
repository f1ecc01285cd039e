#pragma once
// Paths an earlier block handed over: the rows carry such a path as a value
// in its "{name}__value" column, not as rows of a path table of this block
// (those are keyed by the rows of the block that matched the path). Every
// stage reads the path and its parts from that value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

enum class PathPart : std::uint8_t { Whole, Nodes, Relationships, Length };

// p, nodes(p), relationships(p) or length(p) of a path value.
std::string path_value_part_sql(const std::string& value, PathPart part);

// The name under which an earlier block handed over the path with that
// index; nothing for a path the block binds itself.
std::optional<std::string> carried_path_name(const engine::ir::HybridPlan& plan, std::uint64_t index);

// Every handed-over path of the plan: its index to its name.
std::map<std::uint64_t, std::string> carried_paths(const engine::ir::HybridPlan& plan);

}  // namespace zarn::staged
