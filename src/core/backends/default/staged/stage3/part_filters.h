#pragma once
// A MATCH whose pattern falls apart into parts matches each part into a
// table of its own before one INSERT crosses them (pattern_components.h).
// A conjunct of the block WHERE that reads only the variables one part
// binds (the WHERE of an earlier MATCH clause of the run, say) removes the
// part's failing rows before the cross, so the other parts are never
// crossed with rows it drops. A crossed row holds its part row's values,
// so it passes such a conjunct too: the block WHERE leaves it out then.

#include <string>
#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"

namespace zarn::staged {

struct PartFilterDeletes {
  std::vector<std::string> deletes;
  SettledConjuncts conjuncts;  // the top conjuncts of the block WHERE they apply
};

// One DELETE per such conjunct, in the WHERE's order, over the part's table
// `table` (alias b), which carries the binds columns `part_columns` and
// numbers its rows in `row_key_column`. Each runs only when every table of
// `crossed_tables` (the seed and the other parts, as SQL names) has a row:
// else the cross has none, and no conjunct is tested. (The caller leaves
// out a part whose rows the cross may drop for other reasons.) A conjunct that reads
// no column of the part, a value the part does not carry, a path's
// elements or a pattern stays with the block WHERE alone.
PartFilterDeletes part_filter_deletes_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                          const std::string& table, const std::vector<std::string>& part_columns,
                                          const std::string& row_key_column,
                                          const std::vector<std::string>& crossed_tables);

}  // namespace zarn::staged
