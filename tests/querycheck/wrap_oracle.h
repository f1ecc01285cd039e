#pragma once
// A variable read through a value gives what the variable gives: one
// reading of a node, relationship, path or value variable in a WHERE or a
// projection item becomes [v][0], head([v]), {k: v}.k, last([null, v]) or
// [v, v][1], and the answer stays the same ("rewrite.wrap"). So a path held
// in a list still has its length, and a null node put in a list is null
// when read back.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> wrap_probe(RandomSource& random, const Query& query);

}  // namespace querycheck
