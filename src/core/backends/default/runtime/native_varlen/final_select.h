#pragma once
// The SELECT that reads a native walk's result table: the mode's columns,
// the RETURN's ORDER BY as Cypher sort keys (the walk order without one), and
// the paging line.

#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/runtime/native_varlen/varlen_pattern.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::runtime::native_varlen {

// None when an ORDER BY item of a single-value mode names anything but the
// projected output.
std::optional<std::string> native_varlen_select_sql(const NativeVarlenMode& mode,
                                                    const std::vector<ql::SortItem>& order_by,
                                                    const std::string& paging);

// "zarn_cypher_sort_key(<value>) ASC|DESC".
std::string sort_term(const std::string& value, bool descending);

}  // namespace zarn::runtime::native_varlen
