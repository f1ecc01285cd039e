#pragma once
// The construction steps the grammar's rules apply to their raw results to
// build parse-level expressions: folding prefix operators, wrapping label
// predicates, pairing an atom with its span. Each takes ownership of its
// input and never fails.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/ast/parse_tree.h"

namespace zarn::ql {

// A prefix operator as read: NOT, + or -, and its token span.
struct PrefixToken {
  PrefixOperator op = PrefixOperator::Not;
  TokenSpan span;
};

// The labels written after a subject, with the span of the whole list.
struct LabelList {
  std::vector<std::string> labels;
  TokenSpan span;
};

// The whole span of a node. A Parenthesized atom reports the span of the
// expression inside; the parentheses lie outside it.
TokenSpan span_of(const ParseExpr& expr);
TokenSpan atom_span(const ParseAtom& atom);

// Wraps `operand` in one PrefixOperation per operator, the first written
// outermost; each node spans from its own operator to the end of the operand.
// With no operators the operand comes back unchanged.
ParseExpr fold_chain_expression(std::vector<PrefixToken> operators, ParseExpr operand);

// The operand itself without an operator, else one PrefixOperation.
ParseExpr map_prefix_operation(std::optional<PrefixToken> op, ParseExpr operand);

// The subject itself without labels, else a LabelPredicate spanning both.
ParseExpr map_label_predicate(TokenSpan subject_span, ParseExpr subject, std::optional<LabelList> labels);

// A list literal's item: a ParseLiteralItem when the item is a literal with
// at most one + or - before it, else the expression itself.
ParseListItem list_item_of(ParseExpr item);

// The item as the expression the grammar read: the stored one, or the nodes
// of a literal item rebuilt (an atom spanning its token, under a
// PrefixOperation for a sign).
ParseExpr list_item_expression(const ParseListItem& item);

// The atom's span (read before the atom moves) and the atom as an expression,
// so that postfix and label rules know where it lies without opening it.
std::pair<TokenSpan, ParseExpr> box_atom_with_span(ParseAtom atom);

}  // namespace zarn::ql
