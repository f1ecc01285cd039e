#pragma once
// Diagnosis of graph patterns the compliant grammar refused: inside a node
// pattern "( ... )" its parts (variable, labels, properties) are read one by
// one; parts out of order or repeated, tokens after the last part, and faults
// inside the property map are reported. A pattern is read node by node,
// joined by relationship patterns or by two plain dashes.

#include <cstddef>

#include "ql/parser/diagnostic/diagnostic_error.h"
#include "ql/parser/kernel/nested_slice.h"

namespace zarn::ql::parser::diagnostic {

// A node pattern group spanning the stretch: empty findings when it parses,
// its faults, or none when nothing explains it.
Diagnosis diagnose_node_pattern(SliceProbe& probe, ErrorSpan group, std::size_t depth);

// Two node patterns joined by two dashes, spanning the stretch (the node
// pattern form of an expression): the faults of both.
Diagnosis diagnose_node_pair(SliceProbe& probe, ErrorSpan stretch, std::size_t depth);

// One pattern part of MATCH or CREATE ([name =] and a chain of nodes):
// empty findings when it parses, the faults of its nodes, or none when
// nothing explains it.
Diagnosis diagnose_pattern_part(SliceProbe& probe, ErrorSpan part, std::size_t depth = 0);

}  // namespace zarn::ql::parser::diagnostic
