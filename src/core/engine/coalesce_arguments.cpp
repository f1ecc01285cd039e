/*
 * Searches the expressions of a statement, clause list by clause list, for a coalesce call with no
 * arguments and throws at the first one found. The statement is only read, so one that passes goes
 * on unchanged.
 */
#include "core/engine/coalesce_arguments.h"

#include <vector>

#include "base/engine_error.h"
#include "core/engine/statement_clauses.h"
#include "ql/analyzer/function_names.h"
#include "ql/ast/expression_children.h"

namespace zarn::engine {

namespace coalesce_arguments_detail {

bool is_empty_coalesce(const ql::Expression& e) {
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  return call != nullptr && call->args.empty() && ql::names_function(call->name, "coalesce");
}

// The walk enters the clauses of EXISTS bodies, so one pass per clause sees
// every depth.
void check_clauses(const std::vector<ql::Clause>& clauses) {
  for (const ql::Clause& clause : clauses) {
    ql::for_each_clause_child(clause, [](const ql::Expression& child) {
      // The walk returns false when its callback stopped it, so a call nested in a larger
      // expression, as in 1 + coalesce(), also leaves `clean` false.
      const bool clean = ql::walk_expression(child, [](const ql::Expression& e) {
        return is_empty_coalesce(e) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
      });
      if (!clean) throw invalid_query("coalesce() expects at least 1 argument");
    });
  }
}

}  // namespace coalesce_arguments_detail

void check_coalesce_arguments(const ql::Statement& statement) {
  using coalesce_arguments_detail::check_clauses;
  for_each_clause_list(statement, [](const auto& clauses) { check_clauses(clauses); });
}

}  // namespace zarn::engine
