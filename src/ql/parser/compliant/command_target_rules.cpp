// The small fixed patterns of the schema commands: the target after FOR,
// the index or constraint name, the preamble before FOR, and the property
// lists after ON and REQUIRE. These are no graph patterns: one variable, one
// name (or one list of names), empty end nodes, no properties.

#include <utility>

#include "ql/parser/compliant/command_rules.h"
#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

namespace {

// These pseudo tokens name a whole construct in syntax errors. A helper that passes one to
// replacing has its failure reported under that name instead of the bare tokens it tried.
const PseudoToken kDash = PseudoToken::plain(PseudoTokenKind::Dash);
const PseudoToken kArrowHeadLeft = PseudoToken::plain(PseudoTokenKind::ArrowHeadLeft);
const PseudoToken kArrowHeadRight = PseudoToken::plain(PseudoTokenKind::ArrowHeadRight);
const PseudoToken kEmptyNodePattern = PseudoToken::plain(PseudoTokenKind::EmptyNodePattern);
const PseudoToken kIfNotExists = PseudoToken::plain(PseudoTokenKind::IfNotExists);
const PseudoToken kParameter = PseudoToken::plain(PseudoTokenKind::Parameter);

// () written as two plain tokens, reported as EmptyNodePattern when missing.
bool empty_node_pattern(Cursor& in) {
  // Both parentheses sit in one replacing call, so a lone "(" is still reported as a missing empty
  // node and not as a missing ")".
  return replacing(in, kEmptyNodePattern, [](Cursor& c) { return expect_lparen(c) && expect_rparen(c); });
}

// Reads the plain dash token but reports kDash on failure. The two arrow-head wrappers below work
// the same way with their own names.
bool dash(Cursor& in) { return replacing(in, kDash, expect_dash); }
bool arrow_head_left(Cursor& in) { return replacing(in, kArrowHeadLeft, expect_arrow_head_left); }
bool arrow_head_right(Cursor& in) { return replacing(in, kArrowHeadRight, expect_arrow_head_right); }

// name : name, both required.
template <Mode M>
Result<M, std::pair<std::string, std::string>> name_colon_name(Cursor& in) {
  // The first name is held until the colon and the second name have matched, so a partial "n:"
  // yields a failure and no half-filled pair.
  Result<M, std::string> first = symbolic_name<M>(in);
  if (!first || !expect_colon(in)) return fail<M, std::pair<std::string, std::string>>();
  Result<M, std::string> second = symbolic_name<M>(in);
  if (!second) return fail<M, std::pair<std::string, std::string>>();
  // The lambda builds the strings for Mode::Emit; Mode::Check reports only whether the input
  // matched. Both modes must read the same tokens.
  return succeed<M, std::pair<std::string, std::string>>(
      [](auto a, auto b) { return std::pair<std::string, std::string>(std::move(a), std::move(b)); }, first,
      second);
}

// (n:Label)
template <Mode M>
Result<M, ParseCommandNodePattern> command_node_pattern(Cursor& in) {
  // The pair from name_colon_name becomes var and label, in that order: (p:Person) gives var "p"
  // and label "Person". Without the colon and label the pattern fails, unlike label_group_body,
  // where they are optional.
  auto pair = delimited(in, PunctKind::LParen, PunctKind::RParen, name_colon_name<M>);
  return map_result<M, ParseCommandNodePattern>(
      std::move(pair), [](auto p) { return ParseCommandNodePattern{std::move(p.first), std::move(p.second)}; });
}

// - [r:T] -
template <Mode M>
Result<M, std::pair<std::string, std::string>> command_rel_body(Cursor& in) {
  using Pair = std::pair<std::string, std::string>;
  // Both dashes belong to this body and the arrow heads do not. command_rel_arrows therefore reads
  // a left head before calling it and a right head after it.
  if (!dash(in)) return fail<M, Pair>();
  Result<M, Pair> detail = delimited(in, PunctKind::LBracket, PunctKind::RBracket, name_colon_name<M>);
  if (!detail || !dash(in)) return fail<M, Pair>();
  return detail;
}

// <-[..]->, <-[..]-, -[..]->, -[..]-: the four forms in this order.
template <Mode M>
Result<M, ParseCommandRelPattern> command_rel_arrows(Cursor& in) {
  // Builds one parser per arrow form. A required head that is absent fails the form; an unrequired
  // head is not looked for, so it would stay unread after a match.
  const auto form = [](bool left, bool right, Direction direction) {
    return [=](Cursor& c) -> Result<M, ParseCommandRelPattern> {
      if (left && !arrow_head_left(c)) return fail<M, ParseCommandRelPattern>();
      auto body = command_rel_body<M>(c);
      if (!body || (right && !arrow_head_right(c))) return fail<M, ParseCommandRelPattern>();
      return map_result<M, ParseCommandRelPattern>(std::move(body), [direction](auto p) {
        return ParseCommandRelPattern{std::move(p.first), std::move(p.second), direction};
      });
    };
  };
  // The order decides the result. With "-[r:T]->" the first two forms fail at the missing left
  // head and the third gives RightD. Were the headless form tried before it, "-[r:T]-" would match
  // and leave the right head unread. For the same reason the two-headed form precedes the
  // left-only one.
  return choice(in, form(true, true, Direction::UNDEFINED), form(true, false, Direction::LeftD),
                form(false, true, Direction::RightD), form(false, false, Direction::AnyD));
}

// Both end nodes must be empty, so "(a)-[r:T]-()" fails at the first node. The variable and the
// type come only from the bracket.
template <Mode M>
Result<M, ParseCommandRelPattern> command_rel_pattern(Cursor& in) {
  if (!empty_node_pattern(in)) return fail<M, ParseCommandRelPattern>();
  auto rel = command_rel_arrows<M>(in);
  if (!rel || !empty_node_pattern(in)) return fail<M, ParseCommandRelPattern>();
  return rel;
}

// Inside a group: name [: name | name ...]. "(n)" gives no names.
template <Mode M>
Result<M, ParseCommandTarget> label_group_body(Cursor& in) {
  // The variable is mandatory even where the names are not, so an empty group fails here.
  Result<M, std::string> var = symbolic_name<M>(in);
  if (!var) return fail<M, ParseCommandTarget>();
  // Saved after the variable and before the colon, so an unusable name list can be undone without
  // losing the variable.
  const SavePoint after_var = in.save();
  Result<M, std::vector<std::string>> names{};
  if (expect_colon(in)) {
    // Needs at least one name after the colon. "n:A|B" gives var "n" and names {"A", "B"}.
    names = separated(in, LoopSpec{1}, expect_bar, symbolic_name<M>);
    if (!names) {
      // A colon with no name after it is given back and the list is left empty. For "(n:)" the
      // cursor returns to the colon, which is where the caller then looks for the closing bracket.
      in.rewind(after_var);
      if constexpr (emits<M>) names.emplace();
    }
  } else {
    // The failed colon test may have moved the cursor, so it is put back for the closing bracket
    // that follows.
    in.rewind(after_var);
    if constexpr (emits<M>) names.emplace();
  }
  return succeed<M, ParseCommandTarget>(
      [](auto v, auto list) { return ParseCommandTarget{std::move(v), std::move(list), false}; }, var, names);
}

// Shares label_group_body with the node form. That helper sets relationship to false, so this rule
// has to correct the flag itself.
template <Mode M>
Result<M, ParseCommandTarget> relationship_label_pattern(Cursor& in) {
  if (!empty_node_pattern(in) || !dash(in)) return fail<M, ParseCommandTarget>();
  Result<M, ParseCommandTarget> target = delimited(in, PunctKind::LBracket, PunctKind::RBracket, label_group_body<M>);
  if (!target || !dash(in) || !empty_node_pattern(in)) return fail<M, ParseCommandTarget>();
  // Set only once the closing dash and end node have matched. The branch must be if constexpr
  // because a Check result has no ParseCommandTarget to write to.
  if constexpr (emits<M>) target->relationship = true;
  return target;
}

// Leaves relationship at the false that label_group_body put there.
template <Mode M>
Result<M, ParseCommandTarget> node_label_pattern(Cursor& in) {
  return delimited(in, PunctKind::LParen, PunctKind::RParen, label_group_body<M>);
}

// IF NOT EXISTS, reported as IfNotExists when incomplete.
bool if_not_exists(Cursor& in) {
  return replacing(in, kIfNotExists,
                   [](Cursor& c) { return expect_kw_if(c) && expect_kw_not(c) && expect_kw_exists(c); });
}

// Puts command_name_rule in the context of its grammar rule, so that errors in a preamble name are
// tied to it.
template <Mode M>
Result<M, ParseCommandName> name_in_context(Cursor& in) {
  return in_context(in, GrammarRule::SymbolicNameOrStringParameter, command_name_rule<M>);
}

// var.key; with `star`, var.* as well (key "*").
template <Mode M, bool kStar>
Result<M, ParsePropertyPair> property_pair(Cursor& in) {
  // kStar is a template argument, so only one key branch is compiled into each version. Both
  // assign key, which starts out as a failed result.
  Result<M, std::string> var = name_of<M>(in);
  if (!var || !expect_dot(in)) return fail<M, ParsePropertyPair>();
  Result<M, std::string> key{};
  if constexpr (kStar) {
    // A name is tried before the asterisk. "n.title" gives {"n", "title"} and "n.*" gives {"n",
    // "*"}, so a consumer recognises the star form by its key text.
    key = choice(in, name_of<M>, [](Cursor& c) -> Result<M, std::string> {
      if (!expect_asterisk(c)) return fail<M, std::string>();
      return succeed<M, std::string>([] { return std::string("*"); });
    });
  } else {
    key = name_of<M>(in);
  }
  if (!key) return fail<M, ParsePropertyPair>();
  return succeed<M, ParsePropertyPair>([](auto v, auto k) { return ParsePropertyPair{std::move(v), std::move(k)}; },
                                       var, key);
}

}  // namespace

// The relationship form is tried first. "(n:Label)" fails it at the token after "(", because an
// empty node is wanted there, and then the node form reads from the start. Each alternative has
// its own context.
template <Mode M>
Result<M, ParseCommandPattern> command_pattern_rule(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) {
        return map_result<M, ParseCommandPattern>(in_context(c, GrammarRule::CommandRelPattern, command_rel_pattern<M>),
                                                  [](auto rel) { return ParseCommandPattern(std::move(rel)); });
      },
      [](Cursor& c) {
        return map_result<M, ParseCommandPattern>(
            in_context(c, GrammarRule::CommandNodePattern, command_node_pattern<M>),
            [](auto node) { return ParseCommandPattern(std::move(node)); });
      });
}

// As both forms open with "(", the second token separates them: ")" fits only the relationship
// form, a variable only the node form.
template <Mode M>
Result<M, ParseCommandTarget> command_label_pattern_rule(Cursor& in) {
  return choice(in, relationship_label_pattern<M>, node_label_pattern<M>);
}

// A symbolic name becomes the string alternative of the variant, a parameter becomes
// ParseNameParameter. Callers tell them apart by the variant, not by a leading $.
template <Mode M>
Result<M, ParseCommandName> command_name_rule(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) {
        return map_result<M, ParseCommandName>(symbolic_name<M>(c),
                                               [](auto name) { return ParseCommandName(std::move(name)); });
      },
      [](Cursor& c) -> Result<M, ParseCommandName> {
        // Taken before parameter_rule moves the cursor. If the parameter starts at position 5 and
        // leaves the cursor at 7, the span is {5, 7}.
        const std::uint64_t start = c.pos();
        auto name = replacing(c, kParameter, parameter_rule<M>);
        return map_result<M, ParseCommandName>(std::move(name), [&](auto n) {
          return ParseCommandName(ParseNameParameter{std::move(n), TokenSpan{start, c.pos()}});
        });
      });
}

template <Mode M>
Result<M, ParseIndexPreamble> index_preamble_rule(Cursor& in) {
  // The parser for a preamble with a name. FOR is required and consumed here, so the caller
  // continues directly with the pattern.
  const auto named = [](bool with_if_not_exists) {
    return [=](Cursor& c) -> Result<M, ParseIndexPreamble> {
      auto name = name_in_context<M>(c);
      if (!name || (with_if_not_exists && !if_not_exists(c)) || !expect_kw_for_filtered(c)) {
        return fail<M, ParseIndexPreamble>();
      }
      return map_result<M, ParseIndexPreamble>(std::move(name), [=](auto n) {
        return ParseIndexPreamble{std::move(n), with_if_not_exists};
      });
    };
  };
  // The same without a name: std::nullopt records that none was written.
  const auto unnamed = [](bool with_if_not_exists) {
    return [=](Cursor& c) -> Result<M, ParseIndexPreamble> {
      if ((with_if_not_exists && !if_not_exists(c)) || !expect_kw_for_filtered(c)) {
        return fail<M, ParseIndexPreamble>();
      }
      return succeed<M, ParseIndexPreamble>([=] { return ParseIndexPreamble{std::nullopt, with_if_not_exists}; });
    };
  };
  // "idx FOR" fails the first two forms for want of IF and matches the third. "IF NOT EXISTS FOR"
  // fails the first even if IF is taken as a name, since NOT follows where IF is wanted, and
  // matches the second.
  return choice(in, named(true), unnamed(true), named(false), unnamed(false));
}

// A bare pair is wrapped in a list of one, so "n.a" and "(n.a)" give equal values. The
// parenthesised form needs at least one pair, and neither form accepts the star key.
template <Mode M>
Result<M, std::vector<ParsePropertyPair>> command_properties_rule(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) {
        return map_result<M, std::vector<ParsePropertyPair>>(property_pair<M, false>(c), [](auto pair) {
          std::vector<ParsePropertyPair> list;
          list.push_back(std::move(pair));
          return list;
        });
      },
      [](Cursor& c) {
        return delimited(c, PunctKind::LParen, PunctKind::RParen,
                         [](Cursor& g) { return separated(g, LoopSpec{1}, expect_comma, property_pair<M, false>); });
      });
}

// The caller chooses the brackets. At least one pair is required, and here var.* is allowed.
template <Mode M>
Result<M, std::vector<ParsePropertyPair>> property_lookup_list_rule(Cursor& in, PunctKind opener, PunctKind closer) {
  return delimited(in, opener, closer,
                   [](Cursor& g) { return separated(g, LoopSpec{1}, expect_comma, property_pair<M, true>); });
}

// The templates are defined in this source file, so other files can link only to the versions
// instantiated here. A new rule that takes just a Cursor& belongs in this list. A result type with
// a bare comma in it would be split into two macro arguments.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(command_pattern_rule, ParseCommandPattern)
ZARN_INSTANTIATE(command_label_pattern_rule, ParseCommandTarget)
ZARN_INSTANTIATE(command_name_rule, ParseCommandName)
ZARN_INSTANTIATE(index_preamble_rule, ParseIndexPreamble)
ZARN_INSTANTIATE(command_properties_rule, std::vector<ParsePropertyPair>)
#undef ZARN_INSTANTIATE
template Result<Mode::Emit, std::vector<ParsePropertyPair>> property_lookup_list_rule<Mode::Emit>(Cursor&, PunctKind,
                                                                                                   PunctKind);
// Written out by hand because the two bracket parameters do not fit the signature in the macro.
template Result<Mode::Check, std::vector<ParsePropertyPair>> property_lookup_list_rule<Mode::Check>(Cursor&,
                                                                                                     PunctKind,
                                                                                                     PunctKind);

}  // namespace zarn::ql::parser
