#pragma once
// Whether the rows of one SET (or REMOVE) clause depend on each other. The
// writers apply each item of a clause to all rows at once; that is what
// applying the rows one after the other gives unless a row reads a property
// (or the labels) of an entity that another row writes, or two items write
// one property of an entity in different rows, so that the order of the
// writes decides. Which values read what the clause writes is known when
// the clause is planned; whether rows really share such an entity only
// when the statement runs.

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/backends/default/staged/stage4/set_write.h"

namespace zarn::staged::stage4 {

// One item of a clause.
using ClauseItem = std::variant<const engine::ir::SetWrite*, const engine::ir::RemoveWrite*>;

// A query over the binds table yielding 1 when the rows of the clause must
// apply one after the other and 0 when applying them all at once gives the
// same; none when no value of the clause reads what it writes and no two
// items write one property. A value that reads a written property of an
// entity the binds row does not name (nodes(p)[0].c) makes it yield 1.
// Throws what entity_sql throws for a target without its binds column.
std::optional<std::string> row_dependency_test_sql(const WriteTarget& target, std::span<const ClauseItem> items);

}  // namespace zarn::staged::stage4
