/*
 * Fills two tables, scalar functions and aggregates, from the built-in entries and answers lookups
 * in them, with default hooks that decline every call. Names are lowered both on insertion and on
 * lookup, so the two sides meet on one key.
 */
#include "core/engine/ir/function_registry.h"

namespace zarn::engine::ir {

HookResult<ReturnItem> CypherFunction::return_item(const CallArgs&, const FunctionCallContext&,
                                                   const std::optional<std::string>&) const {
  // An empty optional inside a success means declined, which callers can tell apart from a failure
  // text.
  return std::optional<ReturnItem>();
}

HookResult<ql::Expression> CypherFunction::where_operand(const CallArgs&,
                                                         const FunctionCallContext&) const {
  return std::optional<ql::Expression>();
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

FunctionRegistry::FunctionRegistry() {
  for (const CypherFunction* entry : builtin_scalar_functions()) {
    // Should two names lower to the same key, emplace keeps the entry registered first.
    functions_.emplace(ascii_lower(entry->name()), entry);
  }
  for (const CypherAggregate* entry : builtin_aggregates()) {
    aggregates_.emplace(ascii_lower(entry->name()), entry);
  }
}

const CypherFunction* FunctionRegistry::lookup_scalar_function(std::string_view name) const {
  const auto it = functions_.find(ascii_lower(name));
  return it == functions_.end() ? nullptr : it->second;
}

const CypherAggregate* FunctionRegistry::lookup_aggregate_function(std::string_view name) const {
  const auto it = aggregates_.find(ascii_lower(name));
  return it == aggregates_.end() ? nullptr : it->second;
}

}  // namespace zarn::engine::ir
