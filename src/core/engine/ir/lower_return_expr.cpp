/*
 * Turns one RETURN or WITH expression into an IRExpr by running the shared ExprWalk under a policy
 * assembled here from a call table, message builders and flags. lower_return_expr derives a
 * node/relationship classifier and a path test from the caller's scopes and hands both to the
 * walk. Handlers in the table receive that walk, so they can query the same scopes and lower their
 * own arguments through it. The tables are constant, and the rest lives only for one call.
 */
#include "core/engine/ir/lower_return_expr.h"

#include <string>

#include "core/engine/ir/expr_walk.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

namespace return_expr_lowering {

IRExpr const_expr(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

// ---- the function table ------------------------------------------------------------------

namespace builders = call_builders;

std::string id_arg_not_variable(const ql::Expression& arg) {
  return "id() arg must be a variable, got " + ql::cypher_excerpt(arg);
}

// nodes(p) and relationships(p) of a path variable, or of one picked out of
// a literal ([p][0]), read the path's element rows: the value a literal holds
// would be built whole and read back.
template <bool Nodes>
IRExpr lower_path_list(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  // Reading args[0] unchecked relies on the 1, 1 argument bounds in the table rows for nodes and
  // relationships.
  if (const std::string* name = held_variable(args[0]); name != nullptr && self.is_path(*name)) {
    if constexpr (Nodes) return IRExpr::Graph{GraphSelector::PathNodes{*name}};
    return IRExpr::Graph{GraphSelector::PathRels{*name}};
  }
  // Any other argument is lowered as an ordinary value, and the list is taken from the result.
  if constexpr (Nodes) return IRExpr::PathNodes{self.lower(args[0])};
  return IRExpr::PathRels{self.lower(args[0])};
}

// length(p) of a path variable, or of one picked out of a literal ([p][0]),
// reads the path; a node or relationship variable has no length; any other
// value (a string) takes the plain function.
IRExpr lower_length(ExprWalk& self, const CallArgs& args, const ql::Expression&) {
  if (const std::string* held = held_variable(args[0]); held != nullptr && self.is_path(*held)) {
    return IRExpr::Graph{GraphSelector::PathLength{*held}};
  }
  // Only a bare name is refused here: with n a node, length(n) throws, while length([n][0]) is no
  // bare name and goes on to the scalar call. A row variable has no kind, so it goes on too.
  if (const std::string* name = var_name(args[0])) {
    if (const auto kind = self.classify()(*name)) {
      throw invalid_query(std::string("InvalidArgumentType: length() expects a path or a string, got ") +
                          (*kind == VarKind::Node ? "node '" : "relationship '") + *name + "'");
    }
  }
  return builders::scalar_call(self, ScalarFunction::Length, args);
}

// Each row gives the name, the least and greatest argument count, the count message and the
// handler.
constexpr CallEntry<ExprWalk> kReturnCalls[] = {
    {"coalesce", 1, kAnyArgCount, "coalesce() expects at least 1 argument", builders::coalesce<ExprWalk>},
    {"size", 1, 1, "size() expects 1 arg", lower_size_call},
    {"id", 1, 1, "id() expects 1 arg", builders::id<ExprWalk, id_arg_not_variable>},
    {"type", 1, 1, "type() expects 1 arg", builders::kind_call<VarKind::Edge, ExprWalk>},
    {"labels", 1, 1, "labels() expects 1 arg", builders::kind_call<VarKind::Node, ExprWalk>},
    {"keys", 1, 1, "keys() expects 1 arg", builders::keys<ExprWalk>},
    {"properties", 1, 1, "properties() expects 1 arg", builders::properties<ExprWalk>},
    {"nodes", 1, 1, "nodes() expects 1 arg", lower_path_list<true>},
    {"relationships", 1, 1, "relationships() expects 1 arg", lower_path_list<false>},
    {"length", 1, 1, "length() expects 1 arg", lower_length},
    {"startnode", 1, 1, "startNode() expects 1 arg", builders::end_node<ScalarFunction::StartNode, ExprWalk>},
    {"endnode", 1, 1, "endNode() expects 1 arg", builders::end_node<ScalarFunction::EndNode, ExprWalk>},
};

std::string refusal(const ql::Expression& whole) {
  return "Unsupported builtin scalar expression in RETURN/WITH: " + ql::cypher_excerpt(whole);
}

// Appends the actual count to the row's message, so size(a, b) gives "size() expects 1 arg, got
// 2"; a row's message must therefore read well with a trailing clause.
EngineError call_count(const CallEntry<ExprWalk>& entry, std::size_t count) {
  return invalid_query(std::string(entry.count_message) + ", got " + std::to_string(count));
}

// Quotes just the key; the second expression is accepted to fit the policy's signature and
// ignored.
std::string bad_property_key(const ql::Expression& key, const ql::Expression&) {
  return "property access rhs must be Var or String, got " + ql::cypher_excerpt(key);
}

std::string label_on_relationship(const std::string& name) {
  return "label predicate requires a node variable, got '" + name + "'";
}

// Designated initializers must stay in the order in which ExprPolicy declares its fields.
constexpr ExprPolicy kPolicy{
    .calls = kReturnCalls,
    .refusal = refusal,
    .call_count = call_count,
    .bad_property_key = bad_property_key,
    .label_on_relationship = label_on_relationship,
    .key_value_idiom = true,
    .graph_vars_as_refs = true,
    .label_predicates = true,
    .end_node_properties = true,
};

}  // namespace return_expr_lowering

IRExpr lower_return_expr(const ql::Expression& expr, const ReturnScopes& scopes) {
  const VarClassifier classify = [&scopes](const std::string& name) {
    return var_kind_of(scopes.nodes, scopes.edges, name);
  };
  // Paths are tested separately because the classifier looks only at nodes and relationships.
  const VarScopes::Membership is_path = [&scopes](const std::string& name) { return scopes.paths.contains(name); };
  // The walk is a temporary that ends with this statement, so the address of the local is_path and
  // the scopes captured by reference outlive it.
  return ExprWalk(return_expr_lowering::kPolicy, classify, &is_path).lower(expr);
}

}  // namespace zarn::engine::ir
