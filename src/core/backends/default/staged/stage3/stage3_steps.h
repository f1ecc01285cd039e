#pragma once
// The units of work Stage 3 hands to block orchestration, in the order they
// run.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"

namespace zarn::staged {

// Fills the binds table `table` with the base rows of `shape`, numbered in
// `order_columns` order ("1" stands for the constant 1).
struct BaseStep {
  std::string table;
  std::vector<std::string> order_columns;
  ReadShape shape;
};

// One index per listed column the binds table has.
struct IndexStep {
  std::string table;
  std::vector<std::string> columns;
};

// Expands the binds table `table` by the block's OPTIONAL MATCH group
// `group`, through the enumeration table `enum_table`.
struct OptionalStep {
  std::string table;
  std::string enum_table;
  std::size_t group = 0;
};

using Stage3Step = std::variant<BaseStep, IndexStep, OptionalStep>;

}  // namespace zarn::staged
