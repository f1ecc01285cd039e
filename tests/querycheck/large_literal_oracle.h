#pragma once
// List literals of more than a thousand elements and map literals of more
// than five hundred entries ("literals.large"), of one kind or mixed, whose
// answers the checker knows: their size, an element, the whole value, the
// count of an UNWIND, membership in WHERE after UNWIND and WITH; and after
// MATCH, a WHERE x IN [...] with the large list gives the rows of the same
// query with only the elements that can match.

#include <string>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

struct LargeLiteralCase {
  std::string statement;
  Answer expected;            // when `reference` is empty
  std::string reference;      // a statement giving the expected rows, over the graph
};

LargeLiteralCase random_large_literal_case(RandomSource& random);

Probe large_literal_probe(LargeLiteralCase literal_case);

}  // namespace querycheck
