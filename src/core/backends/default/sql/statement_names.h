#pragma once
// Names a statement's clauses write or name: the variable of a SET item, the
// keys, labels and types a block needs ids for, and index properties.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ql/ast/syntax_tree.h"

namespace zarn::sql {

// The variable x that a SET item writes: x = ..., x.key = ..., x += ... and
// x:Label, where x must be a plain variable; nothing for any other shape.
std::optional<std::string> expr_var_name(const ql::Expression& set_item);

// Adds a copy of name unless it is empty.
void collect_nonempty_name(std::set<std::string>& names, std::string_view name);

// The name, or nothing for "*" (an index over "*" covers every text property).
std::optional<std::string> non_wildcard_property(std::string_view name);

}  // namespace zarn::sql
