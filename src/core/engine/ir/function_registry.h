#pragma once
// The Cypher functions and aggregates lowering knows by name. Each entry is a
// stateless object that may take over a call at fixed points: as a whole
// RETURN/WITH item (return_item), as an operand inside WHERE (where_operand)
// and, for aggregates, when the AggItem is built (lower_aggregate). An entry
// may decline; the caller then lowers the call as an ordinary expression.
// Hooks report failures as message texts; their callers decide what to do
// with them.
//
// One registry is built per open database and only read afterwards. Lookups
// ignore ASCII case ("ToInteger", "COUNT"); other characters must match.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/engine/ir/ir_projection.h"
#include "core/engine/ir/hybrid_plan.h"
#include "core/engine/ir/var_classification.h"
#include "ql/ast/syntax_tree.h"
#include "types/expected.h"

namespace zarn::engine::ir {

class FunctionRegistry;

// What every hook may read; all borrowed from the caller.
struct FunctionCallContext {
  const FunctionRegistry& registry;
  const NameSlots& node_vars;
  const NameSlots& edge_vars;
  const NameSlots& path_vars;
  const std::vector<PathBinding>& path_bindings;
};

using CallArgs = std::vector<ql::Expression>;
// A hook's answer: a failure text, nothing (declined), or the value.
template <class T>
using HookResult = types::Expected<std::optional<T>, std::string>;

class CypherFunction {
 public:
  virtual ~CypherFunction() = default;
  virtual std::string_view name() const noexcept = 0;
  // The call is a whole projection item; `alias` is its AS name if written.
  virtual HookResult<ReturnItem> return_item(const CallArgs& args, const FunctionCallContext& ctx,
                                             const std::optional<std::string>& alias) const;
  // The call is inside a WHERE expression; a replacement takes its place.
  virtual HookResult<ql::Expression> where_operand(const CallArgs& args,
                                                   const FunctionCallContext& ctx) const;
};

class CypherAggregate {
 public:
  virtual ~CypherAggregate() = default;
  virtual std::string_view name() const noexcept = 0;
  virtual types::Expected<AggItem, std::string> lower_aggregate(
      const CallArgs& args, bool distinct, const std::optional<std::string>& alias,
      const FunctionCallContext& ctx) const = 0;
};

class FunctionRegistry {
 public:
  // Holds every built-in entry. Cannot fail.
  FunctionRegistry();

  const CypherFunction* lookup_scalar_function(std::string_view name) const;
  const CypherAggregate* lookup_aggregate_function(std::string_view name) const;

 private:
  // Keyed by the ASCII-lower-cased display name; entries are static.
  std::unordered_map<std::string, const CypherFunction*> functions_;
  std::unordered_map<std::string, const CypherAggregate*> aggregates_;
};

// Each byte 'A'..'Z' lowered; everything else unchanged.
std::string ascii_lower(std::string_view text);

// The built-in entries, in registration order (function_entries.cpp).
std::vector<const CypherFunction*> builtin_scalar_functions();
std::vector<const CypherAggregate*> builtin_aggregates();

}  // namespace zarn::engine::ir
