#pragma once
// The compact text of an EXPLAIN trace: per plan its Cypher, then each kept
// step with its SQL statements and, where SQLite has one, their query plan.

#include <string>

#include "core/explain/explain_trace.h"

namespace zarn::explain {

// "" for a trace without plans.
std::string render_explain_compact(const ExplainTrace& trace);

// False for no plan rows and for the single note of an empty statement or a
// statement kind without plans; the notes on changes() and failed prepares
// are shown.
bool is_informative_plan(const std::vector<std::string>& sqlite_plan);

}  // namespace zarn::explain
