#include "ql/ast/parse_construction.h"

#include <algorithm>

#include "types/overload.h"

namespace zarn::ql {

namespace {

ParseExpr wrap_prefix(const PrefixToken& op, ParseExpr operand) {
  const TokenSpan operand_span = span_of(operand);
  const TokenSpan whole{std::min(op.span.start, operand_span.start), std::max(op.span.end, operand_span.end)};
  return PrefixOperation{Box<ParseExpr>(std::move(operand)), whole, op.span, operand_span, op.op};
}

}  // namespace

TokenSpan atom_span(const ParseAtom& atom) {
  // Nested parentheses are followed in a loop: depth costs no stack.
  const ParseAtom* current = &atom;
  while (const auto* parenthesized = std::get_if<ParseParenthesized>(&current->node)) {
    const ParseExpr& inner = *parenthesized->inner;
    const ParseAtom* inner_atom = inner.atom();
    if (inner_atom == nullptr) return span_of(inner);
    current = inner_atom;
  }
  return current->span;
}

TokenSpan span_of(const ParseExpr& expr) {
  return std::visit(types::Overload{
                        [](const InfixOperation& e) { return e.span; },
                        [](const PrefixOperation& e) { return e.span; },
                        [](const NullCheck& e) { return e.span; },
                        [](const PostfixOperation& e) { return e.span; },
                        [](const LabelPredicate& e) { return e.span; },
                        [](const Box<ParseAtom>& atom) { return atom_span(*atom); },
                    },
                    expr.node);
}

ParseExpr fold_chain_expression(std::vector<PrefixToken> operators, ParseExpr operand) {
  for (auto it = operators.rbegin(); it != operators.rend(); ++it) operand = wrap_prefix(*it, std::move(operand));
  return operand;
}

ParseExpr map_prefix_operation(std::optional<PrefixToken> op, ParseExpr operand) {
  if (!op) return operand;
  return wrap_prefix(*op, std::move(operand));
}

ParseExpr map_label_predicate(TokenSpan subject_span, ParseExpr subject, std::optional<LabelList> labels) {
  if (!labels) return subject;
  const TokenSpan whole{std::min(labels->span.start, subject_span.start),
                        std::max(subject_span.end, labels->span.end)};
  return LabelPredicate{std::move(labels->labels), Box<ParseExpr>(std::move(subject)), whole, labels->span,
                        subject_span};
}

std::pair<TokenSpan, ParseExpr> box_atom_with_span(ParseAtom atom) {
  const TokenSpan span = atom_span(atom);
  return {span, ParseExpr(std::move(atom))};
}

}  // namespace zarn::ql
