#pragma once
// A list a block unwinds from its seed row and still reads after the UNWIND
// is the same on every row unwound from that seed row. Rather than copying
// it into each of them, the block keeps it once per seed row in a table of
// its own, and the binds column reads it from there (a generated column over
// the seed row's number), so time and memory grow with the rows plus the
// lists, not with their product.

#include <string>
#include <string_view>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/held_values.h"
#include "core/backends/default/staged/stage3/block_analysis.h"

namespace zarn::staged {

// The seed values an UNWIND of the block lists and the block reads after it,
// to be held in `table`, or read from the seed's holding table when it
// holds them all; none for a block without UNWIND lists of them.
HeldSeedValues held_seed_values(const Stage3Analysis& analysis, const SeedTable& seed, std::string table);

// The table holding the values, filled from the seed's rows. It is named
// after the binds table the block fills first (its "__next" table when the
// seed has the same name), and is read by that table under its final name
// too: a seed with held values is a table a WITH hands over, whose rows
// are its own, so a later block never rebuilds it while it is read.
std::string held_values_table_sql(const HeldSeedValues& held, const SeedTable& seed);

// create_binds_table_sql with each held column generated from the holding
// table by the row's kHeldRowColumn.
std::string create_holding_binds_table_sql(std::string_view table, const BindsSchema& schema,
                                           const HeldSeedValues& held);

// The columns an INSERT fills: the schema's but the held ones, and
// kHeldRowColumn.
BindsSchema filled_binds_schema(const BindsSchema& schema, const HeldSeedValues& held);

}  // namespace zarn::staged
