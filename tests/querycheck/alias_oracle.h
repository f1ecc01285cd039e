#pragma once
// A WITH alias that takes the name of a variable in scope before it
// (WITH n.x AS n, WITH a AS b, b AS a) against the same query with that
// alias given a fresh name throughout ("rewrite.fresh_alias"): the answers
// agree, and the items of the WITH still read the earlier variable. The
// form taking the name again must run wherever the other does: its refusal
// is a finding.

#include <optional>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> fresh_alias_probe(RandomSource& random, const Query& query);

}  // namespace querycheck
