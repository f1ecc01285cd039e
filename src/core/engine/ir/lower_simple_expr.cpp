/*
 * Lowers a small set of expressions (constants, temporal forms, lists, arithmetic, variables, a
 * few string functions and properties) in two passes. SimpleExprLowerer decides what each name is
 * and builds the symbolic form; FormConverter then calls SimpleExprSlots to replace the names by
 * slots. Both passes must be given the same three maps, so that a name the first accepts is found
 * by the second. Unsupported input is therefore refused in the first pass, and a ResolverFault in
 * the second means the passes disagree, which is reported as an internal error.
 */
#include "core/engine/ir/lower_simple_expr.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "base/engine_error.h"
#include "core/engine/ir/arith_folding.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_form_convert.h"
#include "core/engine/ir/lower_temporal.h"
#include "ql/ast/debug_text.h"

namespace zarn::engine::ir {

namespace simple_expr_lowering {

// Neg has no binary counterpart; the empty result tells lower_arithmetic to build a subtraction
// from zero.
std::optional<IRBinOp> arithmetic_bin_op(ql::ArithmeticOp op) {
  switch (op) {
    case ql::ArithmeticOp::Plus: return IRBinOp::Add;
    case ql::ArithmeticOp::Minus: return IRBinOp::Sub;
    case ql::ArithmeticOp::Mul: return IRBinOp::Mul;
    case ql::ArithmeticOp::Div: return IRBinOp::Div;
    case ql::ArithmeticOp::Mod: return IRBinOp::Mod;
    case ql::ArithmeticOp::Pow: return IRBinOp::Pow;
    case ql::ArithmeticOp::Neg: return std::nullopt;
  }
  return std::nullopt;
}

// Returns the error and leaves the throw to the caller, so the end of the path is visible there.
EngineError unsupported(const ql::Expression& expression) {
  return invalid_query("unsupported dynamic expr: " + ql::debug_expression(expression));
}

// Lowers into the symbolic form, deciding each variable's kind from the
// maps; the conversion below then puts the slots in.
class SimpleExprLowerer {
 public:
  SimpleExprLowerer(const NameSlots& rows, const NameSlots& nodes, const NameSlots& edges)
      : rows_(rows), nodes_(nodes), edges_(edges) {}

  // The order of the attempts matters: folding and temporal forms come before the tests by syntax
  // form. Operands, list elements and arguments come back through here, so each is folded on its
  // own and all nesting counts against the one depth_.
  IRExpr lower(const ql::Expression& expression) {
    DepthGuard guard(depth_, ErrorKind::InvalidQuery);
    // 2 * 3 becomes the constant 6 and not a Binary; in x + 2 * 3 only the right operand folds,
    // giving x + 6.
    if (auto literal = fold_arith_or_const(expression)) return IRExpr::Const{std::move(*literal)};
    // Must come before function_call, which knows only a few string functions and would refuse a
    // temporal call. The callback sends the arguments back through lower().
    if (auto temporal = lower_temporal_expr(expression, fold_arith,
                                            [this](const ql::Expression& arg) { return lower(arg); })) {
      return std::move(*temporal);
    }
    if (const auto* list = std::get_if<ql::ListV>(&expression.node)) {
      IRExpr::List out;
      out.items.reserve(list->elements.size());
      for (const ql::Expression& element : list->elements) out.items.emplace_back(lower(element));
      return out;
    }
    if (const auto* arithmetic = std::get_if<ql::ArithmeticExpr>(&expression.node)) {
      return lower_arithmetic(*arithmetic);
    }
    if (const auto* var = std::get_if<ql::VarE>(&expression.node)) return variable(var->name);
    if (const auto* call = std::get_if<ql::FunctionE>(&expression.node)) {
      return function_call(*call, expression);
    }
    if (const auto* general = std::get_if<ql::GeneralExpr>(&expression.node)) {
      if (const auto* access = std::get_if<ql::PropertyAccess>(general)) return property(*access);
    }
    throw unsupported(expression);
  }

 private:
  IRExpr lower_arithmetic(const ql::ArithmeticExpr& arithmetic) {
    const std::optional<IRBinOp> op = arithmetic_bin_op(arithmetic.op);
    if (!op || !arithmetic.right) {
      // Negation is written as 0 - x: for x = 5 that gives -5.
      return IRExpr::Binary{IRBinOp::Sub, Box<IRExpr>(IRExpr::Const{std::int64_t{0}}),
                            Box<IRExpr>(lower(*arithmetic.left))};
    }
    // The operands are lowered in separate statements, left first, so with faults on both sides
    // the left one is reported.
    IRExpr left = lower(*arithmetic.left);
    IRExpr right = lower(**arithmetic.right);
    return IRExpr::Binary{*op, Box<IRExpr>(std::move(left)), Box<IRExpr>(std::move(right))};
  }

  // Row values hide nodes, and nodes hide relationships. A bare node or relationship reads as its
  // id, not as the whole entity. property() looks names up in the same order, so x and x.k always
  // refer to the same thing.
  IRExpr variable(const std::string& name) const {
    if (rows_.contains(name)) return IRExpr::Var{name};
    if (nodes_.contains(name)) return IRExpr::Graph{GraphSelector::NodeId{name}};
    if (edges_.contains(name)) return IRExpr::Graph{GraphSelector::EdgeId{name}};
    throw invalid_query("unknown alias '" + name + "' in dynamic expr");
  }

  // Names match in any letter case, and the argument count is checked before any argument is
  // lowered. DISTINCT and functions not listed here are refused with the text of the whole call.
  IRExpr function_call(const ql::FunctionE& call, const ql::Expression& expression) {
    if (call.distinct) throw unsupported(expression);
    const std::size_t count = call.args.size();
    if (ascii_iequals(call.name, "lower") || ascii_iequals(call.name, "tolower")) {
      if (count != 1) throw invalid_query("toLower()/lower() expects exactly 1 argument");
      return IRExpr::Lower{Box<IRExpr>(lower(call.args[0]))};
    }
    if (ascii_iequals(call.name, "trim")) {
      if (count != 1) throw invalid_query("trim() expects exactly 1 argument");
      return IRExpr::Trim{Box<IRExpr>(lower(call.args[0]))};
    }
    if (ascii_iequals(call.name, "substring")) {
      if (count != 2 && count != 3) throw invalid_query("substring() expects 2 or 3 arguments");
      IRExpr value = lower(call.args[0]);
      IRExpr start = lower(call.args[1]);
      std::optional<Box<IRExpr>> length;
      // The two-argument form leaves the length empty and so stays distinguishable from an
      // explicit length.
      if (count == 3) length = Box<IRExpr>(lower(call.args[2]));
      return IRExpr::Substring{Box<IRExpr>(std::move(value)), Box<IRExpr>(std::move(start)),
                               std::move(length)};
    }
    throw unsupported(expression);
  }

  IRExpr property(const ql::PropertyAccess& access) const {
    const auto* base = std::get_if<ql::VarE>(&access.base->node);
    if (base == nullptr) throw invalid_query("property base must be a variable (e.g., p or r)");
    std::string key;
    // The key may be an identifier or a string literal; both give the same plain key text. An
    // identifier here is the name of the key and is not looked up as a variable.
    if (const auto* name = std::get_if<ql::VarE>(&access.key->node)) {
      key = name->name;
    } else if (const auto* literal = std::get_if<ql::PrimV>(&access.key->node);
               literal != nullptr && std::holds_alternative<std::string>(*literal)) {
      key = std::get<std::string>(*literal);
    } else {
      throw invalid_query("property key must be an identifier or string");
    }
    if (rows_.contains(base->name)) return IRExpr::RowField{base->name, std::move(key)};
    if (nodes_.contains(base->name)) {
      return IRExpr::Graph{GraphSelector::Prop{VarKind::Node, base->name, std::move(key)}};
    }
    if (edges_.contains(base->name)) {
      return IRExpr::Graph{GraphSelector::Prop{VarKind::Edge, base->name, std::move(key)}};
    }
    throw invalid_query("unknown alias '" + base->name + "' in dynamic property");
  }

  const NameSlots& rows_;
  const NameSlots& nodes_;
  const NameSlots& edges_;
  std::size_t depth_ = 0;
};

// Throws ResolverFault and not an invalid query, because the first pass has already accepted the
// name; lower_simple_expr turns the fault into an internal error.
Slot slot_of(const NameSlots& map, const std::string& name) {
  const auto found = map.find(name);
  if (found == map.end()) throw ResolverFault("unknown alias '" + name + "' in dynamic expr");
  return found->second;
}

// Puts the slots in: the lowering above produces only Var, node and
// relationship ids, and properties.
class SimpleExprSlots {
 public:
  SimpleExprSlots(const NameSlots& rows, const NameSlots& nodes, const NameSlots& edges)
      : rows_(rows), nodes_(nodes), edges_(edges) {}

  ResolvedIRExpr var_ref(IRExprKind kind, const std::string& name) const {
    // A row variable is the only plain reference the lowering builds, so any other kind is a fault
    // of the engine and not of the query.
    if (kind != IRExprKind::Var) throw ResolverFault("unexpected reference in dynamic expr");
    return ResolvedIRExpr::Var{slot_of(rows_, name)};
  }
  ResolvedIRExpr graph(const GraphSelector& selector) const {
    if (const auto* id = std::get_if<GraphSelector::NodeId>(&selector.node)) {
      return ResolvedIRExpr::Graph{ResolvedGraphSelector::NodeId{slot_of(nodes_, id->var)}};
    }
    if (const auto* id = std::get_if<GraphSelector::EdgeId>(&selector.node)) {
      return ResolvedIRExpr::Graph{ResolvedGraphSelector::EdgeId{slot_of(edges_, id->var)}};
    }
    if (const auto* prop = std::get_if<GraphSelector::Prop>(&selector.node)) {
      // The kind was fixed in the first pass and now picks the map. A name present in both maps
      // was taken as a node there and gets the node's slot here.
      const NameSlots& map = prop->kind == VarKind::Node ? nodes_ : edges_;
      return ResolvedIRExpr::Graph{
          ResolvedGraphSelector::Prop{prop->kind, slot_of(map, prop->var), prop->key}};
    }
    throw ResolverFault("unexpected graph read in dynamic expr");
  }
  // The lowering builds no path reads or patterns, so this function and the next only report a
  // fault.
  ResolvedIRExpr path_of_var(IRExprKind, const std::string& name) const {
    throw ResolverFault("unexpected path read of '" + name + "' in dynamic expr");
  }
  ResolvedIRExistsPattern pattern(const IRExistsPattern&) const {
    throw ResolverFault("unexpected pattern in dynamic expr");
  }

 private:
  const NameSlots& rows_;
  const NameSlots& nodes_;
  const NameSlots& edges_;
};

}  // namespace simple_expr_lowering

ResolvedIRExpr lower_simple_expr(const ql::Expression& expression, const NameSlots& rows,
                                 const NameSlots& nodes, const NameSlots& edges) {
  using namespace simple_expr_lowering;
  // Stands outside the try, so the invalid-query errors of the first pass reach the caller
  // unchanged.
  const IRExpr symbolic = SimpleExprLowerer(rows, nodes, edges).lower(expression);
  SimpleExprSlots slots(rows, nodes, edges);
  try {
    return FormConverter<SimpleExprSlots>(slots).expr(symbolic);
  } catch (const ResolverFault& fault) {
    // By now the query has passed the first pass, so the fault is not blamed on the user's input.
    throw internal_error(fault.what());
  }
}

}  // namespace zarn::engine::ir
