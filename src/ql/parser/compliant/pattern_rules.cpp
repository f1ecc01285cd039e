// Graph patterns: node patterns, relationship patterns with their bracketed
// detail and range, chains, parenthesised elements, pattern parts and lists.

#include <utility>
#include <vector>

#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

namespace {

// ---- node patterns ------------------------------------------------------------------------

// : name, in context NodeLabel.
template <Mode M>
Result<M, std::string> label_item(Cursor& in) {
  return in_context(in, GrammarRule::NodeLabel, [](Cursor& c) -> Result<M, std::string> {
    if (!expect_colon(c)) return fail<M, std::string>();
    return symbolic_name<M>(c);
  });
}

// The span is measured around the loop because the items carry names alone: :A:B at position 3
// gives {3, 7}.
template <Mode M>
Result<M, LabelList> label_items(Cursor& in) {
  const std::uint64_t start = in.pos();
  auto labels = repeat(in, LoopSpec{.at_least = 1}, label_item<M>);
  if constexpr (emits<M>) {
    if (!labels) return std::nullopt;
    return LabelList{std::move(*labels), TokenSpan{start, in.pos()}};
  } else {
    return labels;
  }
}

template <Mode M>
Result<M, ParseProperties> properties_in_context(Cursor& in) {
  return in_context(in, GrammarRule::Properties, properties_rule<M>);
}

// [var] [:Label...] [properties]: every part optional, in this order.
template <Mode M>
Result<M, ParseNodePattern> node_pattern_body(Cursor& in) {
  // The variable is read with its span since ParseName carries one. Nothing here can fail, so ()
  // is accepted, and a stray token is caught by the closing parenthesis in node_pattern_rule.
  auto var = maybe_spanned(in, symbolic_name<M>);
  Result<M, LabelList> labels = maybe(in, node_labels_rule<M>);
  Result<M, ParseProperties> properties = maybe(in, properties_in_context<M>);
  if constexpr (emits<M>) {
    // The node's span stays unset here, as the body does not see the parentheses;
    // node_pattern_rule fills it in.
    ParseNodePattern out;
    if (var) out.var = ParseName{std::move(var->value), TokenSpan{var->start, var->end}};
    if (labels) out.labels = std::move(labels->labels);
    out.properties = std::move(properties);
    return out;
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseProperties> map_properties(Cursor& in) {
  const std::uint64_t start = in.pos();
  auto entries = map_literal_rule<M>(in);
  if constexpr (emits<M>) {
    if (!entries) return std::nullopt;
    return ParseProperties(ParsePropertyMap{std::move(*entries), TokenSpan{start, in.pos()}});
  } else {
    return entries;
  }
}

template <Mode M>
Result<M, ParseProperties> parameter_properties(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, std::string> name = parameter_rule<M>(in);
  if constexpr (emits<M>) {
    if (!name) return std::nullopt;
    return ParseProperties(ParsePropertyParameter{std::move(*name), TokenSpan{start, in.pos()}});
  } else {
    return name;
  }
}

// ---- relationship patterns -----------------------------------------------------------------

// : name ((| or |:) name)*
template <Mode M>
Result<M, std::vector<std::string>> relationship_types(Cursor& in) {
  // One matcher takes either separator, so a list may mix them: :A|B|:C gives A, B and C. The
  // colon before the first name is read once, ahead of the list.
  static constexpr PunctMatcher kBar{PunctKind::Bar, PunctKind::BarColon, Spacing::Any};
  if (!expect_colon(in)) return fail<M, std::vector<std::string>>();
  return separated(in, LoopSpec{.at_least = 1}, kBar, symbolic_name<M>);
}

// * [n] [.. [m]]
template <Mode M>
Result<M, ParseRange> range(Cursor& in) {
  const std::uint64_t start = in.pos();
  if (!expect_asterisk(in)) return fail<M, ParseRange>();
  // An optional integer bound; anything else stays for the enclosing rule.
  const auto bound = [&]() -> std::optional<ParseRangeBound> {
    // The save point undoes a failed try, and its position also gives the span, since a bound is a
    // single token.
    const SavePoint at = in.save();
    const std::optional<std::uint64_t> value = expect_integer_bound(in);
    if (!value) {
      in.rewind(at);
      return std::nullopt;
    }
    return ParseRangeBound{*value, TokenSpan{at.pos, at.pos + 1}};
  };
  // Filled in Check mode too, because the bounds must be consumed either way; the values are then
  // dropped. Past the asterisk nothing can fail.
  ParseRange out;
  out.start = bound();
  const SavePoint dots = in.save();
  if (expect_adjacent_dots(in)) {
    // The flag separates forms that have the same bounds: *2 has start 2 and no dots, *2.. has
    // start 2 and dots but no end, *..5 has dots and end 5, and a bare * has none of them.
    out.dots = true;
    out.end = bound();
  } else {
    in.rewind(dots);
  }
  if constexpr (emits<M>) {
    out.span = TokenSpan{start, in.pos()};
    return out;
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseRelationshipDetail> relationship_detail(Cursor& in) {
  // The order is fixed: variable, types, range, properties. Each is optional, so [] passes, and
  // parts in another order stop at the closing bracket.
  return delimited(in, PunctKind::LBracket, PunctKind::RBracket, [](Cursor& c) -> Result<M, ParseRelationshipDetail> {
    Result<M, std::string> var = maybe(c, symbolic_name<M>);
    auto types = maybe(c, [](Cursor& t) { return in_context(t, GrammarRule::RelationshipTypes, relationship_types<M>); });
    // The underscore keeps the variable from hiding the range rule, which its own initialiser
    // names.
    Result<M, ParseRange> range_ = maybe(c, [](Cursor& r) { return in_context(r, GrammarRule::RangeLiteral, range<M>); });
    Result<M, ParseProperties> properties = maybe(c, properties_in_context<M>);
    if constexpr (emits<M>) {
      return ParseRelationshipDetail{std::move(var), std::move(types), std::move(range_), std::move(properties)};
    } else {
      return true;
    }
  });
}

// dash [detail] dash; the value is the optional detail.
template <Mode M>
Result<M, std::optional<ParseRelationshipDetail>> relationship_body(Cursor& in) {
  if (!expect_dash(in)) return fail<M, std::optional<ParseRelationshipDetail>>();
  Result<M, ParseRelationshipDetail> detail =
      maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::RelationshipDetail, relationship_detail<M>); });
  if (!expect_dash(in)) return fail<M, std::optional<ParseRelationshipDetail>>();
  if constexpr (emits<M>) {
    // Two layers: the outer optional says that the body matched, the inner one whether it had
    // brackets. So -- yields an engaged outer optional around an empty inner one, and callers that
    // test the body see success.
    return std::optional<std::optional<ParseRelationshipDetail>>(std::move(detail));
  } else {
    return true;
  }
}

// relationship node, the relationship in context RelationshipPattern and the
// node in NodePattern.
template <Mode M>
Result<M, ParseChainLink> chain_link(Cursor& in) {
  Result<M, ParseRelationshipPattern> relationship =
      in_context(in, GrammarRule::RelationshipPattern, relationship_pattern_rule<M>);
  if (!relationship) return fail<M, ParseChainLink>();
  Result<M, ParseNodePattern> node = in_context(in, GrammarRule::NodePattern, node_pattern_rule<M>);
  if constexpr (emits<M>) {
    if (!node) return std::nullopt;
    return ParseChainLink{std::move(*relationship), std::move(*node)};
  } else {
    return node;
  }
}

template <Mode M>
Result<M, ParseChainLink> chain_link_in_context(Cursor& in) {
  return in_context(in, GrammarRule::PatternElementChain, chain_link<M>);
}

// A node and links while they match (at least `at_least`).
template <Mode M>
Result<M, ParsePatternChain> chain(Cursor& in, std::size_t at_least) {
  // at_least is what separates the two callers: chain_element passes 0, so (a) alone is an
  // element, while relationships_pattern_rule passes 1, so (a) alone is refused.
  Result<M, ParseNodePattern> first = in_context(in, GrammarRule::NodePattern, node_pattern_rule<M>);
  if (!first) return fail<M, ParsePatternChain>();
  auto links = repeat(in, LoopSpec{.at_least = at_least}, chain_link_in_context<M>);
  if constexpr (emits<M>) {
    if (!links) return std::nullopt;
    return ParsePatternChain{std::move(*first), std::move(*links)};
  } else {
    return links;
  }
}

// The inner element may itself be in parentheses, and each nesting passes the depth guard of
// pattern_element_rule. The box keeps the parentheses visible in the tree and lets an element hold
// another element.
template <Mode M>
Result<M, ParsePatternElement> parenthesized_element(Cursor& in) {
  Result<M, ParsePatternElement> inner =
      delimited(in, PunctKind::LParen, PunctKind::RParen, pattern_element_rule<M>);
  if constexpr (emits<M>) {
    if (!inner) return std::nullopt;
    return ParsePatternElement{SharedBox<ParsePatternElement>(std::move(*inner))};
  } else {
    return inner;
  }
}

template <Mode M>
Result<M, ParsePatternElement> chain_element(Cursor& in) {
  Result<M, ParsePatternChain> links = chain<M>(in, 0);
  if constexpr (emits<M>) {
    if (!links) return std::nullopt;
    return ParsePatternElement{std::move(*links)};
  } else {
    return links;
  }
}

// [name =]
template <Mode M>
Result<M, std::string> path_variable(Cursor& in) {
  // The = is part of the rule, so under the maybe of pattern_part_rule a name on its own is given
  // back whole.
  Result<M, std::string> name = symbolic_name<M>(in);
  if (!name || !expect_equal(in)) return fail<M, std::string>();
  return name;
}

}  // namespace

// The end of input is handled apart: it records Any as expected and returns without asking
// match_value. Otherwise the next token decides through select_integer_literal. The bound lambda
// in range rewinds after a failure.
std::optional<std::uint64_t> expect_integer_bound(Cursor& in) {
  if (in.at_end()) {
    in.add_alt_expected_found(ExpectedPatternKind::Any);
    return std::nullopt;
  }
  return match_value(in, select_integer_literal);
}

template <Mode M>
Result<M, LabelList> node_labels_rule(Cursor& in) {
  return in_context(in, GrammarRule::NodeLabels, label_items<M>);
}

template <Mode M>
Result<M, ParseNodePattern> node_pattern_rule(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, ParseNodePattern> node = delimited(in, PunctKind::LParen, PunctKind::RParen, node_pattern_body<M>);
  if constexpr (emits<M>) {
    // Set after delimited has read the closing parenthesis, so the span includes both: (a) at
    // position 0 gives {0, 3}.
    if (node) node->span = TokenSpan{start, in.pos()};
  }
  return node;
}

template <Mode M>
Result<M, ParseProperties> properties_rule(Cursor& in) {
  static const PseudoToken kParameter = PseudoToken::plain(PseudoTokenKind::Parameter);
  return choice(
      in, [](Cursor& c) { return in_context(c, GrammarRule::MapLiteral, map_properties<M>); },
      [](Cursor& c) { return replacing(c, kParameter, parameter_properties<M>); });
}

// <-[...]->, <-[...]-, -[...]->, -[...]-, tried in this order from one start.
template <Mode M>
Result<M, ParseRelationshipPattern> relationship_pattern_rule(Cursor& in) {
  // Of two forms that start alike, the one with the extra head goes first. If <-- were tried
  // before <-->, the shorter form would match and leave the > unread; the same holds for -- and
  // -->.
  const SavePoint start = in.save();
  // in.pos() is read when the lambda runs, so it has to be called after the last arrow head is
  // consumed for the span to cover the whole relationship.
  const auto pattern = [&](auto& body, Direction direction) -> Result<M, ParseRelationshipPattern> {
    if constexpr (emits<M>) {
      return ParseRelationshipPattern{std::move(*body), direction, TokenSpan{start.pos, in.pos()}};
    } else {
      return true;
    }
  };
  if (expect_arrow_head_left(in)) {
    // The test of body looks at the outer optional, so a relationship without brackets counts too.
    // Two heads give UNDEFINED while no head gives AnyD below, which keeps the two apart in the
    // tree.
    if (auto body = relationship_body<M>(in); body && expect_arrow_head_right(in)) {
      return pattern(body, Direction::UNDEFINED);
    }
  }
  in.rewind(start);
  if (expect_arrow_head_left(in)) {
    if (auto body = relationship_body<M>(in)) return pattern(body, Direction::LeftD);
  }
  in.rewind(start);
  if (auto body = relationship_body<M>(in); body && expect_arrow_head_right(in)) {
    return pattern(body, Direction::RightD);
  }
  in.rewind(start);
  if (auto body = relationship_body<M>(in)) return pattern(body, Direction::AnyD);
  return fail<M, ParseRelationshipPattern>();
}

template <Mode M>
Result<M, ParsePatternChain> relationships_pattern_rule(Cursor& in) {
  return chain<M>(in, 1);
}

template <Mode M>
Result<M, ParsePatternElement> pattern_element_rule(Cursor& in) {
  // The parenthesised form goes first. For (a) it opens the parenthesis, finds a where an element
  // must begin with another parenthesis, and fails; the chain then reads (a) as a node. For
  // ((a)-->(b)) the first form succeeds.
  return recurse(in, [](Cursor& c) { return choice(c, parenthesized_element<M>, chain_element<M>); });
}

template <Mode M>
Result<M, ParsePatternPart> pattern_part_rule(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, std::string> var = maybe(in, path_variable<M>);
  Result<M, ParsePatternElement> element = in_context(in, GrammarRule::PatternElement, pattern_element_rule<M>);
  if constexpr (emits<M>) {
    if (!element) return std::nullopt;
    // For p = (a) at position 0 the part spans {0, 5} and the name {0, 1}, since the name is one
    // token and opens the part.
    ParsePatternPart out{std::nullopt, std::move(*element), TokenSpan{start, in.pos()}};
    if (var) out.var = ParseName{std::move(*var), TokenSpan{start, start + 1}};
    return out;
  } else {
    return element;
  }
}

template <Mode M>
Result<M, std::vector<ParsePatternPart>> pattern_part_list_rule(Cursor& in) {
  return separated(in, LoopSpec{.at_least = 1}, expect_comma, pattern_part_rule<M>);
}

template <Mode M>
Result<M, ParseMatchBody> match_body_rule(Cursor& in) {
  auto pattern = in_context(in, GrammarRule::Pattern, pattern_part_list_rule<M>);
  if (!pattern) return fail<M, ParseMatchBody>();
  // The pattern is required, but a WHERE that fails is given back, so the body still succeeds and
  // the caller meets the WHERE as its next token.
  Result<M, ParseExpr> where =
      maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Where, where_predicate_rule<M>); });
  if constexpr (emits<M>) {
    ParseMatchBody out{std::move(*pattern), std::nullopt};
    if (where) out.where.emplace(std::move(*where));
    return out;
  } else {
    return true;
  }
}

// Instantiates a rule in both modes. The second argument has to be the value type from the
// header's declaration, or the instantiation matches no template.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(node_labels_rule, LabelList)
ZARN_INSTANTIATE(node_pattern_rule, ParseNodePattern)
ZARN_INSTANTIATE(properties_rule, ParseProperties)
ZARN_INSTANTIATE(relationship_pattern_rule, ParseRelationshipPattern)
ZARN_INSTANTIATE(relationships_pattern_rule, ParsePatternChain)
ZARN_INSTANTIATE(pattern_element_rule, ParsePatternElement)
ZARN_INSTANTIATE(pattern_part_rule, ParsePatternPart)
ZARN_INSTANTIATE(pattern_part_list_rule, std::vector<ParsePatternPart>)
ZARN_INSTANTIATE(match_body_rule, ParseMatchBody)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
