#pragma once
// Property writes from a source SELECT: every non-NULL value is inserted or
// replaces the stored one, in its canonical stored form.

#include <string>
#include <string_view>

#include "core/backends/default/staged/stage4/stage4_ops.h"

namespace zarn::staged::stage4 {

// JSON-backed values and generic lists (tags 03 and 30) become their
// canonical stored form; maps, graph elements, paths and lists of lists or
// maps fail with a TypeError, NaN and the infinities (alone or in a list)
// with the codec's "non-canonical value" error; every other value is stored
// as it is.
std::string canonical_value_sql(std::string_view value_sql);

// `source` yields the columns node_id (edge_id), key_id and value.
void upsert_node_props(Steps& steps, std::string_view source);
void upsert_edge_props(Steps& steps, std::string_view source);

}  // namespace zarn::staged::stage4
