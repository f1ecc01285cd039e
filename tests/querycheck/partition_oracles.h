#pragma once
// Predicates split the rows: with a WHERE `p`, `NOT p` and `p IS NULL` the
// counts add up to the count without it, and count(*) under WHERE `p` equals
// sum(CASE WHEN p THEN 1 ELSE 0 END) over the rows without it.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> where_partition_probe(RandomSource& random, const Query& query);
std::optional<Probe> count_case_probe(RandomSource& random, const Query& query);

}  // namespace querycheck
