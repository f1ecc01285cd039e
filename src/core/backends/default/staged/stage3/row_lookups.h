#pragma once
// A node variable constrained by property equalities to values of the
// current row (n.k = r.x, n.k = $p, n.k = 5), found through the property
// indexes: one join over node_property per equality, evaluated per row, and
// the SQL of the variable's node id.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

// The kind of a lookup value: the tag of a literal (2 integer, 3 float,
// 4 text), or an expression whose type is decided at run time (9), known to
// be text (10) or known to be numeric, such as a node id (11).
enum class LookupValueKind : std::uint8_t {
  Integer = 2, Float = 3, Text = 4, RunTime = 9, KnownText = 10, KnownNumber = 11,
};

struct RowLookupPredicate {
  std::int64_t key_id = 0;
  std::uint8_t kind = 0;  // a LookupValueKind, or another literal tag (refused)
  std::string value;      // SQL: a literal or an expression over the row
};

struct RowLookupRequest {
  std::string variable;
  std::vector<std::string> labels;
  std::vector<RowLookupPredicate> candidates;
  std::optional<std::string> seeded_id;  // the node id an earlier join yields
};

struct RowLookup {
  std::vector<std::string> joins;  // each ending in "\n"
  std::string node_id;
};

// The rank of a candidate, higher first: run-time typed 1000 when its key has
// a full text-equality index else 850, known text 1000 / 825, known number
// 900, number literals 700, text literals 950 / 800, anything else 0.
std::uint32_t predicate_order_score(const BlockIds& ids, const RowLookupPredicate& candidate);

// The joins in descending score (ties keep their order). A label without a
// dictionary id matches nothing. Throws InvalidQuery "unsupported Stage3
// shape: row-driven lookup only supports int/float/string RHS" (another
// value kind) and "... row-driven label-only lookup requires seeded node id"
// (labels without a candidate or a seeded id); Internal "missing node
// expression after row-driven lookup" when nothing yields the id.
RowLookup row_driven_lookup_sql(const BlockIds& ids, const RowLookupRequest& request);

}  // namespace zarn::staged
