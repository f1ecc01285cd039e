#pragma once
// The small operations every Stage 4 writer shares: temporary names,
// dictionary ids, binds-column tests, the shape error and the appending of
// SQL steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "core/backends/default/staged/stage4/emit_stage4.h"

namespace zarn::staged::stage4 {

using Steps = std::vector<engine::Op>;

// "{prefix}_{counter}", then the counter advances. A prefix that embeds a
// user's name must be quoted before it reaches SQL.
std::string next_temp_name(std::string_view prefix, std::uint64_t& counter);

// InvalidQuery "unsupported Stage4 shape: {detail}".
EngineError stage4_shape_error(std::string_view detail);

// Dictionary ids from the block's snapshot; a name without an id (absent,
// or -1) is Internal "missing key_id for '{}'" (label_id, edge_type_id).
std::int64_t stage4_key_id_of(const Stage4Context& context, const std::string& key);
std::int64_t label_id_of(const Stage4Context& context, const std::string& label);
std::int64_t edge_type_id_of(const Stage4Context& context, const std::string& type);
// The id of a key (label) the database has, none for a name it never
// stored: removing it removes nothing.
std::optional<std::int64_t> stored_key_id(const Stage4Context& context, const std::string& key);
std::optional<std::int64_t> stored_label_id(const Stage4Context& context, const std::string& label);

bool schema_has_column(const BindsSchema& schema, std::string_view column);
// "__rn" and every schema column pass; else Internal "bind column '{}'
// missing from Stage3 schema (did Stage2 include it in bind_vars?)".
void require_bind_column(const BindsSchema& schema, std::string_view column);
// "{variable}__id".
std::string id_column_of(std::string_view variable);
// The id of the node `name` names in the binds row under `alias`: its id
// column, or the entity id of a row value holding it (a node a WITH passed
// on under a second name), or both coalesced; neither is the Internal
// missing-column error.
std::string bound_node_id_sql(const BindsSchema& schema, const std::string& name, std::string_view alias);
// The one node alias of the schema, if it carries exactly one.
std::optional<std::string> single_node_alias(const BindsSchema& schema);

// Appends an Exec step; blank text adds nothing.
void push_sql(Steps& steps, std::string sql);

}  // namespace zarn::staged::stage4
