#pragma once
// Host rows bound under a name (UNWIND BIND('name') AS r) as a row source of
// a block. The block reads them through a view made when the block runs,
// once the source's columns are known: `__rowid` (the row order), every
// field the block reads (NULL when the host did not supply that column) and
// `__value`, the whole row as a map.

#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/stage3/block_analysis.h"
#include "core/engine/op.h"

namespace zarn::staged {

// The fields of the alias the block keeps in their own columns, in schema
// order.
std::vector<std::string> host_row_fields(const BindsSchema& schema, const std::string& alias);

// "__pad_{table}".
std::string pad_view_name(std::string_view table);

// Per source table the block's UNWIND items and the rows its seed hands
// over by rowid read, in name order: the check that the host bound it, then
// the step that makes its view.
std::vector<engine::Op> host_source_steps(const Stage3Analysis& analysis);

// The source table of an UNWIND item of the block that reads host rows, or
// nullptr.
const std::string* host_source_of(const Stage3Analysis& analysis, const Stage3UnwindItem& item);

// What a block reads when its seed hands bound rows over by rowid
// (`seeded_host_rows`): a copy of the seed, made by `step` once the
// sources' views exist, that adds the fields the block reads of those rows
// and holds the whole value instead of the rowid for a row the block reads
// whole. Named after the block's binds table; a copy, not a view, since the
// block may replace the seed table with its own.
struct HostRowsSeed {
  engine::Op step;
  SeedTable seed;
};
HostRowsSeed seed_with_host_rows(const Stage3Analysis& analysis, const SeedTable& seed);

}  // namespace zarn::staged
