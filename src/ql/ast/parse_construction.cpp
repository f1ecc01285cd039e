/*
 * Builds parse nodes whose spans are computed from the pieces passed in, and packs simple list
 * items into a compact form. Both the operator chain and the single optional operator go through
 * wrap_prefix, so they produce the same span layout. list_item_of and list_item_expression are
 * inverses: an item is packed only when its spans are the ones the second function would rebuild.
 * A change to the spans of a prefix node must therefore be matched in list_item_of.
 */
#include "ql/ast/parse_construction.h"

#include <algorithm>

#include "types/overload.h"

namespace zarn::ql {

namespace {

ParseExpr wrap_prefix(const PrefixToken& op, ParseExpr operand) {
  // Read before the operand is moved into its box. Parentheses are not counted: for `-(a)` at
  // tokens 0 to 3 the operand is (2, 3) and the whole is (0, 3), which leaves out the closing
  // parenthesis.
  const TokenSpan operand_span = span_of(operand);
  const TokenSpan whole{std::min(op.span.start, operand_span.start), std::max(op.span.end, operand_span.end)};
  return PrefixOperation{SharedBox<ParseExpr>(std::move(operand)), whole, op.span, operand_span, op.op};
}

// The literal of an atom that is one literal token at `position`.
const LiteralValue* single_token_literal(const ParseExpr& expr, std::uint64_t position) {
  const ParseAtom* atom = expr.atom();
  if (atom == nullptr || atom->span != TokenSpan{position, position + 1}) return nullptr;
  return std::get_if<LiteralValue>(&atom->node);
}

}  // namespace

TokenSpan atom_span(const ParseAtom& atom) {
  // Nested parentheses are followed in a loop: depth costs no stack.
  const ParseAtom* current = &atom;
  while (const auto* parenthesized = std::get_if<ParseParenthesized>(&current->node)) {
    const ParseExpr& inner = *parenthesized->inner;
    const ParseAtom* inner_atom = inner.atom();
    // The inner node is not an atom, so span_of reads its stored span and does not come back here.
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
                        [](const SharedBox<ParseAtom>& atom) { return atom_span(*atom); },
                    },
                    expr.node);
}

ParseExpr fold_chain_expression(std::vector<PrefixToken> operators, ParseExpr operand) {
  // Reversed because the operator written last binds closest. For `- + x` at tokens 0 to 2, `+`
  // first wraps x as (1, 3), then `-` wraps that as (0, 3).
  for (auto it = operators.rbegin(); it != operators.rend(); ++it) operand = wrap_prefix(*it, std::move(operand));
  return operand;
}

ParseExpr map_prefix_operation(std::optional<PrefixToken> op, ParseExpr operand) {
  if (!op) return operand;
  return wrap_prefix(*op, std::move(operand));
}

ParseExpr map_label_predicate(TokenSpan subject_span, ParseExpr subject, std::optional<LabelList> labels) {
  if (!labels) return subject;
  // Uses the caller's subject_span as given: a subject at (0, 1) with labels at (1, 5) gives (0,
  // 5).
  const TokenSpan whole{std::min(labels->span.start, subject_span.start),
                        std::max(subject_span.end, labels->span.end)};
  return LabelPredicate{std::move(labels->labels), SharedBox<ParseExpr>(std::move(subject)), whole, labels->span,
                        subject_span};
}

ParseListItem list_item_of(ParseExpr item) {
  // For `(1)` at token 0 this is (1, 2), but the atom's own span is (0, 3), so the literal test
  // fails and the parentheses are kept.
  const TokenSpan span = span_of(item);
  if (const LiteralValue* literal = single_token_literal(item, span.start)) {
    return ParseLiteralItem{*literal, span.start, std::nullopt};
  }
  // Exactly what map_prefix_operation builds for a sign token before a literal.
  if (const auto* prefix = std::get_if<PrefixOperation>(&item.node);
      prefix != nullptr && prefix->op != PrefixOperator::Not) {
    const std::uint64_t p = prefix->span.start;
    const LiteralValue* literal = single_token_literal(*prefix->operand, p + 1);
    // The packed item stores only p, so every span must be derivable from it: `-5` at 7 needs (7,
    // 9), (7, 8) and (8, 9).
    if (literal != nullptr && prefix->span == TokenSpan{p, p + 2} && prefix->operator_span == TokenSpan{p, p + 1} &&
        prefix->operand_span == TokenSpan{p + 1, p + 2}) {
      return ParseLiteralItem{*literal, p, prefix->op};
    }
  }
  return SharedBox<ParseExpr>(std::move(item));
}

ParseExpr list_item_expression(const ParseListItem& item) {
  if (const auto* node = std::get_if<SharedBox<ParseExpr>>(&item)) return **node;
  const auto& literal = std::get<ParseLiteralItem>(item);
  // A sign takes the first token, so a signed item at position 7 has its literal at 8.
  const std::uint64_t at = literal.sign ? literal.position + 1 : literal.position;
  ParseExpr atom(ParseAtom{literal.value, TokenSpan{at, at + 1}});
  if (!literal.sign) return atom;
  return map_prefix_operation(PrefixToken{*literal.sign, TokenSpan{literal.position, literal.position + 1}},
                              std::move(atom));
}

std::pair<TokenSpan, ParseExpr> box_atom_with_span(ParseAtom atom) {
  // For `(n)` at token 0 the returned span is (1, 2), while the atom itself still holds (0, 3).
  const TokenSpan span = atom_span(atom);
  return {span, ParseExpr(std::move(atom))};
}

}  // namespace zarn::ql
