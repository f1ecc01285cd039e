#pragma once
// Scans of a block's plan that decide its binds columns and where filters
// can run: the row fields its expressions read, the named paths it needs,
// and whether a filter needs the stored graph.

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// Row alias -> the fields read as alias.field, in byte order.
using RowFields = std::map<std::string, std::set<std::string>>;

// Every alias.field of the block: filters of the MATCH, its OPTIONAL MATCH
// groups and the block, UNWIND sources, write values and the projection
// (items, filter, SKIP, LIMIT).
RowFields collect_row_fields(const engine::ir::HybridPlan& plan);

// Whether every use of the row alias in the block's plan reads a field kept
// in its own column, so the row's whole value need not be built for it.
bool reads_row_by_own_fields_only(const engine::ir::HybridPlan& plan, const std::string& alias);

// The path indexes (of `plan.paths`) the block needs as paths: those the
// projection returns as a path, its nodes, relationships or length, and
// those its expressions and write values reference; every path of the block
// when one of them holds a runtime path reference.
std::set<std::uint64_t> collect_path_ids(const engine::ir::HybridPlan& plan);

// Whether the filter needs the stored graph rather than binds columns alone:
// a property operand, an expression reading properties, keys or a pattern
// count, or an EXISTS pattern or subquery anywhere in it.
bool where_needs_lookup(const engine::ir::ResolvedWhereIR& filter);

}  // namespace zarn::staged
