#pragma once
// Canonical equality: values equal in Cypher though written apart (1 and
// 1.0, [1] and [1.0], one temporal value spelled two ways) find each other
// in MATCH, MERGE, IN, DISTINCT and grouping on every route. Two probes: a
// query with one marked literal swapped for its equal twin gives the same
// rows (as numbers), and fixed scenarios over a twin pair give the answer
// equality demands.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> twin_literal_probe(RandomSource& random, const Query& query);
// Scenario `turn` modulo their number, over a random pair: a run takes the
// scenarios in turn, so that a short run meets each of them.
Probe equality_scenario_probe(RandomSource& random, long long turn);

}  // namespace querycheck
