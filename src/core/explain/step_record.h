#pragma once
// What EXPLAIN says about each engine step: its title, where it comes from
// and a note, and the kind tag of each SQL statement a step runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/op.h"
#include "core/query_params.h"

namespace zarn::explain {

// The title of a step that runs engine code; traces leave such steps out.
inline constexpr std::string_view kCallbackStepTitle = "Runtime callback";

struct ExplainStepRecord {
  std::string phase;  // always "runtime"
  std::string title;
  std::string source;  // "Op::" and the step kind
  std::optional<std::string> note;
  std::uint64_t plan_id = 0;
  std::uint32_t group_id = 0;  // op_index + 1
  std::uint32_t op_index = 0;  // position in the plan, from 0
};

// The record of the step at step_index of plan plan_id. Bind-source notes
// report bound_rows as the source's row count.
ExplainStepRecord explain_step_record(std::uint64_t plan_id, std::uint32_t step_index, const engine::Op& op,
                                      std::uint64_t bound_rows = 0);

// The number of host rows a bind-source step binds: the rows of the
// parameter the source names (a row batch or a list); 0 for other steps.
std::uint64_t bound_source_row_count(const SharedQueryParams& params, const engine::Op& op);

// The title of an SQL batch step, by what the batch writes: the first
// matching rule of a fixed list over the lower-cased batch.
std::string_view exec_step_title(std::string_view batch);

// "SELECT", "EXEC-INSERT", "EXEC-DDL", ... by the statement's leading
// keyword; "EXEC-SQL" when it has none.
std::string statement_kind(std::string_view sql);

// ASCII lower case; other bytes unchanged.
std::string ascii_lowercase(std::string_view text);

}  // namespace zarn::explain
