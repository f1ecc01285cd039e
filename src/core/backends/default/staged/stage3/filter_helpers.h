#pragma once
// Small pieces the Stage 3 filters share: dictionary ids as SQL literals
// from the block's snapshot, the column map of a binds row, and the
// relationship-type name table the filters read type names from (Stage 3
// SQL never names the dictionary tables themselves).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/staged/binds_schema.h"
#include "core/backends/default/staged/stage3/unwind_expr_sql.h"
#include "core/engine/op.h"

namespace zarn::staged {

// The id of a key, label or relationship type in the block's snapshot; -1
// for a name without a dictionary row (or one the snapshot lacks), which
// no stored row carries, so a test on it matches nothing.
std::int64_t cached_key_id(const Stage3Context& context, std::string_view key);
std::int64_t cached_label_id(const Stage3Context& context, std::string_view label);
std::int64_t cached_label_id(const BlockIds* block_ids, std::string_view label);
std::int64_t cached_edge_type_id(const Stage3Context& context, std::string_view type);
std::string cached_key_id_sql(const Stage3Context& context, std::string_view key);

// A stored boolean: whether the node whose id `node_id` yields carries the
// label `label_id` (-1: a label no node carries); NULL for a NULL id.
std::string node_has_label_sql(std::string_view node_id, std::int64_t label_id);

// Every schema column read from the binds row "b": name -> b."name".
ColumnSqlMap binds_row_columns(const BindsSchema& schema);

// The temporary copy of the relationship-type names the filters read.
inline constexpr std::string_view kRelTypeNamesTable = "__zarn_stage3_rel_type_names";

// The type name of the relationship whose id `edge_id` yields, read from
// the name table; NULL for a NULL id.
std::string rel_type_name_sql(std::string_view edge_id);

// Whether the SQL reads the name table (the steps below must run first).
bool reads_rel_type_names(std::string_view sql);

// Creates and fills the name table: the DDL as an Exec step, the copy from
// the dictionary as a callback (dictionary tables are never named in the
// block's SQL steps).
void push_rel_type_names_steps(std::vector<engine::Op>& steps);

// The temporary copy of the property key names keys() reads.
inline constexpr std::string_view kKeyNamesTable = "__zarn_stage3_key_names";

// The key-name table as the SQL names it, for key lookups by a name
// computed at run time (x[k], keys(x)).
std::string key_names_table_sql();

// The property key names of the node (or relationship) whose id `id`
// yields, in name order, as a JSON list value read from the key-name table;
// NULL for a NULL id.
std::string entity_key_names_sql(bool is_edge, std::string_view id);

// The steps that fill the name tables some of `steps` read, to run before
// them.
std::vector<engine::Op> name_table_steps_for(const std::vector<engine::Op>& steps);

}  // namespace zarn::staged
