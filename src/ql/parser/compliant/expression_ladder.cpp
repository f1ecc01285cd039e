// The precedence ladder: one level per binding strength, each folding its
// operators to the left. Loosest first:
//   OR, XOR, AND, NOT, comparison, predicate suffixes (STARTS WITH, ENDS
//   WITH, CONTAINS, IN, IS [NOT] NULL), + -, * / %, ^, unary sign, label
//   test, postfix accessors over an atom.

#include <initializer_list>
#include <utility>
#include <vector>

#include "ql/ast/parse_construction.h"
#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

namespace {

// An item such as 1, -2.5 or 'text' before a comma reaches three tokens at
// most: not worth an entry.
constexpr MemoCell kExpressionCell{"expression", 3};

// Both spans are read first, because the operands are moved into their boxes while the braces are
// filled from left to right. In 1 + 2 the operands span tokens 0 to 1 and 2 to 3, op_span is 1 to
// 2, and the node covers 0 to 3.
ParseExpr fold_infix(ParseExpr left, ParseExpr right, InfixOperator op, TokenSpan op_span) {
  const TokenSpan left_span = span_of(left);
  const TokenSpan right_span = span_of(right);
  return InfixOperation{SharedBox<ParseExpr>(std::move(left)),
                        SharedBox<ParseExpr>(std::move(right)),
                        cover(left_span, right_span),
                        left_span,
                        right_span,
                        op_span,
                        op};
}

// operand (operator operand)*: an operator without an operand after it is
// given back, together with the errors of that try.
template <Mode M, class Operand, class Operator>
Result<M, ParseExpr> infix_level(Cursor& in, Operand operand, Operator op) {
  // The first operand is required. With no operator after it the loop ends at once and the operand
  // goes up unchanged, so a level that finds no operator adds no node.
  Result<M, ParseExpr> acc = operand(in);
  if (!acc) return acc;
  for (;;) {
    // This point lies before the operator, so giving up returns the cursor to the end of the last
    // complete operand: 1 + 2 + yields 1 + 2 and leaves the second + unread.
    const SavePoint before = in.save();
    const std::optional<InfixOperator> code = op(in);
    if (!code) {
      in.rewind(before);
      break;
    }
    const TokenSpan op_span{before.pos, in.pos()};
    Result<M, ParseExpr> right = operand(in);
    if (!right) {
      in.rewind(before);
      break;
    }
    // The tree so far becomes the left operand, so 1 - 2 - 3 is (1 - 2) - 3. In Check mode acc
    // keeps the success of the first operand.
    if constexpr (emits<M>) acc = fold_infix(std::move(*acc), std::move(*right), *code, op_span);
  }
  return acc;
}

struct PunctOperator {
  PunctMatcher matcher;
  InfixOperator op;
};

// The first operator of the table that matches, tried in table order.
std::optional<InfixOperator> punct_operator(Cursor& in, std::initializer_list<PunctOperator> table) {
  const SavePoint start = in.save();
  for (const PunctOperator& entry : table) {
    if (entry.matcher(in)) return entry.op;
    in.rewind(start);
  }
  return std::nullopt;
}

// ---- postfix accessors (level 12) ------------------------------------------------

// [index] or [lower..upper] with either bound optional.
template <Mode M>
Result<M, Postfix> index_or_slice(Cursor& in) {
  // The slice with a lower bound goes first, as [1] and [1..2] begin alike. Its failure costs a
  // second reading of the expression, which the memo of expression_rule can answer when the
  // expression is long.
  return delimited(in, PunctKind::LBracket, PunctKind::RBracket, [](Cursor& c) -> Result<M, Postfix> {
    const SavePoint start = c.save();
    if (Result<M, ParseExpr> lower = expression_rule<M>(c); lower && expect_adjacent_dots(c)) {
      Result<M, ParseExpr> upper = maybe(c, expression_rule<M>);
      if constexpr (emits<M>) {
        return Postfix(ParseListSlice{SharedBox<ParseExpr>(std::move(*lower)), box_optional(std::move(upper))});
      } else {
        return true;
      }
    }
    c.rewind(start);
    if (Result<M, ParseExpr> index = expression_rule<M>(c)) {
      if constexpr (emits<M>) {
        return Postfix(ParseListIndex{SharedBox<ParseExpr>(std::move(*index))});
      } else {
        return true;
      }
    }
    // What remains is a slice without a lower bound, such as [..3] or [..]; the missing lower
    // bound is stored as nullopt.
    c.rewind(start);
    if (!expect_adjacent_dots(c)) return fail<M, Postfix>();
    Result<M, ParseExpr> upper = maybe(c, expression_rule<M>);
    if constexpr (emits<M>) {
      return Postfix(ParseListSlice{std::nullopt, box_optional(std::move(upper))});
    } else {
      return true;
    }
  });
}

// An index or slice, else . and a name.
template <Mode M>
Result<M, Postfix> postfix_accessor(Cursor& in) {
  const SavePoint start = in.save();
  if (Result<M, Postfix> bracket = index_or_slice<M>(in)) return bracket;
  in.rewind(start);
  if (!expect_dot(in)) return fail<M, Postfix>();
  Result<M, std::string> key = name_of<M>(in);
  if constexpr (emits<M>) {
    if (!key) return std::nullopt;
    return Postfix(PropertyLookup{std::move(*key)});
  } else {
    return key;
  }
}

// Reads an atom and then wraps it once per accessor, innermost first: a.b[0] is the index 0
// applied to the lookup of b on a.
template <Mode M>
Result<M, ParseExpr> postfix_level(Cursor& in) {
  Result<M, ParseAtom> atom = atom_rule<M>(in);
  if (!atom) return fail<M, ParseExpr>();
  Result<M, ParseExpr> acc{};
  if constexpr (emits<M>) {
    acc.emplace(std::move(*atom));
  } else {
    acc = true;
  }
  for (;;) {
    const SavePoint before = in.save();
    Result<M, Postfix> accessor = postfix_accessor<M>(in);
    if (!accessor) {
      in.rewind(before);
      break;
    }
    if constexpr (emits<M>) {
      // Taken before *acc is moved into the new node. In a.b.c the second round has the subject at
      // tokens 0 to 3 and the accessor at 3 to 5.
      const TokenSpan subject_span = span_of(*acc);
      const TokenSpan accessor_span{before.pos, in.pos()};
      acc = ParseExpr(PostfixOperation{SharedBox<ParseExpr>(std::move(*acc)), cover(subject_span, accessor_span),
                                       subject_span, accessor_span, std::move(*accessor)});
    }
  }
  return acc;
}

// ---- label test and sign (levels 11, 10) -----------------------------------------------

template <Mode M>
Result<M, ParseExpr> label_level(Cursor& in) {
  // Labels follow the whole postfix chain, so a.b:L tests a.b and not a. They are optional;
  // without them map_label_predicate is still called and gets an empty optional.
  Result<M, ParseExpr> head = postfix_level<M>(in);
  if (!head) return head;
  Result<M, LabelList> labels = maybe(in, node_labels_rule<M>);
  if constexpr (emits<M>) {
    const TokenSpan head_span = span_of(*head);
    return map_label_predicate(head_span, std::move(*head), std::move(labels));
  } else {
    return head;
  }
}

// At most one + or -, then the operand.
template <Mode M>
Result<M, ParseExpr> sign_level(Cursor& in) {
  const SavePoint start = in.save();
  const TokenSpan sign_span{start.pos, start.pos + 1};
  std::optional<PrefixToken> sign;
  if (expect_plus(in)) {
    sign = PrefixToken{PrefixOperator::Plus, sign_span};
  } else {
    in.rewind(start);
    if (expect_minus(in)) {
      sign = PrefixToken{PrefixOperator::Minus, sign_span};
    } else {
      in.rewind(start);
    }
  }
  // The operand comes from label_level and not from this level, so a second sign in a row is not
  // read as a sign here. Without a sign the optional stays empty, and map_prefix_operation is
  // called all the same.
  Result<M, ParseExpr> operand = label_level<M>(in);
  if (!operand) return operand;
  if constexpr (emits<M>) {
    return map_prefix_operation(sign, std::move(*operand));
  } else {
    return operand;
  }
}

// ---- arithmetic (levels 9, 8) -----------------------------------------------------------

template <Mode M>
Result<M, ParseExpr> power_level(Cursor& in) {
  // A sign binds tighter than the caret, so -2 ^ 2 is (-2) ^ 2 and 2 ^ -1 needs no parentheses.
  // The fold is to the left here too: 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2, which is 64 and not 512.
  return infix_level<M>(in, sign_level<M>, [](Cursor& c) {
    return punct_operator(c, {{expect_caret_filtered, InfixOperator::Power}});
  });
}

template <Mode M>
Result<M, ParseExpr> multiplicative_level(Cursor& in) {
  return infix_level<M>(in, power_level<M>, [](Cursor& c) {
    return punct_operator(c, {{expect_asterisk, InfixOperator::Multiply},
                              {expect_slash, InfixOperator::Divide},
                              {expect_percent, InfixOperator::Modulo}});
  });
}

// ---- predicate suffixes (level 6) -----------------------------------------------------------

// STARTS WITH or ENDS WITH (the first word spaced on both sides), or CONTAINS
// (spaced before it).
std::optional<InfixOperator> string_match_operator(Cursor& in) {
  const SavePoint start = in.save();
  if (expect_kw_starts_space_both(in) && expect_kw_with(in)) return InfixOperator::StartsWith;
  in.rewind(start);
  if (expect_kw_ends_space_both(in) && expect_kw_with(in)) return InfixOperator::EndsWith;
  in.rewind(start);
  if (expect_kw_contains_space_before(in)) return InfixOperator::Contains;
  return std::nullopt;
}

std::optional<InfixOperator> in_operator(Cursor& in) {
  if (expect_kw_in_filtered(in)) return InfixOperator::In;
  return std::nullopt;
}

// IS NULL (false) or IS NOT NULL (true).
std::optional<bool> null_test(Cursor& in) {
  const SavePoint start = in.save();
  if (expect_kw_is_space_both(in) && expect_kw_null(in)) return false;
  in.rewind(start);
  if (expect_kw_is_space_both(in) && expect_kw_not_space_after(in) && expect_kw_null(in)) return true;
  return std::nullopt;
}

// This level has its own loop in place of infix_level because IS NULL takes no right operand.
// Suffixes stack to the left: a IN b IS NULL tests the result of a IN b.
template <Mode M>
Result<M, ParseExpr> predicate_level(Cursor& in) {
  Result<M, ParseExpr> acc = additive_expression_rule<M>(in);
  if (!acc) return acc;
  for (;;) {
    const SavePoint before = in.save();
    // Operator words, then an additive operand.
    const auto two_operand_suffix = [&](std::optional<InfixOperator> code) {
      if (!code) return false;
      const TokenSpan op_span{before.pos, in.pos()};
      // An additive operand keeps further suffixes out: a IN b + c takes b + c as its right side,
      // and a suffix after that applies to the whole of it.
      Result<M, ParseExpr> right = additive_expression_rule<M>(in);
      if (!right) return false;
      if constexpr (emits<M>) acc = fold_infix(std::move(*acc), std::move(*right), *code, op_span);
      return true;
    };
    // The operator is matched while the argument is evaluated, so the lambda starts with the
    // cursor just past it. A false result may leave operator words consumed, hence the rewind
    // before the next try.
    if (two_operand_suffix(string_match_operator(in))) continue;
    in.rewind(before);
    if (two_operand_suffix(in_operator(in))) continue;
    in.rewind(before);
    // The condition asks whether a test was found, not its value: IS NULL yields an optional that
    // holds false, and that still enters the branch.
    if (const std::optional<bool> negated = null_test(in)) {
      if constexpr (emits<M>) {
        const TokenSpan operand_span = span_of(*acc);
        const TokenSpan check_span{before.pos, in.pos()};
        acc = ParseExpr(NullCheck{SharedBox<ParseExpr>(std::move(*acc)), cover(operand_span, check_span), operand_span,
                                  check_span, *negated});
      }
      continue;
    }
    in.rewind(before);
    break;
  }
  return acc;
}

// ---- comparison, NOT, AND, XOR, OR (levels 5 to 1) -------------------------------------------

template <Mode M>
Result<M, ParseExpr> comparison_level(Cursor& in) {
  // Longer operators stand before those they begin with, because the first match wins: < ahead of
  // <= could take the first half and leave = where the operand has to start.
  return infix_level<M>(in, predicate_level<M>, [](Cursor& c) {
    return punct_operator(c, {{expect_less_than_greater_than, InfixOperator::NotEqual},
                              {expect_less_than_equal, InfixOperator::LessThanOrEqual},
                              {expect_less_than, InfixOperator::LessThan},
                              {expect_greater_than_equal, InfixOperator::GreaterThanOrEqual},
                              {expect_greater_than, InfixOperator::GreaterThan},
                              {expect_equal, InfixOperator::Equal}});
  });
}

// NOT* comparison; each NOT wraps everything after it.
template <Mode M>
Result<M, ParseExpr> not_level(Cursor& in) {
  // Collected in source order, outermost first: NOT NOT a puts two entries here, and
  // fold_chain_expression gets them together with the operand. That operand is a whole comparison,
  // so NOT a = b negates a = b.
  std::vector<PrefixToken> nots;
  for (;;) {
    const std::uint64_t at = in.pos();
    if (!expect_kw_not(in)) break;
    if constexpr (emits<M>) nots.push_back({PrefixOperator::Not, {at, at + 1}});
  }
  Result<M, ParseExpr> operand = comparison_level<M>(in);
  if (!operand) return operand;
  if constexpr (emits<M>) {
    return fold_chain_expression(std::move(nots), std::move(*operand));
  } else {
    return operand;
  }
}

std::optional<InfixOperator> keyword_operator(Cursor& in, const KeywordMatcher& matcher, InfixOperator op) {
  if (matcher(in)) return op;
  return std::nullopt;
}

template <Mode M>
Result<M, ParseExpr> and_level(Cursor& in) {
  return infix_level<M>(in, not_level<M>, [](Cursor& c) {
    return keyword_operator(c, expect_kw_and_space_both, InfixOperator::And);
  });
}

template <Mode M>
Result<M, ParseExpr> xor_level(Cursor& in) {
  return infix_level<M>(in, and_level<M>, [](Cursor& c) {
    return keyword_operator(c, expect_kw_xor_space_both, InfixOperator::Xor);
  });
}

// Together with the levels below, NOT a AND b XOR c OR d reads as (((NOT a) AND b) XOR c) OR d.
template <Mode M>
Result<M, ParseExpr> or_level(Cursor& in) {
  return infix_level<M>(in, xor_level<M>, [](Cursor& c) {
    return keyword_operator(c, expect_kw_or_space_both, InfixOperator::Or);
  });
}

}  // namespace

template <Mode M>
Result<M, ParseExpr> additive_expression_rule(Cursor& in) {
  return infix_level<M>(in, multiplicative_level<M>, [](Cursor& c) {
    return punct_operator(c, {{expect_plus, InfixOperator::Plus}, {expect_minus, InfixOperator::Minus}});
  });
}

// The depth guard encloses the memo, so a call passes the guard even when a stored result answers
// it.
template <Mode M>
Result<M, ParseExpr> expression_rule(Cursor& in) {
  return recurse(in, [](Cursor& c) { return memoised(c, kExpressionCell, or_level<M>); });
}

// The template bodies are visible in this file alone, so other files link against these four
// instantiations; a new mode or a changed signature has to be repeated here.
template Result<Mode::Emit, ParseExpr> additive_expression_rule<Mode::Emit>(Cursor&);
template Result<Mode::Check, ParseExpr> additive_expression_rule<Mode::Check>(Cursor&);
template Result<Mode::Emit, ParseExpr> expression_rule<Mode::Emit>(Cursor&);
template Result<Mode::Check, ParseExpr> expression_rule<Mode::Check>(Cursor&);

}  // namespace zarn::ql::parser
