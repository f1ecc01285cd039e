#pragma once
// What the files of the expression grammar share: the depth bound, a
// weighted choice among producers of text and the operand in parentheses.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "random_source.h"

namespace querycheck {

constexpr int kMaxDepth = 3;

// Producers of text, each with its weight.
using Choices = std::vector<std::pair<int, std::function<std::string()>>>;

// Runs one of the producers, drawn by weight.
std::string choose(RandomSource& random, const Choices& choices);

// An operand of a comparison or predicate: composite expressions go in
// parentheses, so that `a STARTS WITH b <> c` never reaches the parser.
std::string operand(const std::string& text);

}  // namespace querycheck
