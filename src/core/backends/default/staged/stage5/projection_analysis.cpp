/*
 * Walks expression and filter trees to decide, before SQL is written, how a value can be declared
 * and read. Each public function starts a depth counter at zero and passes it by reference to a
 * recursive helper, whose guard turns too deep nesting into InvalidQuery. The helpers share no
 * other state. Their defaults differ: an expression kind not listed gets type Blob and counts as
 * holding no reference, while the alias test goes on into its children.
 */
#include "core/backends/default/staged/stage5/projection_analysis.h"

#include "core/engine/ir/ir_depth.h"
#include "core/engine/ir/ir_walk.h"

namespace zarn::staged {

namespace projection_analysis_detail {

using engine::ir::IRBinOp;
using engine::ir::IRExpr;

// A name without a column gives Blob, the type that makes SQLite convert nothing, so an unknown
// value is stored as it comes.
BindsColumnType column_type_of(const BindsSchema& schema, const std::string& name) {
  for (const BindsColumn& column : schema.columns)
    if (column.name == name) return column.sql_type;
  return BindsColumnType::Blob;
}

// An operator outside this list, such as Eq or Ne, makes may_hold_ref_at answer false whatever its
// operands hold.
bool is_arithmetic(IRBinOp op) {
  switch (op) {
    case IRBinOp::Add:
    case IRBinOp::Sub:
    case IRBinOp::Mul:
    case IRBinOp::Div:
    case IRBinOp::Mod:
    case IRBinOp::Pow:
    case IRBinOp::Concat: return true;
    default: return false;
  }
}

// properties(n) of a node or relationship variable: a map of stored values,
// none of which is a reference.
bool is_stored_property_map(const IRExpr& expr) {
  const auto* graph = expr.get_if<IRExpr::Graph>();
  return graph != nullptr && graph->selector.kind() == engine::ir::GraphSelectorKind::Properties;
}

bool may_hold_ref_at(const IRExpr& expr, std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  // Access to a key of properties(n) gives a stored value and so no reference. The same access on
  // something else, such as a variable holding a map, may reach one.
  if (const auto* access = expr.get_if<IRExpr::DynamicPropertyAccess>()) return !is_stored_property_map(*access->value);
  if (const auto* access = expr.get_if<IRExpr::DynamicPropertyAccessExpr>())
    return !is_stored_property_map(*access->value);
  // These kinds take their value from a row or a list at run time, so the tree alone cannot rule a
  // reference out.
  if (expr.get_if<IRExpr::Var>() || expr.get_if<IRExpr::RowField>() || expr.get_if<IRExpr::RuntimeNodeRef>() ||
      expr.get_if<IRExpr::RuntimeEdgeRef>() || expr.get_if<IRExpr::RuntimePathRef>() ||
      expr.get_if<IRExpr::ListAccess>() || expr.get_if<IRExpr::Head>() || expr.get_if<IRExpr::Last>())
    return true;
  // For x + 1 the variable on the left makes the answer true; for x = 1 the operator already makes
  // it false and the operands are not walked.
  if (const auto* binary = expr.get_if<IRExpr::Binary>())
    return is_arithmetic(binary->op) && (may_hold_ref_at(*binary->left, depth) || may_hold_ref_at(*binary->right, depth));
  if (const auto* pair = expr.get_if<IRExpr::IfNull>())
    return may_hold_ref_at(*pair->first, depth) || may_hold_ref_at(*pair->second, depth);
  // The results of the arms and the ELSE decide, not the conditions: CASE WHEN x THEN 1 ELSE 2 END
  // holds no reference although x is a variable.
  if (const auto* choice = expr.get_if<IRExpr::Case>()) {
    for (const auto& arm : choice->arms)
      if (may_hold_ref_at(*arm.second, depth)) return true;
    return may_hold_ref_at(*choice->else_, depth);
  }
  return false;
}

// The answer must hold for each value the expression can give, because a column declared too
// narrowly would convert what is stored in it. Where that is not certain, the result is Blob.
BindsColumnType decl_type_at(const IRExpr& expr, const BindsSchema& schema, std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  if (expr.get_if<IRExpr::ToInteger>()) return BindsColumnType::Integer;
  if (expr.get_if<IRExpr::Round>() || expr.get_if<IRExpr::ToFloat>() || expr.get_if<IRExpr::VectorSimilarityCosine>())
    return BindsColumnType::Real;
  // An argument typed Integer, Real or Numeric gives Real, so ceil(2) is Real. With a Text or Blob
  // argument the type says too little about the result, which therefore stays Blob.
  if (const auto* ceil = expr.get_if<IRExpr::Ceil>()) {
    const BindsColumnType arg = decl_type_at(*ceil->arg, schema, depth);
    return arg == BindsColumnType::Text || arg == BindsColumnType::Blob ? BindsColumnType::Blob : BindsColumnType::Real;
  }
  if (const auto* root = expr.get_if<IRExpr::Sqrt>()) {
    const BindsColumnType arg = decl_type_at(*root->arg, schema, depth);
    return arg == BindsColumnType::Text || arg == BindsColumnType::Blob ? BindsColumnType::Blob : BindsColumnType::Real;
  }
  // abs() keeps its operand's numeric type: abs(-3) is the integer 3.
  if (const auto* abs = expr.get_if<IRExpr::Abs>()) {
    // A Text operand gives Blob, as abs() does not keep text as its type; other types pass
    // through, so abs(toFloat(x)) is Real.
    const BindsColumnType arg = decl_type_at(*abs->arg, schema, depth);
    return arg == BindsColumnType::Text ? BindsColumnType::Blob : arg;
  }
  if (const auto* constant = expr.get_if<IRExpr::Const>()) {
    if (std::holds_alternative<std::int64_t>(constant->value)) return BindsColumnType::Integer;
    if (std::holds_alternative<double>(constant->value)) return BindsColumnType::Real;
    // Constants other than integers and floats have no narrower type here.
    return BindsColumnType::Blob;
  }
  // The column must have exactly the variable's name: if x is stored in "x__value" alone, the
  // answer is Blob.
  if (const auto* var = expr.get_if<IRExpr::Var>()) return column_type_of(schema, var->var);
  return BindsColumnType::Blob;
}

bool only_aliases_at(const IRExpr& expr, const std::set<std::string>& aliases, std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  using K = engine::ir::IRExprKind;
  // The first group reads no row at all and passes. The refused group reads values that are not
  // looked up among the aliases, or, like a list comprehension, brings in a variable of its own.
  // Other kinds are judged by their children.
  switch (expr.kind()) {
    case K::Const:
    case K::PropertyConst:
    case K::RuntimeNan:
    case K::Rand: return true;
    case K::Var: return aliases.contains(expr.get_if<IRExpr::Var>()->var);
    case K::RowField:
    case K::Graph:
    case K::RuntimeNodeRef:
    case K::RuntimeEdgeRef:
    case K::RuntimePathRef:
    case K::ListComprehension:
    case K::PatternCount: return false;
    default: break;
  }
  // Starts as true, so an unlisted kind without children passes. After the first child that fails,
  // the remaining ones are no longer walked.
  bool only = true;
  engine::ir::for_each_child(expr, [&](const IRExpr& child) { only = only && only_aliases_at(child, aliases, depth); });
  return only;
}

// An operand that is neither a constant, a binds column nor an expression fails, since it reads
// something other than a projected value.
bool operand_only_aliases(const engine::ir::PredAccess& operand, const std::set<std::string>& aliases,
                          std::size_t& depth) {
  using A = engine::ir::PredAccess;
  if (std::holds_alternative<A::Const>(operand.node)) return true;
  if (const auto* column = std::get_if<A::BindCol>(&operand.node)) return aliases.contains(column->name);
  if (const auto* expr = std::get_if<A::Expr>(&operand.node)) return only_aliases_at(*expr->expr, aliases, depth);
  return false;
}

bool where_only_aliases_at(const engine::ir::WhereIR& tree, const std::set<std::string>& aliases, std::size_t& depth) {
  engine::ir::DepthGuard guard(depth, ErrorKind::InvalidQuery);
  using W = engine::ir::WhereIR;
  if (const auto* pred = tree.get_if<W::Pred>()) {
    // A predicate may lack a right side, which then has nothing to check.
    return operand_only_aliases(pred->value.lhs, aliases, depth) &&
           (!pred->value.rhs || operand_only_aliases(*pred->value.rhs, aliases, depth));
  }
  if (const auto* negated = tree.get_if<W::Not>()) return where_only_aliases_at(*negated->value, aliases, depth);
  // Stops at the first child that fails; an AND or OR without children passes.
  const auto all = [&](const auto& children) {
    for (const auto& child : children)
      if (!where_only_aliases_at(*child, aliases, depth)) return false;
    return true;
  };
  if (const auto* both = tree.get_if<W::And>()) return all(both->value);
  if (const auto* either = tree.get_if<W::Or>()) return all(either->value);
  return false;  // an existential pattern or subquery
}

}  // namespace projection_analysis_detail

using namespace projection_analysis_detail;

BindsColumnType scalar_decl_type(const engine::ir::IRExpr& expr, const BindsSchema& schema) {
  std::size_t depth = 0;
  return decl_type_at(expr, schema, depth);
}

bool may_hold_runtime_ref(const engine::ir::IRExpr& expr) {
  std::size_t depth = 0;
  return may_hold_ref_at(expr, depth);
}

bool expr_uses_only_aliases(const engine::ir::IRExpr& expr, const std::set<std::string>& aliases) {
  std::size_t depth = 0;
  return only_aliases_at(expr, aliases, depth);
}

bool where_uses_only_aliases(const engine::ir::WhereIR& tree, const std::set<std::string>& aliases) {
  std::size_t depth = 0;
  return where_only_aliases_at(tree, aliases, depth);
}

}  // namespace zarn::staged
