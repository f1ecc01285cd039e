#pragma once
// Whether a block may make path values: a path held in a list or map is an
// unmarked list of its entities, which only where paths were made can be
// told from a list a query wrote with the same members.

#include "core/engine/segment.h"

namespace zarn::engine::ir {

// True when the block names a path (p = ... in a MATCH, OPTIONAL MATCH,
// CREATE or MERGE pattern) or a pattern comprehension of its WITH, RETURN
// or UNWIND binds one.
bool block_makes_paths(const StatementBlock& block);

}  // namespace zarn::engine::ir
