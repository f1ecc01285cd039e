/*
 * Turns lowered IR back into Cypher-like text with one recursive writer. Each nested expression
 * passes through text(), which counts the depth, and then written(), which picks the notation by
 * variant. Operators, literals and lists have their own branches, while function-like variants
 * share call() and a name table. The finished string is cut to an excerpt length at the end.
 */
#include "core/engine/ir/ir_text.h"

#include <cstddef>
#include <string_view>

#include "base/utf8.h"
#include "core/engine/ir/column_text.h"
#include "core/engine/ir/ir_walk.h"
#include "ql/ast/cypher_text.h"
#include "types/overload.h"
#include "types/value_text.h"

namespace zarn::engine::ir {
namespace {

// Messages quote a part of a WHERE; deeper parts are elided.
constexpr std::size_t kMaxShownDepth = 32;
constexpr std::string_view kElided = "…";

// Indexed by the value of IRBinOp, with the surrounding spaces included. " + " stands at positions
// 0 and 6 because two different operators are both written with a plus sign.
constexpr std::string_view kBinaryText[] = {" + ",  " - ",  " * ",  " / ",   " % ",  " ^ ",
                                            " + ",  " = ",  " <> ", " < ",   " <= ", " > ",
                                            " >= ", " IN ", " STARTS WITH ", " ENDS WITH ",
                                            " CONTAINS ", " AND ", " OR ", " XOR "};
// Catches an operator added after Xor or a missing entry, but not two entries in the wrong order.
static_assert(std::size(kBinaryText) == static_cast<std::size_t>(IRBinOp::Xor) + 1);

// Indexed by TemporalKind. The two epoch kinds are written as functions under datetime, so the
// names are not simply the enumerators in lower case.
constexpr std::string_view kTemporalName[] = {"date",     "localtime",          "time",
                                              "localdatetime", "datetime", "datetime.fromepoch",
                                              "datetime.fromepochmillis", "duration"};
static_assert(std::size(kTemporalName) == static_cast<std::size_t>(TemporalKind::Duration) + 1);

// The function a one-argument or two-argument variant is written as.
std::string_view function_name(IRExprKind kind) {
  // Several names differ from their enumerator since the text shows the Cypher function: Lower is
  // toLower, PathRels is relationships and IfNull is coalesce.
  switch (kind) {
    case IRExprKind::Size: return "size";
    case IRExprKind::Ceil: return "ceil";
    case IRExprKind::ToInteger: return "toInteger";
    case IRExprKind::ToFloat: return "toFloat";
    case IRExprKind::ToBoolean: return "toBoolean";
    case IRExprKind::ToString: return "toString";
    case IRExprKind::Lower: return "toLower";
    case IRExprKind::Trim: return "trim";
    case IRExprKind::Labels: return "labels";
    case IRExprKind::Keys: return "keys";
    case IRExprKind::Type: return "type";
    case IRExprKind::PathNodes: return "nodes";
    case IRExprKind::PathRels: return "relationships";
    case IRExprKind::Abs: return "abs";
    case IRExprKind::Sqrt: return "sqrt";
    case IRExprKind::Head: return "head";
    case IRExprKind::Last: return "last";
    case IRExprKind::Reverse: return "reverse";
    case IRExprKind::All: return "all";
    case IRExprKind::Any: return "any";
    case IRExprKind::Single: return "single";
    case IRExprKind::IfNull: return "coalesce";
    case IRExprKind::VectorSimilarityCosine: return "vector.similarity.cosine";
    case IRExprKind::Split: return "split";
    case IRExprKind::Rand: return "rand";
    case IRExprKind::Range: return "range";
    case IRExprKind::Round: return "round";
    case IRExprKind::Substring: return "substring";
    // An empty name tells written() that this variant has no function form, and it then shows the
    // ellipsis.
    default: return {};
  }
}

// text() and written() call each other: recursion into a child has to go through text(), directly
// or by way of operand() or call(), or the depth limit would not apply to it.
class IrTextWriter {
 public:
  std::string text(const IRExpr& e) {
    // The outermost expression is written at depth 0, so 32 nested levels are shown and anything
    // below them becomes the ellipsis. This keeps the recursion short even for a tree as deep as
    // the IR allows.
    if (depth_ >= kMaxShownDepth) return std::string(kElided);
    ++depth_;
    std::string out = written(e);
    --depth_;
    return out;
  }

 private:
  std::string written(const IRExpr& e) {
    using E = IRExpr;
    // Wrapped in a ql::Expression so that literals are written by the same code as in the source
    // query's text.
    if (const auto* c = e.get_if<E::Const>()) return ql::cypher_text(ql::Expression(c->value));
    if (const auto* c = e.get_if<E::PropertyConst>()) {
      // Not every property value has a display text; one without it is elided rather than reported
      // as an error.
      auto shown = types::property_value_to_display_text(c->value);
      return shown ? *shown : std::string(kElided);
    }
    if (const auto* v = e.get_if<E::Var>()) return v->var;
    // The field "__value" stands for the value as a whole, so only the alias is shown. Any other
    // field is appended: alias r with field name gives r.name.
    if (const auto* r = e.get_if<E::RowField>()) return r->field == "__value" ? r->alias : r->alias + "." + r->field;
    if (const auto* r = e.get_if<E::RuntimeNodeRef>()) return r->var;
    if (const auto* r = e.get_if<E::RuntimeEdgeRef>()) return r->var;
    if (const auto* r = e.get_if<E::RuntimePathRef>()) return r->var;
    // Selectors borrow the text used for column names, and are elided when they have none.
    if (e.get_if<E::Graph>() != nullptr) return ir_column_name(e).value_or(std::string(kElided));
    if (const auto* b = e.get_if<E::Binary>()) {
      // Both sides go through operand(), so a product inside a sum reads a + (b * c).
      return operand(*b->left) + std::string(kBinaryText[static_cast<std::size_t>(b->op)]) + operand(*b->right);
    }
    if (const auto* n = e.get_if<E::IsNull>()) return operand(*n->arg) + " IS NULL";
    if (const auto* n = e.get_if<E::IsNotNull>()) return operand(*n->arg) + " IS NOT NULL";
    if (const auto* l = e.get_if<E::List>()) {
      std::string out = "[";
      // Items are separated by commas and need no parentheses, hence text() and not operand().
      for (std::size_t i = 0; i < l->items.size(); ++i) out += (i > 0 ? ", " : "") + text(*l->items[i]);
      return out + "]";
    }
    if (const auto* m = e.get_if<E::Map>()) {
      std::string out = "{";
      for (std::size_t i = 0; i < m->entries.size(); ++i)
        out += (i > 0 ? ", " : "") + m->entries[i].first + ": " + text(*m->entries[i].second);
      return out + "}";
    }
    if (const auto* a = e.get_if<E::ListAccess>()) return operand(*a->first) + "[" + text(*a->second) + "]";
    if (const auto* s = e.get_if<E::ListSlice>()) {
      // A missing bound leaves its side empty: xs[1..] has no end and xs[..3] no start.
      return operand(*s->list) + "[" + (s->start ? text(**s->start) : "") + ".." + (s->end ? text(**s->end) : "") + "]";
    }
    if (const auto* d = e.get_if<E::DynamicPropertyAccess>()) return operand(*d->value) + "." + d->key;
    if (const auto* d = e.get_if<E::DynamicPropertyAccessExpr>()) return operand(*d->value) + "[" + text(*d->key) + "]";
    if (const auto* c = e.get_if<E::Case>()) {
      std::string out = "CASE";
      // Only the form CASE x WHEN ... has a test; without one the arms follow CASE directly.
      if (c->test) out += " " + text(**c->test);
      for (const auto& [when, then] : c->arms) out += " WHEN " + text(*when) + " THEN " + text(*then);
      return out + " ELSE " + text(*c->else_) + " END";
    }
    if (const auto* c = e.get_if<E::ListComprehension>()) {
      std::string out = "[" + c->iterator_alias + " IN " + text(*c->source);
      // Filter and transform are each optional, giving [x IN xs], [x IN xs WHERE ...], [x IN xs |
      // ...] or both parts together.
      if (c->condition) out += " WHERE " + text(**c->condition);
      if (c->transform) out += " | " + text(**c->transform);
      return out + "]";
    }
    if (e.get_if<E::RuntimeNan>() != nullptr) return "NaN";
    // The pattern itself is not written out, only the fact that its matches are counted.
    if (e.get_if<E::PatternCount>() != nullptr) return "size([" + std::string(kElided) + "])";
    if (const auto* t = e.get_if<E::TemporalConstructor>()) {
      return call(kTemporalName[static_cast<std::size_t>(t->constructor.kind)], e);
    }
    // Checked before function_name(), since the name comes from the function stored in the node
    // and not from the variant's kind.
    if (const auto* c = e.get_if<E::Call>()) return call(ir_name(c->function), e);
    const std::string_view name = function_name(e.kind());
    // Reached by variants without a branch above: those with a known function name are written as
    // a call, the rest are elided.
    return name.empty() ? std::string(kElided) : call(name, e);
  }

  // name(children...), the children in field order.
  std::string call(std::string_view name, const IRExpr& e) {
    std::string out(name);
    out += "(";
    bool first = true;
    // Goes through the generic child walk, so one routine serves functions with any number of
    // arguments; a call without children ends as name().
    for_each_child(e, [&](const IRExpr& child) {
      out += (first ? "" : ", ") + text(child);
      first = false;
    });
    return out + ")";
  }

  // An operator's operand, in parentheses when it is an operator itself.
  std::string operand(const IRExpr& e) {
    // Parenthesizes each nested operator without comparing precedence. The text may hold more
    // parentheses than the query did, but the grouping of the tree stays visible.
    const bool compound = e.get_if<IRExpr::Binary>() != nullptr || e.get_if<IRExpr::IsNull>() != nullptr ||
                          e.get_if<IRExpr::IsNotNull>() != nullptr;
    return compound ? "(" + text(e) + ")" : text(e);
  }

  // Levels now being written; text() raises it before the descent and lowers it after, so siblings
  // start from the same depth.
  std::size_t depth_ = 0;
};

}  // namespace

std::string ir_expression_text(const IRExpr& expr) {
  // The depth limit does not bound the width, as a list may hold many items, so the result is also
  // shortened by bytes.
  return shortened_text(IrTextWriter().text(expr), ql::kCypherExcerptBytes);
}

}  // namespace zarn::engine::ir
