#pragma once
// Property indexes change plans, never answers ("indexes"): a statement run
// on a copy of the graph with an index on every property key it names,
// built before the graph's CREATE (so every write maintains it) or after
// (so the build reads the stored values), gives the rows of the copy
// without, and a write leaves the same graph.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

// For a read: the answers on the read routes, indexed against not.
std::optional<Probe> index_read_probe(RandomSource& random, const Query& query);

// For a write: its answer and the graph after it, indexed against not.
std::optional<Probe> index_write_probe(RandomSource& random, const Query& statement);

}  // namespace querycheck
