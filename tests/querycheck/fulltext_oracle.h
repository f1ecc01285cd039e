#pragma once
// Full-text search after a history of writes ("procedures.fulltext"): nodes
// or relationships whose text property holds words of a small vocabulary (in
// any letter case) are created, rewritten, given a value that is not a text,
// stripped of the property and deleted, before or after their full-text
// index exists; then a search for each word finds exactly the live elements
// whose text holds it, also when a WHERE on the found elements follows the
// call.

#include <string>
#include <vector>

#include "indexed_elements.h"
#include "probe.h"
#include "random_source.h"

namespace querycheck {

struct FulltextCase {
  ElementScope scope;                // what the index covers
  std::vector<std::string> history;  // the statements, in order; each must succeed
  // For each word of the vocabulary, the keys ("i") of the live elements
  // whose text holds it, ascending.
  std::vector<std::pair<std::string, std::vector<int>>> hits;
  int filter_floor = 0;  // the WHERE check keeps elements with i >= this
};

FulltextCase random_fulltext_case(RandomSource& random);

Probe fulltext_probe(FulltextCase fulltext_case);

}  // namespace querycheck
