// CREATE [OR REPLACE] followed by a vector index, a full-text index, a
// property index or a constraint, and the OPTIONS map of the vector index.

#include <utility>

#include "ql/parser/compliant/command_rules.h"

namespace zarn::ql::parser {

namespace {

// A preamble or target wrapped in context CreateIndexOrConstraintPreamble.
template <class Rule>
auto in_preamble_context(Cursor& in, Rule&& rule) {
  // Vector and full-text indexes use this for the preamble and for the target. A property index
  // uses it for the preamble alone, as its pattern has a context of its own.
  return in_context(in, GrammarRule::CreateIndexOrConstraintPreamble, std::forward<Rule>(rule));
}

// ON EACH [..], else ON (..): the vector index's properties.
template <Mode M>
Result<M, std::vector<ParsePropertyPair>> vector_properties(Cursor& in) {
  // ON has already been read by vector_index_body. EACH goes only with brackets and its absence
  // only with parentheses: ON EACH (n.a) fails, since the first form finds no bracket and the
  // second meets EACH.
  return choice(
      in,
      [](Cursor& c) -> Result<M, std::vector<ParsePropertyPair>> {
        if (!expect_kw_each(c)) return fail<M, std::vector<ParsePropertyPair>>();
        return property_lookup_list_rule<M>(c, PunctKind::LBracket, PunctKind::RBracket);
      },
      [](Cursor& c) { return property_lookup_list_rule<M>(c, PunctKind::LParen, PunctKind::RParen); });
}

template <Mode M>
Result<M, ParseVectorIndex> vector_index_body(Cursor& in) {
  // The words VECTOR INDEX were consumed by index_target, so the body starts at the optional index
  // name.
  auto preamble = in_preamble_context(in, index_preamble_rule<M>);
  if (!preamble) return fail<M, ParseVectorIndex>();
  auto target = in_preamble_context(in, command_label_pattern_rule<M>);
  if (!target || !expect_kw_on(in)) return fail<M, ParseVectorIndex>();
  auto properties = vector_properties<M>(in);
  if (!properties) return fail<M, ParseVectorIndex>();
  // OPTIONS may be left out. If the keyword is there but its map does not parse, maybe steps back
  // to before OPTIONS and the index still succeeds without options, leaving that text to the
  // caller.
  auto options = maybe(in, [](Cursor& c) {
    return in_context(c, GrammarRule::CreateVectorIndexOptions, [](Cursor& d) -> Result<M, ParseOptionMap> {
      if (!expect_kw_options(d)) return fail<M, ParseOptionMap>();
      return options_map_rule<M>(d);
    });
  });
  if constexpr (emits<M>) {
    return ParseVectorIndex{std::move(*preamble), std::move(*target), std::move(*properties), std::move(options)};
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseFulltextIndex> fulltext_index_body(Cursor& in) {
  auto preamble = in_preamble_context(in, index_preamble_rule<M>);
  if (!preamble) return fail<M, ParseFulltextIndex>();
  auto target = in_preamble_context(in, command_label_pattern_rule<M>);
  // Unlike the vector index, this one has no form without EACH, so the brackets below are the only
  // list accepted.
  if (!target || !expect_kw_on(in) || !expect_kw_each(in)) return fail<M, ParseFulltextIndex>();
  auto properties = property_lookup_list_rule<M>(in, PunctKind::LBracket, PunctKind::RBracket);
  if (!properties) return fail<M, ParseFulltextIndex>();
  return succeed<M, ParseFulltextIndex>(
      [](auto p, auto t, auto list) { return ParseFulltextIndex{std::move(p), std::move(t), std::move(list)}; },
      preamble, target, properties);
}

template <Mode M>
Result<M, ParsePropertyIndex> property_index_body(Cursor& in) {
  auto preamble = in_preamble_context(in, index_preamble_rule<M>);
  if (!preamble) return fail<M, ParsePropertyIndex>();
  // Takes the pattern rule that constraints use, not the label pattern of the vector and full-text
  // indexes, which also allows alternatives such as A|B.
  auto pattern = in_context(in, GrammarRule::CommandNodeOrRelationshipPattern, command_pattern_rule<M>);
  if (!pattern || !expect_kw_on(in)) return fail<M, ParsePropertyIndex>();
  auto properties = in_context(in, GrammarRule::PropertyList, command_properties_rule<M>);
  if (!properties) return fail<M, ParsePropertyIndex>();
  return succeed<M, ParsePropertyIndex>(
      [](auto p, auto pat, auto list) { return ParsePropertyIndex{std::move(p), std::move(pat), std::move(list)}; },
      preamble, pattern, properties);
}

// Keywords, then the body, as one CREATE target in context CreateIndex.
template <Mode M, class Body>
Result<M, ParseCreateTarget> index_target(Cursor& in, std::initializer_list<KeywordMatcher> keywords, Body body) {
  // Capturing by reference is fine because in_context runs the lambda before index_target returns,
  // while the keyword list and the body are still alive.
  return in_context(in, GrammarRule::CreateIndex, [&](Cursor& c) -> Result<M, ParseCreateTarget> {
    // The keywords must follow one another in list order. For CREATE INDEX the vector and
    // full-text targets fail on their first word, and the property index is reached with INDEX
    // still unread.
    for (const KeywordMatcher& keyword : keywords) {
      if (!keyword(c)) return fail<M, ParseCreateTarget>();
    }
    return map_result<M, ParseCreateTarget>(body(c), [](auto value) { return ParseCreateTarget(std::move(value)); });
  });
}

// A literal other than NULL (and no real number), else a nested map.
template <Mode M>
Result<M, ParseOptionValue> option_value(Cursor& in) {
  return choice(
      in,
      [](Cursor& c) -> Result<M, ParseOptionValue> {
        std::optional<OptionScalar> scalar = expect_literal_no_null(c);
        if constexpr (emits<M>) {
          if (!scalar) return std::nullopt;
          // The kind decides which member of the scalar holds the value, so only that member is
          // read.
          switch (scalar->kind) {
            case OptionScalar::Kind::String:
              return ParseOptionValue{std::move(scalar->text)};
            case OptionScalar::Kind::Integer:
              return ParseOptionValue{scalar->integer};
            case OptionScalar::Kind::Boolean:
              return ParseOptionValue{scalar->boolean};
          }
          // Needed so that the function returns on every path; the three cases above all return by
          // themselves.
          return std::nullopt;
        } else {
          return scalar.has_value();
        }
      },
      [](Cursor& c) {
        // A map inside a map comes back here through options_map_rule and option_entry, so each
        // level of nesting uses more stack. Entering through recurse applies the depth guard.
        // Calling the rule directly would let the input alone decide how deep the recursion goes.
        return map_result<M, ParseOptionValue>(recurse(c, options_map_rule<M>), [](auto map) {
          // The box breaks the cycle between the two types: an option value can hold a map, and a
          // map holds option values.
          return ParseOptionValue{Box<ParseOptionMap>(std::move(map))};
        });
      });
}

// name[.name...] with no whitespace around the dots.
template <Mode M>
Result<M, std::string> option_key(Cursor& in) {
  Result<M, std::string> first = symbolic_name<M>(in);
  if (!first) return first;
  // The default LoopSpec allows zero repetitions, so a key without dots is complete after its
  // first name.
  auto rest = repeat(in, LoopSpec{}, [](Cursor& c) -> Result<M, std::string> {
    if (!expect_dot_no_space(c)) return fail<M, std::string>();
    return name_of<M>(c);
  });
  return succeed<M, std::string>(
      [](auto key, auto parts) {
        // Rebuilds the dotted text: first is vector and the parts hold dimensions, giving
        // vector.dimensions. The result is one flat string, not a path of nested maps.
        for (std::string& part : parts) key += "." + part;
        return key;
      },
      first, rest);
}

template <Mode M>
Result<M, ParseOptionEntry> option_entry(Cursor& in) {
  Result<M, std::string> key = option_key<M>(in);
  if (!key || !expect_colon(in)) return fail<M, ParseOptionEntry>();
  Result<M, ParseOptionValue> value = option_value<M>(in);
  if (!value) return fail<M, ParseOptionEntry>();
  return succeed<M, ParseOptionEntry>([](auto k, auto v) { return ParseOptionEntry{std::move(k), std::move(v)}; },
                                      key, value);
}

}  // namespace

template <Mode M>
Result<M, ParseOptionMap> options_map_rule(Cursor& in) {
  // An empty map {} is accepted. Entries are handed on in the order they were read, and no check
  // for repeated keys is made here.
  auto entries = delimited(in, PunctKind::LCurly, PunctKind::RCurly,
                           [](Cursor& c) { return separated(c, LoopSpec{}, expect_comma, option_entry<M>); });
  return map_result<M, ParseOptionMap>(std::move(entries), [](auto list) { return ParseOptionMap{std::move(list)}; });
}

template <Mode M>
Result<M, ParseCreateCommand> create_command_rule(Cursor& in) {
  // Local to the function, so it is built on the first call and not during program start-up.
  static const PseudoToken kOrReplace = PseudoToken::plain(PseudoTokenKind::OrReplace);
  if (!expect_kw_create(in)) return fail<M, ParseCreateCommand>();
  // The two words count only as a pair. When REPLACE does not follow OR, maybe gives OR back and
  // the flag stays false. A mismatch inside the pair is reported as the single expectation
  // OrReplace, not word by word.
  const bool or_replace = maybe(in, [](Cursor& c) {
    return replacing(c, kOrReplace, [](Cursor& d) { return expect_kw_or_filtered(d) && expect_kw_replace_filtered(d); });
  });
  // CREATE and OR REPLACE are read once, before the choice, so every alternative starts right
  // after them and the flag applies to constraints as well as to indexes.
  auto target = choice(
      in,
      [](Cursor& c) { return index_target<M>(c, {expect_kw_vector, expect_kw_index}, vector_index_body<M>); },
      [](Cursor& c) { return index_target<M>(c, {expect_kw_fulltext, expect_kw_index}, fulltext_index_body<M>); },
      [](Cursor& c) { return index_target<M>(c, {expect_kw_index}, property_index_body<M>); },
      [](Cursor& c) {
        return map_result<M, ParseCreateTarget>(in_context(c, GrammarRule::CreateConstraint, create_constraint_rule<M>),
                                                [](auto value) { return ParseCreateTarget(std::move(value)); });
      });
  // The flag is held back until the target has been parsed, because ParseCreateCommand is built
  // only when there is a target to put in it.
  return map_result<M, ParseCreateCommand>(std::move(target), [or_replace](auto t) {
    return ParseCreateCommand{or_replace, std::move(t)};
  });
}

// Only the two rules used from other source files need this. The helpers above are instantiated by
// their use within this one.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(options_map_rule, ParseOptionMap)
ZARN_INSTANTIATE(create_command_rule, ParseCreateCommand)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
