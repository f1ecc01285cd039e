#pragma once
// The rows of a block's named paths (path_tables.h), written once the
// block's binds rows exist: every element of p = (a)-[r]->(b)-[*]-(c) read
// back from the row's id columns, a variable-length part expanded from its
// edge path "__vl_{n}__epath" by walking its edges from the part's first
// node.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"

namespace zarn::staged {

// The `dir` of a path table's relationship row written in `direction`.
int path_dir_code(engine::ir::IRDirection direction);

// The statements that create the path table of each named path of `shape`
// afresh and fill it from the rows of `binds_table`. A row whose path
// misses a relationship (left NULL by an OPTIONAL MATCH) gets no path
// rows. Throws InvalidQuery "unsupported Stage3 shape: named path element
// without a binds column" when an element of a path has no column to read.
std::vector<std::string> named_path_fill_sql(const ReadShape& shape, const BindsSchema& schema,
                                             std::string_view binds_table);

// The same for the named paths of the block's OPTIONAL MATCH groups, read
// from the rows the groups expanded; a row a group did not match has NULL
// in the group's columns and so no path rows (a NULL path).
std::vector<std::string> optional_named_path_fill_sql(const ReadShape& block,
                                                      const std::vector<engine::ir::OptionalMatchPlan>& groups,
                                                      const BindsSchema& schema, std::string_view binds_table);

}  // namespace zarn::staged
