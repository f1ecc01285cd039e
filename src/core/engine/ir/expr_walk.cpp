/*
 * Lowers a syntax-tree expression to an IR expression under a policy that says which forms a
 * context accepts and how it words its errors. lower() is the recursive entry: it tries the
 * whole-expression shortcuts, then lower_node dispatches on the form, and operands come back
 * through lower(). Failures go through refuse() or fail(), which throw when the policy has a
 * refusal text and otherwise set given_up_. Callers that may meet a policy without one need
 * try_lower, because lower() then returns a placeholder.
 */
#include "core/engine/ir/expr_walk.h"

#include <algorithm>
#include <utility>

#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/held_entity.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/key_value_idiom.h"
#include "core/engine/ir/lower_case_expr.h"
#include "core/engine/ir/lower_expr.h"
#include "core/engine/ir/lower_temporal.h"
#include "core/engine/ir/pattern_predicate.h"
#include "core/engine/ir/row_fields.h"
#include "core/engine/ir/syntax_operators.h"
#include "core/engine/ir/value_calls.h"
#include "ql/ast/cypher_text.h"
#include "types/overload.h"

namespace zarn::engine::ir {

namespace expr_walk_parts {

IRExpr const_expr(ql::PrimV value) { return IRExpr::Const{std::move(value)}; }

// The operand of a one-operand call named `name` (given in lower case,
// written in any ASCII case), not DISTINCT; null for anything else.
const ql::Expression* single_arg_call(const ql::Expression& e, std::string_view name) {
  // DISTINCT is turned away because callers read the argument directly and would lose it. The
  // returned pointer refers into the given expression and lives as long as that does.
  const auto* call = std::get_if<ql::FunctionE>(&e.node);
  if (call == nullptr || call->distinct || call->args.size() != 1 || !ascii_iequals(call->name, name)) {
    return nullptr;
  }
  return &call->args.front();
}

// Loops because an alias may wrap another alias; the result refers into the given tree and is not
// a copy.
const ql::Expression& strip_aliases(const ql::Expression& expression) {
  const ql::Expression* e = &expression;
  while (const auto* alias = std::get_if<ql::Alias>(&e->node)) e = &*alias->expr;
  return *e;
}

}  // namespace expr_walk_parts

IRExpr ExprWalk::lower(const ql::Expression& expression) {
  // After a failure the rest of the tree is skipped, since its result will be discarded anyway.
  if (given_up_) return give_up();
  DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  // Folding comes before the dispatch, so a tree that fold_arith reduces to a value becomes one
  // constant and its operands are not visited.
  if (policy_.fold_literal_arithmetic) {
    if (auto folded = fold_arith(expression)) return expr_walk_parts::const_expr(std::move(*folded));
  }
  // This returns at once, so the key-value shortcut below is tried just for policies that keep
  // aliases in place.
  if (policy_.unwrap_aliases) return lower_node(expr_walk_parts::strip_aliases(expression));
  if (policy_.key_value_idiom) {
    if (const auto* comprehension = std::get_if<ql::ListComprehension>(&expression.node)) {
      if (auto idiom = key_value_idiom(*comprehension)) return std::move(*idiom);
    }
  }
  return lower_node(expression);
}

// The flag has to be read after lowering, because the expression returned by a failed walk is a
// null constant that looks like a real result. The flag is not cleared here, so while it stays set
// later calls return nothing too.
std::optional<IRExpr> ExprWalk::try_lower(const ql::Expression& expression) {
  IRExpr lowered = lower(expression);
  if (given_up_) return std::nullopt;
  return lowered;
}

std::optional<Box<IRExpr>> ExprWalk::lower_opt(const std::optional<Box<ql::Expression>>& expression) {
  if (!expression) return std::nullopt;
  return Box<IRExpr>(lower(**expression));
}

// A bare graph or path variable becomes a runtime reference here without passing through
// lower_var, so a policy that forbids bare graph variables still accepts them as arguments of
// graph functions. Anything else is lowered as usual.
IRExpr ExprWalk::lower_graph_arg(const ql::Expression& expression) {
  if (const std::string* name = var_name(expression)) {
    if (const auto kind = classify_(*name)) {
      if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{*name};
      return IRExpr::RuntimeEdgeRef{*name};
    }
    if (is_path(*name)) return IRExpr::RuntimePathRef{*name};
  }
  return lower(expression);
}

// A graph variable is stored as its id, also inside nested lists: for a node n, [n, [1, n]] keeps
// its shape and has both n replaced by id expressions. Elements go back through this method and
// not lower(), which would apply the bare-variable rules to them.
IRExpr ExprWalk::lower_stored_value(const ql::Expression& expression) {
  if (const auto kind = kind_of(expression)) return make_graph_id_expr(*var_name(expression), *kind == VarKind::Edge);
  const auto* list = std::get_if<ql::ListV>(&expression.node);
  // A list of literals keeps the constant lower() folds it to.
  if (list == nullptr || (policy_.fold_literal_arithmetic && fold_arith(expression))) return lower(expression);
  // This branch does not pass through lower(), so it has to count its own nesting level.
  DepthGuard guard(depth_, ErrorKind::InvalidQuery);
  IRExpr::List out;
  out.items.reserve(list->elements.size());
  for (const auto& element : list->elements) out.items.emplace_back(lower_stored_value(element));
  return out;
}

// Empty both for an expression that is no bare variable and for a name that is not a graph
// variable. Callers rely on a value here meaning that var_name(e) is not null.
std::optional<VarKind> ExprWalk::kind_of(const ql::Expression& e) const {
  const std::string* name = var_name(e);
  return name != nullptr ? classify_(*name) : std::nullopt;
}

// The refusal text also selects the mode: with none the walk gives up quietly, with one it throws
// a message built from the whole node.
IRExpr ExprWalk::refuse(const ql::Expression& whole) {
  if (policy_.refusal == nullptr) return give_up();
  throw invalid_query(policy_.refusal(whole));
}

// Like refuse(), but the caller supplies the error. The policy's refusal text is then consulted
// just to choose between throwing and giving up.
IRExpr ExprWalk::fail(EngineError error) {
  if (policy_.refusal == nullptr) return give_up();
  throw std::move(error);
}

// The null constant is a filler that lets callers finish building their node; try_lower drops it
// because the flag is set.
IRExpr ExprWalk::give_up() {
  given_up_ = true;
  return expr_walk_parts::const_expr(ql::NullV{});
}

IRExpr ExprWalk::lower_node(const ql::Expression& whole) {
  const auto unsupported = [&](const auto&) { return refuse(whole); };
  // Both operands of a two-operand form, the left one first.
  const auto binary = [&](IRBinOp op, const auto& e) -> IRExpr {
    // A two-operand operator without its right side is refused here, before the optional is
    // dereferenced.
    if (!e.right) return refuse(whole);
    // Lowering the left operand in its own statement makes its error the one reported when both
    // operands are bad.
    IRExpr left = lower(*e.left);
    return IRExpr::Binary{op, std::move(left), lower(**e.right)};
  };
  return std::visit(
      types::Overload{
          [&](const ql::StringOpExpr& e) {
            if (!policy_.operators) return refuse(whole);
            return binary(IRBinOp::Concat, e);
          },
          [&](const ql::ListOpExpr& e) {
            if (!policy_.operators) return refuse(whole);
            return binary(IRBinOp::Concat, e);
          },
          [&](const ql::PrimV& v) { return expr_walk_parts::const_expr(v); },
          [&](const ql::ListV& list) -> IRExpr {
            IRExpr::List out;
            out.items.reserve(list.elements.size());
            for (const auto& element : list.elements) out.items.emplace_back(lower(element));
            return out;
          },
          [&](const ql::ListComprehension& c) -> IRExpr {
            if (!policy_.comprehensions) return refuse(whole);
            return lower_list_comprehension(c);
          },
          [&](const ql::CaseExpr& c) -> IRExpr {
            if (!policy_.cases) return refuse(whole);
            // The callback leads back into lower(), so the branches of a CASE follow the same
            // policy and depth count as other operands.
            return lower_case_expr(c, [this](const ql::Expression& e) { return lower(e); });
          },
          [&](const ql::Alias& a) -> IRExpr {
            if (!policy_.aliases) return refuse(whole);
            return lower(*a.expr);
          },
          [&](const ql::ComparisonExpr& e) -> IRExpr {
            if (!policy_.operators) return refuse(whole);
            // The null tests have one operand and must be handled before binary, which refuses a
            // missing right side.
            if (e.op == ql::ComparisonOp::IsNull) return IRExpr::IsNull{lower(*e.left)};
            if (e.op == ql::ComparisonOp::IsNotNull) return IRExpr::IsNotNull{lower(*e.left)};
            return binary(comparison_ir_op(e.op), e);
          },
          [&](const ql::BooleanExpr& e) -> IRExpr {
            if (!policy_.operators) return refuse(whole);
            // NOT x is built as x XOR true: true becomes false, false becomes true, and null stays
            // null under Cypher's three-valued logic.
            if (e.op == ql::BooleanOp::Not) {
              return IRExpr::Binary{IRBinOp::Xor, lower(*e.left), expr_walk_parts::const_expr(ql::PrimV(true))};
            }
            return binary(boolean_ir_op(e.op), e);
          },
          [&](const ql::ArithmeticExpr& e) -> IRExpr {
            // Negation is built as 0 - x, so -x with x = 5 gives 0 - 5 = -5. Arithmetic has no
            // policy switch, unlike the comparison and boolean operators above.
            if (e.op == ql::ArithmeticOp::Neg) {
              IRExpr zero = expr_walk_parts::const_expr(ql::PrimV(std::int64_t{0}));
              return IRExpr::Binary{IRBinOp::Sub, std::move(zero), lower(*e.left)};
            }
            return binary(arithmetic_ir_op(e.op), e);
          },
          [&](const ql::VarE& v) { return lower_var(v.name); },
          [&](const ql::FunctionE& call) { return lower_function(call, whole); },
          [&](const ql::GeneralExpr& general) { return lower_general(general, whole); },
          [&](const ql::MapE& map) -> IRExpr {
            if (!policy_.maps) return refuse(whole);
            IRExpr::Map out;
            out.entries.reserve(map.entries.size());
            // Entries keep their written order, and a repeated key is passed on as it stands.
            for (const auto& entry : map.entries) out.entries.emplace_back(entry.key, lower(entry.value));
            return out;
          },
          // Pattern comprehensions, parameters, fold errors, pattern
          // predicates and EXISTS bodies.
          unsupported,
      },
      whole.node);
}

// Temporal calls come first: a constant one folds, any other becomes a
// constructor evaluated per row. Then the context's table, then the value
// functions every context shares.
IRExpr ExprWalk::lower_var(const std::string& name) {
  const auto kind = classify_(name);
  // A name that is no graph variable is taken as a row value. It is an error just when the policy
  // words one and the name is not a known row variable.
  if (!kind) {
    if (policy_.unknown_var != nullptr && !is_row_var(name)) return fail(invalid_query(policy_.unknown_var(name)));
    return IRExpr::Var{name};
  }
  // This check comes before the choice of representation, so a policy that forbids bare graph
  // variables wins over graph_vars_as_refs.
  if (policy_.bare_graph_var != nullptr) return fail(invalid_query(policy_.bare_graph_var(name)));
  if (!policy_.graph_vars_as_refs) return IRExpr::Var{name};
  if (*kind == VarKind::Node) return IRExpr::RuntimeNodeRef{name};
  return IRExpr::RuntimeEdgeRef{name};
}

IRExpr ExprWalk::lower_function(const ql::FunctionE& call, const ql::Expression& whole) {
  const auto lower_arg = [this](const ql::Expression& arg) { return lower(arg); };
  // A policy's own temporal hook replaces the shared lowering completely; the shared one is not
  // tried after it.
  std::optional<IRExpr> temporal = policy_.temporal != nullptr ? policy_.temporal(*this, whole)
                                                                : lower_temporal_expr(whole, fold_arith, lower_arg);
  if (temporal) return std::move(*temporal);
  // Checked before the table lookup, because the entries receive just the arguments and would not
  // see the DISTINCT.
  if (call.distinct) return refuse(whole);
  // An entry in the context's table hides a shared value function of the same name, even when the
  // argument count turns out wrong.
  const CallEntry<ExprWalk>* entry = find_call(policy_.calls, call.name);
  if (entry == nullptr) {
    if (auto value = lower_value_call(*this, call, whole, depth_)) return std::move(*value);
    if (policy_.unknown_call != nullptr) return fail(invalid_query(policy_.unknown_call(call)));
    return refuse(whole);
  }
  // The count must be checked before build_call, since builders index their arguments directly, as
  // lower_size_call does with args[0].
  if (!call_count_fits(*entry, call.args.size())) {
    if (policy_.call_count != nullptr) return fail(policy_.call_count(*entry, call.args.size()));
    return fail(call_count_error(*entry, call.args.size()));
  }
  return build_call(*entry, *this, call.args, whole, depth_);
}

IRExpr ExprWalk::lower_general(const ql::GeneralExpr& general, const ql::Expression& whole) {
  return std::visit(
      types::Overload{
          [&](const ql::PropertyAccess& access) { return lower_property_access(access, whole); },
          [&](const ql::ListAccess& access) -> IRExpr {
            if (!policy_.indexing) return refuse(whole);
            std::optional<IRExpr> index;
            // The policy chooses which operand is lowered first, which decides whose error is
            // reported when both are bad. The resulting node is the same either way.
            if (policy_.index_first) index = lower(*access.index);
            const auto kind = kind_of(*access.list);
            IRExpr list =
                kind ? make_graph_id_expr(*var_name(*access.list), *kind == VarKind::Edge) : lower(*access.list);
            if (!index) index = lower(*access.index);
            // Subscripting a graph variable, as in n['k'], is a property read by computed key on
            // the entity's id; for other values it is a list access.
            if (kind) return IRExpr::DynamicPropertyAccessExpr{std::move(list), std::move(*index)};
            return IRExpr::ListAccess{std::move(list), std::move(*index)};
          },
          [&](const ql::ListSlice& slice) -> IRExpr {
            if (!policy_.indexing) return refuse(whole);
            IRExpr list = lower(*slice.list);
            // The start bound is lowered in its own statement so that errors come in written
            // order: list, start, end.
            auto start = lower_opt(slice.range.start);
            return IRExpr::ListSlice{std::move(list), std::move(start), lower_opt(slice.range.end)};
          },
          [&](const ql::AddLabels& labels) -> IRExpr {
            if (!policy_.label_predicates) return refuse(whole);
            return lower_label_predicate(labels);
          },
          // The update forms.
          [&](const auto&) { return refuse(whole); },
      },
      general);
}

IRExpr ExprWalk::lower_property_access(const ql::PropertyAccess& access, const ql::Expression& whole) {
  const std::string* key = property_key_name(access);
  // The key must be a name known now; the policy may word the error with the key and the whole
  // access.
  if (key == nullptr) {
    if (policy_.bad_property_key != nullptr) return fail(invalid_query(policy_.bad_property_key(*access.key, whole)));
    return fail(invalid_query("property access rhs must be Var or String"));
  }

  // startNode(r).name on a relationship variable becomes one selector holding r and name, so the
  // call itself is not lowered. An argument of another kind, or no variable at all, falls through
  // to the general handling below.
  if (policy_.end_node_properties) {
    for (const auto& [call_name, is_start] : {std::pair{"startnode", true}, std::pair{"endnode", false}}) {
      const ql::Expression* arg = expr_walk_parts::single_arg_call(*access.base, call_name);
      if (arg != nullptr && kind_of(*arg) == VarKind::Edge) {
        if (is_start) return IRExpr::Graph{GraphSelector::StartNodeProp{*var_name(*arg), *key}};
        return IRExpr::Graph{GraphSelector::EndNodeProp{*var_name(*arg), *key}};
      }
    }
  }

  const std::string* base_name = var_name(*access.base);
  // Under this policy the alias name stands for the base: for a base x AS a, key k reads a.k and
  // not x.k.
  if (const auto* alias = std::get_if<ql::Alias>(&access.base->node); alias != nullptr && policy_.alias_base_by_name) {
    base_name = &alias->name;
  }
  // [a][0].k reads a.k: building the node's whole value first would cost a
  // lookup of every label and property on each row.
  if (base_name == nullptr) {
    const std::string* held = held_variable(*access.base);
    // The held name is taken just when it is a graph variable; a row value inside a literal goes
    // the general way at the end.
    if (held != nullptr && classify_(*held)) base_name = held;
  }
  if (base_name != nullptr) {
    // A named base has three outcomes: a graph property for a graph variable, an error for an
    // unknown name if the policy words one, and otherwise a field of the row value.
    if (const auto kind = classify_(*base_name)) return IRExpr::Graph{GraphSelector::Prop{*kind, *base_name, *key}};
    if (policy_.unknown_property_base != nullptr && !is_row_var(*base_name)) {
      return fail(invalid_query(policy_.unknown_property_base(*base_name)));
    }
    return row_field_expr<SymbolicVar>(*base_name, *key);
  }
  // Reached when the base has no usable name, such as a call result: the base is lowered in full
  // and the key is read from its value.
  return make_property_access(lower(*access.base), *key);
}

IRExpr ExprWalk::lower_label_predicate(const ql::AddLabels& labels) {
  // A node picked out of a literal ([n][0]) is the node variable itself.
  const std::string* name = held_variable(*labels.target);
  if (name == nullptr) {
    const std::string target = ql::cypher_excerpt(*labels.target);
    return fail(invalid_query("label predicate lhs must be a variable, got " + target));
  }
  const auto kind = classify_(*name);
  // A name that is no graph variable may still hold a node at run time, so its labels are tested
  // on the value.
  if (!kind) return lower_value_label_predicate(labels);
  if (*kind == VarKind::Edge) {
    if (policy_.label_on_relationship != nullptr) return fail(invalid_query(policy_.label_on_relationship(*name)));
    return fail(invalid_query("label predicate requires a node variable, got relationship '" + *name + "'"));
  }
  if (labels.labels.empty()) return fail(invalid_query("label predicate requires at least one label"));
  // The loop below nests one AND per further label without recursing through lower(), so the guard
  // takes the whole chain at once: n:A:B:C counts three levels.
  DepthGuard chain(depth_, ErrorKind::InvalidQuery, labels.labels.size());
  const auto has_label = [&](const std::string& label) -> IRExpr {
    return IRExpr::Graph{GraphSelector::HasLabel{*name, label}};
  };
  IRExpr result = has_label(labels.labels.front());
  for (std::size_t i = 1; i < labels.labels.size(); ++i) {
    // The chain grows to the left: n:A:B:C becomes (n:A AND n:B) AND n:C.
    result = IRExpr::Binary{IRBinOp::And, std::move(result), has_label(labels.labels[i])};
  }
  return result;
}

// A value that may hold a node (one unwound from a list) has each label
// when labels() of it lists the label: null for null, and the error labels()
// gives for a value that is no node.
IRExpr ExprWalk::lower_value_label_predicate(const ql::AddLabels& labels) {
  if (labels.labels.empty()) return fail(invalid_query("label predicate requires at least one label"));
  DepthGuard chain(depth_, ErrorKind::InvalidQuery, labels.labels.size());
  // The target is lowered once and copied into each test, so x:A:B becomes 'A' IN labels(x) AND
  // 'B' IN labels(x).
  const IRExpr value = lower(*labels.target);
  const auto has_label = [&](const std::string& label) -> IRExpr {
    return IRExpr::Binary{IRBinOp::In, Box<IRExpr>(IRExpr::Const{ql::PrimV(label)}),
                          Box<IRExpr>(IRExpr(IRExpr::Labels{Box<IRExpr>(value)}))};
  };
  IRExpr result = has_label(labels.labels.front());
  for (std::size_t i = 1; i < labels.labels.size(); ++i) {
    result = IRExpr::Binary{IRBinOp::And, std::move(result), has_label(labels.labels[i])};
  }
  return result;
}

// Nested comprehensions may reuse a name, which is then listed more than once and stays hidden
// until the outermost one ends.
bool ExprWalk::hidden(const std::string& name) const {
  return std::find(hidden_.begin(), hidden_.end(), name) != hidden_.end();
}

IRExpr ExprWalk::lower_list_comprehension(const ql::ListComprehension& comprehension) {
  const std::string& name = comprehension.iterator.var;
  // The source is lowered before the element name is hidden, so in [x IN x | ...] the second x
  // still means the outer variable.
  IRExpr source = lower(*comprehension.iterator.expression);
  hidden_.push_back(name);
  // The destructor takes the name off again even when lowering the condition or transform throws,
  // so the list matches the open comprehensions. Names must leave in reverse order of entry, which
  // nested scopes ensure.
  struct Unhide {
    std::vector<std::string>& names;
    ~Unhide() { names.pop_back(); }
  } unhide{hidden_};
  std::optional<Box<IRExpr>> condition;
  if (comprehension.condition) {
    // The rewrite applies to the lowered condition and transform but not to the source, because
    // the element name has no meaning there.
    condition.emplace(rewrite_var_as_row_value(lower(**comprehension.condition), name));
  }
  std::optional<Box<IRExpr>> transform;
  if (comprehension.transform) {
    transform.emplace(rewrite_var_as_row_value(lower(**comprehension.transform), name));
  }
  return IRExpr::ListComprehension{name, std::move(source), std::move(condition), std::move(transform)};
}

// Accepts a comprehension over keys(v) for a graph variable v, with a transform and no condition,
// and replaces it with one selector. Every check that fails returns nothing without setting
// given_up_, so the comprehension is then lowered in the ordinary way.
std::optional<IRExpr> ExprWalk::key_value_idiom(const ql::ListComprehension& c) const {
  if (c.condition || !c.transform) return std::nullopt;
  const ql::Expression* keys_arg = expr_walk_parts::single_arg_call(*c.iterator.expression, "keys");
  if (keys_arg == nullptr) return std::nullopt;
  const auto kind = kind_of(*keys_arg);
  if (!kind) return std::nullopt;
  const std::string& graph_var = *var_name(*keys_arg);
  // A key variable of the graph variable's name hides it in the transform.
  if (c.iterator.var == graph_var || !match_key_value_idiom(**c.transform, c.iterator.var, graph_var)) {
    return std::nullopt;
  }
  return IRExpr(IRExpr::Graph{GraphSelector::KeyValueStrings{*kind, graph_var}});
}

// The pattern case must be tried first: lower() refuses a pattern comprehension, while its size
// can be expressed as a count without building the list. Other arguments are lowered and measured
// as values.
IRExpr lower_size_call(ExprWalk& walk, const CallArgs& args, const ql::Expression&) {
  if (std::optional<IRExpr> count = pattern_comprehension_size(args[0], walk.classify())) return std::move(*count);
  return IRExpr::Size{walk.lower(args[0])};
}

}  // namespace zarn::engine::ir
