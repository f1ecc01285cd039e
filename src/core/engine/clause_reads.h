#pragma once
// The variables a run of clauses may read, so that rows handed to it carry
// no value nothing reads (a named path, say, costs a built value per row).

#include <optional>
#include <span>

#include "core/engine/segment_visitors.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine {

// Every name the clauses mention: variables their expressions read and the
// variables their patterns name, whether they bind or join on them. None
// when they may read any name: a WITH * or RETURN *, or an expression whose
// reads cannot be listed (a pattern comprehension, an EXISTS subquery, ...).
std::optional<NameSet> names_clauses_read(std::span<const ql::Clause> clauses);

}  // namespace zarn::engine
