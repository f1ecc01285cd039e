#pragma once
// A call of a function the engine does not know makes the statement fail
// wherever the call stands: the query with an extra WITH item that calls
// such a function and that no later clause reads must be refused with
// "Unknown function" where the query itself answers.

#include <optional>

#include "probe.h"

namespace querycheck {

// None when the query has no clause to put the WITH after.
std::optional<Probe> unknown_function_probe(const Query& query);

}  // namespace querycheck
