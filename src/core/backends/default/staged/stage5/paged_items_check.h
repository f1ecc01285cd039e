#pragma once
// A RETURN or WITH computes its items on every row it receives, before its
// ORDER BY, SKIP and LIMIT cut any: an item that fails on a row the paging
// cuts fails the statement. The SELECT that pages computes its values for
// the rows it keeps (SQLite loads a sorted row's values only once the row
// enters the LIMIT's window), so the items that may fail are computed on
// every row first, by a step of their own.

#include <optional>
#include <string>
#include <string_view>

#include "core/backends/default/staged/stage5/projection_scalar_sql.h"

namespace zarn::staged {

// Whether computing the item may raise: a scalar that is neither a literal
// nor a variable read as it is (sql::read::value_may_fail).
bool projected_item_may_fail(const engine::ir::ReturnItem& item);

// "SELECT count(<item>), ... FROM <binds> b" over the items that may fail,
// and that no sort key names, of a projection that pages its rows; none when
// it does not page or there is no such item. Of a RETURN with aggregates the
// items are counted over all its groups; a WITH with aggregates checks its
// groups itself (paged_groups_check_sql). Throws as projection_scalar_sql.
std::optional<std::string> paged_items_check_sql(const ProjectionScope& scope,
                                                 const engine::ir::Projection& projection);

// "SELECT count(g.<alias>), ... FROM (<groups_sql>) g" over the visible
// items of a paging projection with aggregates that may fail and that no
// sort key names; `groups_sql` selects every group under the items'
// aliases. None when there is no such item.
std::optional<std::string> paged_groups_check_sql(const engine::ir::Projection& projection,
                                                  std::string_view groups_sql);

}  // namespace zarn::staged
