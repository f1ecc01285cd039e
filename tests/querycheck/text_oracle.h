#pragma once
// Text functions over texts the checker computes itself ("text.functions"):
// texts holding U+0000, characters outside the Basic Multilingual Plane and
// a letter outside ASCII, written as literals (with escapes or as they are),
// given as the parameter $rows, or stored as properties; reverse, split,
// substring, left, right, replace, trim, toUpper, toLower, concatenation,
// size, comparisons, STARTS WITH, ENDS WITH, CONTAINS and IN, in RETURN and
// in WHERE, on every route.

#include <string>

#include "probe.h"
#include "random_source.h"

namespace querycheck {

struct TextCase {
  std::string setup;      // CREATE of the (:T) node holding stored texts; may be empty
  std::string statement;
  std::string rows_json;  // $rows, or empty
  Answer expected;
};

TextCase random_text_case(RandomSource& random);

// Runs the case on a database of its own per route.
Probe text_probe(TextCase text_case);

}  // namespace querycheck
