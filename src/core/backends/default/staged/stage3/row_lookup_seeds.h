#pragma once
// Node variables of a MATCH whose property equals a value of the row that
// drives the block (UNWIND $rows AS r MATCH (a {id: r.from}), or a value a
// WITH handed over): each is found per row through the property indexes
// (row_lookups.h) instead of being crossed with every node and filtered.

#include <map>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/backends/default/staged/stage3/row_lookups.h"

namespace zarn::staged {

// Per node slot the seed does not bind, its lookup: the labels and every
// equality conjunct of its own filter (and of the block WHERE when the block
// has no OPTIONAL MATCH) between one of its properties and a row value the
// seed rows (alias s) carry. The filters still run afterwards, so a lookup
// only has to find every node that may pass them.
std::map<engine::ir::Slot, RowLookupRequest> row_lookup_requests(const Stage3Context& context,
                                                                 const Stage3Analysis& analysis,
                                                                 const ReadShape& shape, const SeedTable& seed,
                                                                 const std::map<std::string, std::string>& seeded);

}  // namespace zarn::staged
