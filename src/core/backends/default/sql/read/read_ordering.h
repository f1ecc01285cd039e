#pragma once
// ORDER BY, paging and GROUP BY in the fixed forms of the read fast path,
// and the test for the __proj wrapper around the main SELECT.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/ir/hybrid_plan.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::sql::read {

// "\nORDER BY <key> ASC|DESC, ...\n" over the projection columns, sorted by
// zarn_cypher_sort_key (Cypher's cross-type order); nothing without keys.
void read_order_by_sql(std::string& out, const engine::ir::Projection& projection);
// The SQL of the column an output name stands for, when there is one.
using ColumnOfName = std::function<std::optional<std::string>(std::string_view name)>;

// ORDER BY items over columns already computed: each item (looking through
// an alias) must be a bare variable naming a column, giving
// "zarn_cypher_sort_key(<column>) ASC|DESC" in item order; none as soon as
// one item is anything else, so the caller takes another route.
std::optional<std::vector<std::string>> order_terms_for_aliases(const std::vector<ql::SortItem>& order_by,
                                                                const ColumnOfName& column_of);
// "LIMIT <l> OFFSET <s>\n", "LIMIT <l>\n", "LIMIT -1 OFFSET <s>\n" or nothing.
void read_paging_sql(std::string& out, const engine::ir::Projection& projection);
// A term SQLite would take as a column position (an unsigned or signed
// integer) as "(<term> + 0)"; any other term unchanged.
std::string group_by_term_sql(std::string_view term);
// Whether the main SELECT is wrapped as __proj: a PostAgg scalar item, a
// hidden "__ob_" / "__agg_" item, or ORDER BY keys.
bool needs_proj_wrapper(const engine::ir::Projection& projection);

// Whether the alias names a hidden column ("__ob_" or "__agg_").
bool is_hidden_alias(std::string_view alias);

}  // namespace zarn::sql::read
