/*
 * Hands the statement to four planners in turn and returns the first plan made, or none.
 */
#include "core/backends/default/runtime/bulk/bulk_shortcuts.h"

#include "core/backends/default/runtime/bulk/bulk_delete.h"
#include "core/backends/default/runtime/bulk/literal_small_writes.h"
#include "core/backends/default/runtime/bulk/property_clear.h"

namespace zarn::runtime::bulk {

std::optional<engine::StatementPlan> try_bulk_delete_or_literal_write(const backend::Store& db,
                                                                      const std::vector<ql::Clause>& clauses) {
  for (auto* shortcut : {try_label_wide_detach_delete, try_value_keyed_detach_delete, try_property_clear,
                         try_literal_small_write}) {
    // The optional is tested, not its content: a plan without steps still ends the search, so a
    // later planner never sees a statement already settled as changing nothing.
    if (std::optional<engine::StatementPlan> plan = shortcut(db, clauses)) return plan;
  }
  return std::nullopt;
}

}  // namespace zarn::runtime::bulk
