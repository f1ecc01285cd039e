#pragma once
// Small text builders the projection emitters share: binds-table column
// references, the next block's binds table name, paging, WHERE bodies, and
// the error of a shape the projection cannot serve yet.

#include <optional>
#include <string>
#include <string_view>

#include "base/engine_error.h"
#include "core/backends/default/staged/binds_schema.h"
#include "core/engine/ir/hybrid_plan.h"

namespace zarn::staged {

// InvalidQuery "unsupported Stage5 shape: <detail>".
EngineError stage5_shape_error(std::string_view detail);

// b.<quoted column>: a column of the block's binds table (always aliased b).
std::string binds_col_ref(std::string_view column);
// The id column of a node or relationship variable: b."<var>__id".
std::string id_col_name(std::string_view var);

// The binds table after `current`: "__binds_<n+1>" for "__binds_<n>" (quoted
// or not), else "<unquoted>_with".
std::string next_binds_table_name(std::string_view current);

// "LIMIT l OFFSET s", "LIMIT l", "LIMIT -1 OFFSET s" or "" for the
// projection's SKIP and LIMIT.
std::string paging_clause_sql(const engine::ir::Projection& projection);

// The condition of a clause text, without a leading WHERE; nothing when empty.
std::optional<std::string> where_clause_body(std::string_view clause);

// Whether the binds table has a column of that name.
bool has_binds_column(const BindsSchema& schema, std::string_view name);

// The column behind __unwind.<field> when the block has exactly one UNWIND
// alias A: b."A__value" for an empty field, __self, __value or value, else
// b."A__<field>"; nothing otherwise.
std::optional<std::string> unwind_alias_field_col(const engine::ir::HybridPlan& plan, std::string_view field);

// Whether a row field names the row value itself rather than a field of it.
bool is_self_field(std::string_view field);

}  // namespace zarn::staged
