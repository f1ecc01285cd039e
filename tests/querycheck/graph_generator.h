#pragma once
// Random graphs for the checker: a few labels and relationship types, values
// of every kind (absent ones included; in a few graphs, integers at the
// 64-bit bounds), nodes with several labels, self-loops, parallel
// relationships and cycles. Small, so that every query runs in
// milliseconds: up to 18 nodes and 36 relationships, and one graph in 25 up
// to 60 nodes and 160 relationships.

#include "test_graph.h"
#include "random_source.h"

namespace querycheck {

TestGraph random_graph(RandomSource& random);

}  // namespace querycheck
