/*
 * Builds analysed and parse-level trees in one expression, so that tests can spell out a tree
 * without running the parser. Arguments are mostly taken by value and moved into the new node, so
 * temporaries nest without copying and a named tree has to be moved in explicitly to avoid a copy.
 * Parse-level builders leave spans empty unless a span is passed, and those for operators,
 * postfixes and labels take none, so tests about spans set them by hand or use the real
 * construction helpers.
 */
#pragma once
// Small constructors for syntax trees built directly in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/ast/parse_tree.h"
#include "ql/ast/syntax_tree.h"

namespace zarn::ql::testing {

inline Expression var(std::string name) { return VarE{std::move(name)}; }
inline Expression param(std::string name) { return ParameterE{std::move(name)}; }
inline Expression lit(PrimV value) { return Expression(std::move(value)); }
// Fixes the type as std::int64_t, so the literal is an integer and never a float or a bool.
inline Expression int_lit(std::int64_t value) { return lit(PrimV(value)); }
// The parameter becomes a std::string first, so PrimV picks its alternative from a string and not
// from a char pointer.
inline Expression str_lit(std::string value) { return lit(PrimV(std::move(value))); }

inline Box<Expression> box(Expression e) { return Box<Expression>(std::move(e)); }

// The type of op selects the node: a BooleanOp gives OperatorExpr<BooleanOp>, an ArithmeticOp
// gives OperatorExpr<ArithmeticOp>.
template <class Op>
Expression binary(Op op, Expression left, Expression right) {
  return OperatorExpr<Op>{op, box(std::move(left)), box(std::move(right))};
}
// The operand goes into the left slot and the right one stays empty, which is how a unary node
// differs from a binary one.
template <class Op>
Expression unary(Op op, Expression operand) {
  return OperatorExpr<Op>{op, box(std::move(operand)), std::nullopt};
}
inline Expression general(GeneralExpr g) { return Expression(std::move(g)); }
// The key is stored as a variable node holding its name, not as a string literal; expected trees
// and texts must reflect that.
inline Expression property(Expression base, std::string key) {
  return general(PropertyAccess{box(std::move(base)), box(var(std::move(key)))});
}
inline Expression subscript(Expression list, Expression index) {
  return general(ListAccess{box(std::move(list)), box(std::move(index))});
}
inline Expression function(std::string name, std::vector<Expression> args, bool distinct = false) {
  return FunctionE{std::move(name), std::move(args), distinct};
}

// ---- parse-level ----

inline ParseExpr p_atom(decltype(ParseAtom::node) node, TokenSpan span = {}) {
  return ParseExpr(ParseAtom{std::move(node), span});
}
inline ParseExpr p_var(std::string name, TokenSpan span = {}) { return p_atom(ParseVariable{std::move(name)}, span); }
inline ParseExpr p_lit(LiteralValue value, TokenSpan span = {}) { return p_atom(std::move(value), span); }
// The value is unsigned, so a negative number is written as a Minus prefix around it.
inline ParseExpr p_int(std::uint64_t value, IntegerRadix radix = IntegerRadix::Decimal) {
  return p_lit(IntegerLiteral{value, radix});
}
inline ParseExpr p_str(std::string_view text) { return p_lit(TokenText(text)); }
inline ParseExpr p_paren(ParseExpr inner) { return p_atom(ParseParenthesized{SharedBox<ParseExpr>(std::move(inner))}); }
// The four empty braces are the span fields; the operator comes last, after the operands and
// spans.
inline ParseExpr p_infix(InfixOperator op, ParseExpr left, ParseExpr right) {
  return InfixOperation{SharedBox<ParseExpr>(std::move(left)), SharedBox<ParseExpr>(std::move(right)), {}, {}, {}, {},
                        op};
}
inline ParseExpr p_prefix(PrefixOperator op, ParseExpr operand) {
  return PrefixOperation{SharedBox<ParseExpr>(std::move(operand)), {}, {}, {}, op};
}
inline ParseExpr p_postfix(ParseExpr subject, Postfix postfix) {
  return PostfixOperation{SharedBox<ParseExpr>(std::move(subject)), {}, {}, {}, std::move(postfix)};
}
inline ParseExpr p_prop(ParseExpr subject, std::string key) {
  return p_postfix(std::move(subject), PropertyLookup{std::move(key)});
}
// Wraps even when the list is empty, unlike map_label_predicate, which returns the subject when no
// labels were written.
inline ParseExpr p_labels(ParseExpr subject, std::vector<std::string> labels) {
  return LabelPredicate{std::move(labels), SharedBox<ParseExpr>(std::move(subject)), {}, {}, {}};
}
// The result always holds a value; an absent child is written as std::nullopt instead.
inline std::optional<SharedBox<ParseExpr>> p_opt(ParseExpr e) { return SharedBox<ParseExpr>(std::move(e)); }

}  // namespace zarn::ql::testing
