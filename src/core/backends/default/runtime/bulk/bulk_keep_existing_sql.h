#pragma once
// SET v.k = coalesce(v.k, <row value>) over a batch: the ordinary writer runs
// the rows in order, so the first row with a non-NULL value fills a missing
// property and later rows find it set.

#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::runtime::bulk {

// Fills `final_table` (<entity>_id, value) with, for each node or
// relationship of `rows_table` (__bind_rowid, <entity>_id, ...) that lacks
// the key, the value of its first row where `value_sql` (over b, the row
// of `source_sql`) is not NULL, and stores those values. `entity` is "node"
// or "edge".
std::string keep_existing_values_sql(std::string_view entity, const std::string& final_table,
                                     const std::string& rows_table, const std::string& source_sql,
                                     const std::string& value_sql, std::int64_t key_id);

}  // namespace zarn::runtime::bulk
