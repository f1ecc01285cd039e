#pragma once
// Vector search after a history of writes ("procedures.vector"): nodes or
// relationships with vectors are created, updated and deleted in statements
// of several sizes, before or after their index exists; then a k = 1 search
// at each live element's stored vector finds one scoring as the element
// itself would (the best score of the metric), and a search for as many
// elements as live finds each once.

#include <string>
#include <vector>

#include "indexed_elements.h"
#include "probe.h"
#include "random_source.h"

namespace querycheck {

struct VectorCase {
  ElementScope scope;                // what the index covers
  std::vector<std::string> history;  // the statements, in order; each must succeed
  std::vector<std::string> live;     // "i" of the elements left, in order
  std::vector<std::string> vectors;  // each live element's vector literal
  std::string best_score_floor;      // a score above it is the best the metric gives
  std::string summary;               // one line for reports
};

VectorCase random_vector_case(RandomSource& random);

Probe vector_probe(VectorCase vector_case);

}  // namespace querycheck
