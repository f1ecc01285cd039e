#pragma once
// A MATCH whose pattern falls apart into parts with no relationship between
// them: each part is matched once into a temporary table of its own, named
// after the binds table ("{binds}__c{i}", dropped first, removed with the
// binds tables), and one INSERT crosses the seed rows with every part's
// table. A part binding a variable the seed carries keeps only rows that
// agree with the seed (a NULL seed id matches nothing), and a part's own
// conjuncts of the block WHERE drop its rows before the cross
// (part_filters.h). A filter the rows must pass may be tested by that
// INSERT as it crosses them, so that a row it drops is never written.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/deferred_filters.h"
#include "core/backends/default/staged/stage3/pattern_joins.h"
#include "core/backends/default/staged/stage3/stage3_steps.h"

namespace zarn::staged {

// A condition (SQL truth) over the binds row "b" whose never-null key is
// kMadeRowKey, for the INSERT that makes the rows to keep only those it
// holds on (empty: none); `applied` tells whether the INSERT did. The
// conditions that open it and have one value on every row (`gate`, empty:
// none) are tested once, on the first row the INSERT makes: when they do not
// hold, it makes no row. `settled`: what the parts' own deletes applied.
struct MadeRowsFilter {
  std::string condition;
  std::string gate;
  bool applied = false;
  SettledConjuncts settled;
};
inline constexpr std::string_view kMadeRowKey = "b.\"__k0\"";

// One CREATE TABLE ... AS statement per part, then the INSERT into `target`,
// which tests the gate of `filter`, and applies its condition (less what the
// parts settled) unless the cross stops at a row limit. The condition sees
// only rows the comparisons of the parts' relationships and the matching
// with the seed rows keep, each before the parts it does not read multiply
// it.
std::vector<std::string> component_binds_sql(const Stage3Context& context, const Stage3Analysis& analysis,
                                             const BaseStep& step, const std::vector<PatternPart>& parts,
                                             const std::string& target, MadeRowsFilter* filter = nullptr);

}  // namespace zarn::staged
