#pragma once
// Makes a disagreement small: drops relationships and nodes of the graph,
// then WHERE conjuncts, projection items, ORDER BY, paging and whole clauses
// of the query, keeping each step while the probe still reports a finding of
// the same oracle. The work is capped; what is left is reported.

#include "probe.h"

namespace querycheck {

struct ShrunkCase {
  TestGraph graph;
  Query query;
  Finding finding;
};

ShrunkCase shrink(const Probe& probe, const TestGraph& graph, const Query& query, const Finding& finding,
                  int max_runs = 400);

}  // namespace querycheck
