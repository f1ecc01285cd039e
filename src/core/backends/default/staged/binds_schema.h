#pragma once
// The binds table of a block: the one format Stage 3 fills and Stages 4 and
// 5 read. One row per binding of the block's variables, `__rn` (INTEGER
// PRIMARY KEY, the row identity) first, then the schema's columns:
// "{var}__id" per graph variable, "{alias}__value" and "{alias}__{field}"
// per row alias, "__vl_{n}__epath" per variable-length relationship, and the
// bind variables clause lowering asks for.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/catalog/block_dictionary.h"
#include "core/backends/default/staged/held_values.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/ir/procedure_call_plan.h"
#include "core/engine/op.h"

namespace zarn::staged {

enum class BindsColumnType : std::uint8_t { Integer = 0, Real = 1, Text = 2, Blob = 3, Numeric = 4 };

struct BindsColumn {
  std::string name;
  bool nullable = true;
  BindsColumnType sql_type = BindsColumnType::Blob;
};

enum class BindsKind : std::uint8_t { Node = 0, Relationship = 1, RowAlias = 2 };

// A field of a row alias names the whole value when it is "", "__self" or
// "__value" (the lowering's placeholders).
inline bool is_whole_value_field(std::string_view field) {
  return field.empty() || field == "__self" || field == "__value";
}

// Whether a field of a row alias is kept in its own column
// "{alias}__{field}". A field whose name a binds column reserves ("id" of a
// graph variable, "value" of the whole value) is read out of the alias's
// "{alias}__value" column instead, so {value: 1}.value is 1, not the map.
inline bool field_has_own_column(std::string_view field) {
  return !is_whole_value_field(field) && field != "id" && field != "value";
}

struct BindsSchema {
  std::vector<BindsColumn> columns;  // in the order the analysis added them; `__rn` implied
  std::map<std::string, BindsKind> kinds;  // variable or alias -> kind
};

// The ids of every key, label and relationship type the block names, made
// sure of before the block is planned: SQL carries them as literals.
using BlockIds = backend::catalog::BlockDictionary;

// A temporary table that must exist before the block's inserts run (one per
// named path).
struct PreludeTable {
  std::string name;
  std::string ddl;
  std::vector<std::string> more;
};

// What a block hands to the next block of its part: the table the next
// block's rows start from (read under the alias s) and its columns after
// `__rn`, whose order numbers the rows. A block without projection hands
// over its own binds table. A WITH hands over a table it fills: `__rn` from
// 1 in output order (or the current row's when the WITH neither orders,
// pages nor drops duplicates), "{alias}__id" per node or relationship item,
// "{alias}__value" per value the block bound passed on unchanged, and
// "{alias}" per computed value; the next block keeps a carried value of
// either form in its "{alias}__value" column.
// Row alias -> bound host source table, for the aliases whose
// "{alias}__value" column holds the rowid of their row in that table (see
// handed_on_rows.h) instead of its value.
using HostRowIds = std::map<std::string, std::string>;

struct SeedTable {
  std::string name;
  std::vector<std::string> columns;
  HostRowIds host_row_ids = {};
  // A table a WITH handed over: its values are whole, never references to
  // entities or paths, and `held` names its columns read from a holding
  // table.
  bool handed_over = false;
  HeldSeedValues held = {};
};

// The step that runs an index procedure call and fills the named results
// table (node_id, score); the runtime builds it, knowing the sidecars and
// the embedders. Throws when the database cannot run the call.
using ProcedureStepBuilder =
    std::function<engine::OpCallback(const engine::ir::ProcedureCallPlan& call, const std::string& results_table)>;

struct BlockInputs {
  std::string binds_table;
  std::optional<std::uint64_t> row_limit;
  std::optional<SeedTable> seed;  // the previous block's binds table
  std::optional<std::string> sidecar_location;
  bool index_optional_binds = true;
  ProcedureStepBuilder procedure_step;  // needed by a block of a procedure call
  // The blocks of the block's existential subqueries, nested ones
  // included: they read copies of its rows, so what they read of a bound
  // host row is carried in the rows too.
  std::vector<const engine::ir::HybridPlan*> subquery_plans;
  // The block is its part's last: no block reads its binds table after it.
  bool last_of_part = false;
};

struct Stage3Context {
  const BlockIds* block_ids = nullptr;
  BlockInputs inputs;
};

// What Stage 3 returns: the steps that fill the binds table, and its shape.
struct StageOutput {
  std::string table;
  BindsSchema schema;
  std::vector<PreludeTable> preludes;
  std::vector<std::vector<std::string>> optional_column_lists;
  std::map<std::string, std::string> row_sources;  // row alias -> bound source table
  HostRowIds host_row_ids = {};
  std::vector<engine::Op> ops;
  std::uint64_t temp_counter = 0;
  // The columns of the binds table read from a holding table, as a WITH may
  // pass them on: only values of a handed-over seed, in a table no step of
  // the block rebuilds.
  HeldSeedValues held = {};
};

}  // namespace zarn::staged
