// Atoms: the operand at the bottom of the ladder. The order of the choice is
// part of the grammar: COUNT(*) before a function call, ALL/ANY/NONE/SINGLE
// with a filter before a call, a bracket first as a list literal, then as
// either comprehension, a parenthesis first as a pattern predicate, then as
// a parenthesised expression, and a keyword as a variable only last.

#include <utility>
#include <vector>

#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

namespace {

// Shows the pattern the rules here follow. In Emit mode a rule returns the node or nullopt; in
// Check mode it returns just whether the input matched and builds no node. Both modes must read
// the same tokens, or a check would disagree with the parse.
template <Mode M>
Result<M, LiteralValue> literal(Cursor& in) {
  if constexpr (emits<M>) {
    return expect_literal(in);
  } else {
    return expect_literal(in).has_value();
  }
}

// One item, compacted as soon as it is read: a long data list never holds
// an expression node per literal.
template <Mode M>
Result<M, ParseListItem> list_item(Cursor& in) {
  return map_result<M, ParseListItem>(expression_rule<M>(in), [](auto item) { return list_item_of(std::move(item)); });
}

// [expression, ...]
template <Mode M>
Result<M, ParseListLiteral> list_literal(Cursor& in) {
  auto items = delimited(in, PunctKind::LBracket, PunctKind::RBracket,
                         [](Cursor& c) { return separated(c, LoopSpec{}, expect_comma, list_item<M>); });
  if constexpr (emits<M>) {
    if (!items) return std::nullopt;
    return ParseListLiteral{std::move(*items)};
  } else {
    return items;
  }
}

// key: expression
template <Mode M>
Result<M, ParseMapEntry> map_entry(Cursor& in) {
  const std::uint64_t key_start = in.pos();
  Result<M, std::string> key = symbolic_name<M>(in);
  if (!key || !expect_colon(in)) return fail<M, ParseMapEntry>();
  Result<M, ParseExpr> value = expression_rule<M>(in);
  if constexpr (emits<M>) {
    if (!value) return std::nullopt;
    // The span covers the key token alone, not the value: a key at token 5 gets 5..6.
    return ParseMapEntry{std::move(*key), std::move(*value), TokenSpan{key_start, key_start + 1}};
  } else {
    return value;
  }
}

// Wraps the entries of map_literal_rule in an atom node. The bare rule is kept apart because it is
// also instantiated for use outside this file.
template <Mode M>
Result<M, ParseMapLiteral> map_literal(Cursor& in) {
  auto entries = map_literal_rule<M>(in);
  if constexpr (emits<M>) {
    if (!entries) return std::nullopt;
    return ParseMapLiteral{std::move(*entries)};
  } else {
    return entries;
  }
}

// The same split as for maps: parameter_rule yields the plain name, and the node is added here.
template <Mode M>
Result<M, ParseParameter> parameter(Cursor& in) {
  auto name = parameter_rule<M>(in);
  if constexpr (emits<M>) {
    if (!name) return std::nullopt;
    return ParseParameter{std::move(*name)};
  } else {
    return name;
  }
}

// ---- CASE ------------------------------------------------------------------------------

// WHEN expression THEN expression
template <Mode M>
Result<M, ParseWhenThen> when_then(Cursor& in) {
  if (!expect_kw_when(in)) return fail<M, ParseWhenThen>();
  Result<M, ParseExpr> when = expression_rule<M>(in);
  if (!when || !expect_kw_then(in)) return fail<M, ParseWhenThen>();
  Result<M, ParseExpr> then = expression_rule<M>(in);
  if constexpr (emits<M>) {
    if (!then) return std::nullopt;
    // Nothing is moved until both expressions have been read, so a failure after THEN leaves no
    // half-built branch.
    return ParseWhenThen{SharedBox<ParseExpr>(std::move(*when)), SharedBox<ParseExpr>(std::move(*then))};
  } else {
    return then;
  }
}

// One or more WHEN ... THEN ..., each failing item reported in CaseAlternative.
template <Mode M>
auto case_alternatives(Cursor& in) {
  // The minimum of one matters to case_expression: reading no WHEN has to count as a failure,
  // since that is how it notices that a test expression comes first.
  return repeat(in, LoopSpec{.at_least = 1}, [](Cursor& c) {
    return in_context(c, GrammarRule::CaseAlternative, when_then<M>);
  });
}

template <Mode M>
Result<M, ParseExpr> else_part(Cursor& in) {
  if (!expect_kw_else(in)) return fail<M, ParseExpr>();
  return expression_rule<M>(in);
}

// CASE [test] (WHEN ... THEN ...)+ [ELSE ...] END: the generic form (no test)
// is tried first.
template <Mode M>
Result<M, ParseCase> case_expression(Cursor& in) {
  if (!expect_kw_case(in)) return fail<M, ParseCase>();
  // Saved after the CASE keyword, so a rewind returns to the first token behind it and the keyword
  // is not read twice.
  const SavePoint start = in.save();
  Result<M, ParseExpr> test{};
  auto alternatives = case_alternatives<M>(in);
  // For CASE x WHEN 1 THEN 2 END the first attempt fails at x. The cursor goes back to x, x is
  // read as the test, and the alternatives are read again. An error inside the WHEN part of the
  // generic form also leads here, and the second attempt then has to fail on its own.
  if (!alternatives) {
    in.rewind(start);
    test = expression_rule<M>(in);
    if (!test) return fail<M, ParseCase>();
    alternatives = case_alternatives<M>(in);
    if (!alternatives) return fail<M, ParseCase>();
  }
  Result<M, ParseExpr> else_ = maybe(in, else_part<M>);
  if (!expect_kw_end(in)) return fail<M, ParseCase>();
  if constexpr (emits<M>) {
    ParseCase out;
    // The test is empty in the generic form, so its presence in the node tells the two forms
    // apart.
    if (test) out.test.emplace(std::move(*test));
    out.alternatives = std::move(*alternatives);
    if (else_) out.else_.emplace(std::move(*else_));
    return out;
  } else {
    return true;
  }
}

// ---- COUNT(*), parentheses, calls, variables ---------------------------------------------

template <Mode M>
Result<M, ParseCountStar> count_star(Cursor& in) {
  // COUNT(x) passes the keyword and the parenthesis but fails at x. atom_choice then rewinds, and
  // the text is read later as an ordinary function call.
  if (!expect_kw_count(in)) return fail<M, ParseCountStar>();
  const bool ok = delimited(in, PunctKind::LParen, PunctKind::RParen, expect_asterisk);
  if constexpr (emits<M>) {
    if (!ok) return std::nullopt;
    return ParseCountStar{};
  } else {
    return ok;
  }
}

// Returns a node of its own instead of the inner expression, so the tree records that parentheses
// were written.
template <Mode M>
Result<M, ParseParenthesized> parenthesized(Cursor& in) {
  Result<M, ParseExpr> inner = delimited(in, PunctKind::LParen, PunctKind::RParen, expression_rule<M>);
  if constexpr (emits<M>) {
    if (!inner) return std::nullopt;
    return ParseParenthesized{SharedBox<ParseExpr>(std::move(*inner))};
  } else {
    return inner;
  }
}

// The namespace parts (each a name directly followed by a dot), then the name.
template <Mode M>
Result<M, ParseFunctionInvocation> function_name(Cursor& in) {
  // Fills only the namespace and the name; the arguments are still missing from this value.
  return qualified_name<ParseFunctionInvocation, M>(in);
}

inline constexpr KeywordMatcher expect_kw_distinct{KeywordId::Distinct};

// ( [DISTINCT] expression, ... )
template <Mode M>
Result<M, ParseFunctionInvocation> function_arguments(Cursor& in) {
  return delimited(in, PunctKind::LParen, PunctKind::RParen, [](Cursor& c) -> Result<M, ParseFunctionInvocation> {
    // Must be tried before the arguments, since it belongs to the call and not to the first
    // expression: count(DISTINCT x) gives distinct = true and the single argument x.
    const bool distinct = maybe(c, expect_kw_distinct);
    auto args = separated(c, LoopSpec{}, expect_comma, expression_rule<M>);
    if constexpr (emits<M>) {
      if (!args) return std::nullopt;
      ParseFunctionInvocation out;
      out.args = std::move(*args);
      out.distinct = distinct;
      return out;
    } else {
      return args;
    }
  });
}

template <Mode M>
Result<M, ParseFunctionInvocation> function_invocation(Cursor& in) {
  // The call is read in two halves, each a partly filled ParseFunctionInvocation. For a.b.f(1)
  // this half holds the namespace parts a and b and the name f, and the next holds the argument 1.
  Result<M, ParseFunctionInvocation> name = in_context(in, GrammarRule::FunctionName, function_name<M>);
  if (!name) return name;
  Result<M, ParseFunctionInvocation> arguments = function_arguments<M>(in);
  if constexpr (emits<M>) {
    if (!arguments) return std::nullopt;
    // The name is moved into the arguments' value, which already carries args and distinct. Any
    // field added to the type must be set in one half and, if it belongs to the name, carried over
    // here.
    arguments->namespace_ = std::move(name->namespace_);
    arguments->name = std::move(name->name);
  }
  return arguments;
}

// Matches on a name alone, whatever follows it. Tried before function_invocation, it would accept
// the f of f(x) and leave the parenthesis unread.
template <Mode M>
Result<M, ParseVariable> variable(Cursor& in) {
  Result<M, std::string> name = name_of<M>(in);
  if constexpr (emits<M>) {
    if (!name) return std::nullopt;
    return ParseVariable{std::move(*name)};
  } else {
    return name;
  }
}

// Reads a relationship pattern used as a condition, such as (a)-->(b), and wraps the chain in an
// atom node.
template <Mode M>
Result<M, ParsePatternPredicate> pattern_predicate(Cursor& in) {
  Result<M, ParsePatternChain> chain = relationships_pattern_rule<M>(in);
  if constexpr (emits<M>) {
    if (!chain) return std::nullopt;
    return ParsePatternPredicate{std::move(*chain)};
  } else {
    return chain;
  }
}

// ---- the choice ---------------------------------------------------------------------------

template <Mode M>
Result<M, ParseAtom> atom_choice(Cursor& in) {
  const SavePoint start = in.save();
  Result<M, ParseAtom> out{};
  // Runs one alternative from the start; on success the atom spans what it read.
  const auto alternative = [&](auto&& rule) {
    // Every alternative starts from the same token, so a failed one may leave the cursor anywhere.
    // There is no rewind after the last failure; a caller that wants to try something else must
    // restore its own save point.
    in.rewind(start);
    auto value = rule(in);
    if (!value) return false;
    if constexpr (emits<M>) {
      // The end is the position after the last token read. f(x) starting at token 7 takes four
      // tokens and gets the span 7..11.
      out.emplace(ParseAtom{std::move(*value), TokenSpan{start.pos, in.pos()}});
    } else {
      out = true;
    }
    return true;
  };
  // Adds the rule's label as context to its errors. The parameter and the parenthesised expression
  // go without one, so their failures carry only the Atom context and whatever their inner rules
  // add.
  const auto labelled = [&](GrammarRule label, auto&& rule) {
    return alternative([&](Cursor& c) { return in_context(c, label, rule); });
  };
  // The || chain stops at the first match, not the longest, so reordering changes what is
  // accepted. If parenthesized came before the pattern predicate, (a)-->(b) would end after (a). A
  // list comprehension with a bar, [x IN xs | x], first fails as a list literal at the bar and is
  // then read again from the bracket.
  if (labelled(GrammarRule::AcyclicLiteral, literal<M>) || labelled(GrammarRule::ListLiteral, list_literal<M>) ||
      labelled(GrammarRule::MapLiteral, map_literal<M>) || alternative(parameter<M>) ||
      labelled(GrammarRule::CaseExpression, case_expression<M>) || labelled(GrammarRule::CountStar, count_star<M>) ||
      labelled(GrammarRule::ListComprehension, list_comprehension_rule<M>) ||
      labelled(GrammarRule::PatternComprehension, pattern_comprehension_rule<M>) ||
      labelled(GrammarRule::Quantifier, quantifier_rule<M>) ||
      labelled(GrammarRule::RelationshipsPattern, pattern_predicate<M>) || alternative(parenthesized<M>) ||
      labelled(GrammarRule::FunctionInvocation, function_invocation<M>) ||
      labelled(GrammarRule::ExistentialSubquery, existential_subquery_rule<M>) ||
      labelled(GrammarRule::Variable, variable<M>)) {
    return out;
  }
  return fail<M, ParseAtom>();
}

}  // namespace

template <Mode M>
Result<M, ParseAtom> atom_rule(Cursor& in) {
  // Lists, maps, CASE, parentheses and call arguments all lead back here through expression_rule,
  // so each level of nesting passes through recurse.
  return recurse(in, [](Cursor& c) { return in_context(c, GrammarRule::Atom, atom_choice<M>); });
}

template <Mode M>
Result<M, std::string> parameter_rule(Cursor& in) {
  // The dollar sign is consumed separately, so the string returned is the name without it.
  if (!expect_dollar_no_space_after(in)) return fail<M, std::string>();
  if constexpr (emits<M>) {
    return expect_parameter_name(in);
  } else {
    return expect_parameter_name(in).has_value();
  }
}

template <Mode M>
Result<M, std::vector<ParseMapEntry>> map_literal_rule(Cursor& in) {
  // Entries keep the order in which they were written, and repeated keys are not merged: {a: 1, a:
  // 2} yields two entries.
  return delimited(in, PunctKind::LCurly, PunctKind::RCurly,
                   [](Cursor& c) { return separated(c, LoopSpec{}, expect_comma, map_entry<M>); });
}

// The rule templates are defined in this source file, so other translation units can link only to
// the instantiations made here. A new shared rule needs its own line, which covers both modes. A
// result type containing a comma would be split into two macro arguments and needs an alias.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(atom_rule, ParseAtom)
ZARN_INSTANTIATE(parameter_rule, std::string)
ZARN_INSTANTIATE(map_literal_rule, std::vector<ParseMapEntry>)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
