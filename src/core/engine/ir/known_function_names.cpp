/*
 * Refuses a statement that calls a function whose name none of the lowering's tables holds. Each
 * clause's expressions are walked to the first such call, which is thrown as an invalid query with
 * an excerpt of its arguments. The name test gathers the tables of several lowerings, so a
 * function added to a table outside them must be added here too, or its calls are refused before
 * lowering starts.
 */
#include "core/engine/ir/known_function_names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/function_registry.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/scalar_function.h"
#include "core/engine/ir/value_calls.h"
#include "core/engine/statement_clauses.h"
#include "ql/ast/cypher_text.h"
#include "ql/ast/expression_children.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::engine::ir {

namespace known_function_names_detail {

// The calls each context resolves by its own table (graph variables, paths),
// and BIND, an UNWIND's source of host rows.
constexpr std::array<std::string_view, 14> kContextCalls = {
    "id",     "type",      "labels",  "keys", "properties", "nodes",  "relationships",
    "length", "startnode", "endnode", "size", "coalesce",   "ifnull", "bind"};

// The arguments are joined first and shortened as one text, so the closing parenthesis stays even
// when they are cut.
std::string call_text(const ql::FunctionE& call) {
  std::string args;
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    if (i > 0) args += ", ";
    args += ql::cypher_text(call.args[i]);
  }
  return call.name + "(" + shortened_text(args, ql::kCypherExcerptBytes) + ")";
}

// The result points into `root` and lives no longer than that tree; null means that no call was
// unknown.
const ql::FunctionE* unknown_call(const ql::Expression& root) {
  const ql::FunctionE* found = nullptr;
  ql::walk_expression(root, [&found](const ql::Expression& e) {
    const auto* call = std::get_if<ql::FunctionE>(&e.node);
    // A known call does not end the walk, since an unknown one may stand among its arguments.
    if (call == nullptr || is_known_function_name(call->name)) return ql::WalkStep::Continue;
    found = call;
    return ql::WalkStep::Stop;
  });
  return found;
}

// The walk enters the clauses of EXISTS bodies, so one pass per clause sees
// every depth.
void check_clauses(const std::vector<ql::Clause>& clauses) {
  for (const ql::Clause& clause : clauses) {
    const ql::ClauseKind kind = ql::clause_kind(clause);
    // WITH shares the RETURN wording because both are projections.
    const bool projection = kind == ql::ClauseKind::Return || kind == ql::ClauseKind::With;
    ql::for_each_clause_child(clause, [projection](const ql::Expression& child) {
      if (const ql::FunctionE* call = unknown_call(child)) {
        throw invalid_query((projection ? "Unknown function in RETURN: " : "Unknown function: ") + call_text(*call));
      }
    });
  }
}

}  // namespace known_function_names_detail

bool is_known_function_name(std::string_view name) {
  using known_function_names_detail::kContextCalls;
  const auto named = [name](std::string_view known) { return ascii_iequals(name, known); };
  const auto entry_named = [&named](const auto* entry) { return named(entry->name()); };
  const std::vector<const CypherFunction*> functions = builtin_scalar_functions();
  const std::vector<const CypherAggregate*> aggregates = builtin_aggregates();
  // One table is enough. The temporal test is asked twice, with the name as written and in lower
  // case, so either spelling passes.
  return std::any_of(functions.begin(), functions.end(), entry_named) ||
         std::any_of(aggregates.begin(), aggregates.end(), entry_named) ||
         std::any_of(kContextCalls.begin(), kContextCalls.end(), named) ||
         find_call(kValueCalls<ExprWalk>, name) != nullptr || find_scalar_function(name).has_value() ||
         is_temporal_call_name(name) || is_temporal_call_name(ascii_lower(name));
}

void check_function_names(const ql::Statement& statement) {
  using known_function_names_detail::check_clauses;
  for_each_clause_list(statement, [](const auto& clauses) { check_clauses(clauses); });
}

}  // namespace zarn::engine::ir
