#pragma once
// The base rows of a block driven by UNWIND lists rather than a graph
// pattern: the lists' rows crossed in clause order (and with the previous
// block's rows when a seed feeds the block), numbered by the seed's __rn
// and then each list's order.

#include <cstdint>
#include <optional>
#include <string>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/held_seed_values.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"

namespace zarn::staged {

// The previous block's columns as the seeded arms read them (alias s):
// each column by its name, and a value a WITH handed over under its bare
// alias also as "{alias}__value", the column this block keeps it in.
ColumnSqlMap seed_columns_sql(const SeedTable& seed);

// The SQL of a binds column "{alias}__{field}" read out of a row value
// `columns` holds as "{alias}__value" (the longest such alias): the value
// itself for the field value, else its member; empty when none owns it.
std::string row_value_column_sql(const std::string& column, const ColumnSqlMap& columns, const BlockIds* block_ids);

// The value binds column `column` takes from the seed row (alias s), given
// the seed's columns as seed_columns_sql reads them: the seed's own column,
// a value a WITH handed over, the id of a carried node or relationship
// value, or a field of a carried row value; empty when the seed carries
// nothing for it.
std::string seed_carried_value_sql(const BindsColumn& column, const BindsSchema& schema,
                                   const ColumnSqlMap& carried, const BlockIds* block_ids);

// The INSERT into `target`: "{alias}__value" is the element, "{alias}__{f}"
// its member f, "{alias}__id" the id of its entity when the alias is used as
// a node or relationship, seed columns are copied, every other column is a typed
// NULL. A constant list is an inline row set; a list computed from the row
// (the seed's columns, earlier aliases) is opened with json_each; NULL
// gives no row, any other value that is not a list one row. Errors of the list's expression
// (InvalidQuery) pass through. With `seed_keys_paths` the seed's `__rn`
// keys the block's path tables, so the lists may read named paths. The
// columns `held` names are not filled: the rows get their seed row's number
// to read them by (held_seed_values.h).
std::string row_driven_insert_sql(const std::string& target, const Stage3Analysis& analysis,
                                  const std::optional<SeedTable>& seed, std::optional<std::uint64_t> row_limit,
                                  bool seed_keys_paths = false, const HeldSeedValues& held = {});

}  // namespace zarn::staged
