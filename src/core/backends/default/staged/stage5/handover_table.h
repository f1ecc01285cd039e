#pragma once
// The table a WITH hands to the next block of its part: its DDL, the
// ordering, paging and numbering of the rows that survive the projection,
// and the seed the next block reads. Shared by the WITH emitters with and
// without aggregates; they differ only in how the projected rows (a CTE
// with the row key "__rn0" and one column per alias) are computed.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/held_values.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::staged {

// The columns of the next binds table after "__rn", in order, with their
// declared types. A column never receives a value its declared type would
// convert (an INTEGER column no floats or texts, a REAL one no integers).
using HandoverColumns = std::vector<BindsColumn>;

// Drops and creates the temporary table `next`: "__rn" INTEGER PRIMARY KEY,
// then the columns, WITHOUT ROWID. The columns `held` names are generated
// from its holding table by the row's kHeldRowColumn, which follows them.
std::string handover_create_sql(std::string_view next, const HandoverColumns& columns,
                                const HeldSeedValues& held = {});

// The order of the rows of `source`: an `ordered` CTE adds one key column
// "__ord_key_<i>" (the Cypher sort key of the alias) per ORDER BY item, and
// `order_by` sorts by them, ties by "__rn0". Without ORDER BY items there is
// no CTE, the source stays and the rows keep "__rn0" order.
struct HandoverOrdering {
  std::string ordered_cte;  // ",\nordered AS (...)" or empty
  std::string source;       // "ordered" or the given source
  std::string order_by;     // "ORDER BY ..."
};
HandoverOrdering handover_ordering(const std::vector<std::pair<std::string, ql::SortOrder>>& order_by,
                                   std::string_view source);

// ",\npaged AS (...),\nnumbered AS (...)": the rows of the ordering's source
// in its order, cut by `paging` (may be empty), numbered "__rn" from 1 in
// the same order; `numbered` keeps every column of the source. A WHERE
// after a paged WITH filters the rows the paging kept: with `kept_column`
// (a column of the source holding the WHERE's SQL truth) only the paged
// rows where it holds are numbered.
std::string paged_numbered_ctes(const HandoverOrdering& ordering, std::string_view paging,
                                std::string_view kept_column = {});

// The source column that carries the truth of a WHERE decided after paging.
inline constexpr std::string_view kPagedWhereColumn = "__where_after_paging";

// What the next block is seeded from: the table, its columns and those of
// them read from a holding table.
SeedTable handover_seed(std::string_view next, const HandoverColumns& columns, HeldSeedValues held = {});

}  // namespace zarn::staged
