#pragma once
// How a disagreement is shown: the seed, the graph as one CREATE text, the
// statements and both answers; and a signature that groups the findings of
// one fault in a long run.

#include <cstdint>
#include <string>

#include "probe.h"

namespace querycheck {

std::string report_text(const Finding& finding, const TestGraph& graph, std::uint64_t seed, long long query_index);

// The oracle, what differs, the error kinds and the clauses, functions and
// operators of the statements, with names and literals left out.
std::string finding_signature(const Finding& finding);

}  // namespace querycheck
