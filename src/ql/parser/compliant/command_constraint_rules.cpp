// CREATE CONSTRAINT: the preamble and pattern shared with the indexes, then
// REQUIRE and one of two body styles:
//   REQUIRE n.p IS UNIQUE | IS KEY | IS NOT NULL | :: T | IS :: T | IS TYPED T
//   REQUIRE a :: T, b :: U

#include <utility>

#include "ql/parser/compliant/command_rules.h"

namespace zarn::ql::parser {

namespace {

// Parses a constraint from the word CONSTRAINT onwards; CREATE has to be read by the caller. The
// rule for the whole statement runs its parts strictly in order and stops at the first failure,
// without restoring the cursor. Where the grammar branches, choice tries each form from the same
// starting point, so forms may share their opening words. The parts are joined by succeed and
// map_result, whose builder lambdas make tree values in Emit mode only. Both body styles end up in
// one Body variant.
constexpr KeywordMatcher expect_kw_typed{KeywordId::Typed};

template <Mode M>
Result<M, ParseType> type_in_context(Cursor& in) {
  return in_context(in, GrammarRule::Type, type_rule<M>);
}

std::optional<EntityKind> entity_kind(Cursor& in) {
  // A keyword that fails may leave the cursor moved, so each attempt starts again from this point.
  // After the last attempt nothing is restored here, and the maybe in entity_predicate does that.
  const SavePoint start = in.save();
  if (expect_kw_node(in)) return EntityKind::Node;
  in.rewind(start);
  if (expect_kw_relationship(in)) return EntityKind::Relationship;
  in.rewind(start);
  // REL is a second spelling of RELATIONSHIP. Both give the same kind, so the tree does not show
  // which one was written.
  if (expect_kw_rel(in)) return EntityKind::Relationship;
  return std::nullopt;
}

template <Mode M>
Result<M, ParseConstraintPredicate> typed_predicate(Cursor& in) {
  return map_result<M, ParseConstraintPredicate>(type_in_context<M>(in), [](auto type) {
    return ParseConstraintPredicate(ParseTypedPredicate{std::move(type)});
  });
}

// IS [NODE | RELATIONSHIP | REL] UNIQUE (or KEY).
template <Mode M, class Predicate>
Result<M, ParseConstraintPredicate> entity_predicate(Cursor& in, const KeywordMatcher& word) {
  if (!expect_kw_is(in)) return fail<M, ParseConstraintPredicate>();
  // The entity word is optional: IS UNIQUE leaves entity empty, while IS NODE UNIQUE sets it to
  // Node. The word is not compared with the constraint's pattern here.
  const std::optional<EntityKind> entity = maybe(in, entity_kind);
  if (!word(in)) return fail<M, ParseConstraintPredicate>();
  return succeed<M, ParseConstraintPredicate>([&] { return ParseConstraintPredicate(Predicate{entity}); });
}

template <Mode M>
Result<M, ParseConstraintPredicate> constraint_predicate(Cursor& in) {
  // Four of the five forms begin with IS, so each of them must be tried from before that word. For
  // IS NOT NULL the first form fails for lack of ::, the next three read IS and then miss TYPED or
  // ::, UNIQUE and KEY in turn, and the last one matches.
  return choice(
      in,
      [](Cursor& c) -> Result<M, ParseConstraintPredicate> {
        if (!expect_coloncolon(c)) return fail<M, ParseConstraintPredicate>();
        return typed_predicate<M>(c);
      },
      [](Cursor& c) -> Result<M, ParseConstraintPredicate> {
        if (!expect_kw_is(c) || !choice(c, expect_kw_typed, expect_coloncolon)) {
          return fail<M, ParseConstraintPredicate>();
        }
        return typed_predicate<M>(c);
      },
      [](Cursor& c) { return entity_predicate<M, ParseUniquePredicate>(c, expect_kw_unique); },
      [](Cursor& c) { return entity_predicate<M, ParseKeyPredicate>(c, expect_kw_key); },
      [](Cursor& c) -> Result<M, ParseConstraintPredicate> {
        if (!expect_kw_is(c) || !expect_kw_not(c) || !expect_kw_null(c)) return fail<M, ParseConstraintPredicate>();
        return succeed<M, ParseConstraintPredicate>([] { return ParseConstraintPredicate(ParseNotNullPredicate{}); });
      });
}

using Body = std::variant<ParseKeyedConstraintBody, ParseTypedConstraintBody>;

// n.p predicate, or (n.a, n.b) predicate.
template <Mode M>
Result<M, Body> keyed_body(Cursor& in) {
  auto properties = in_context(in, GrammarRule::PropertyList, command_properties_rule<M>);
  if (!properties) return fail<M, Body>();
  auto predicate = constraint_predicate<M>(in);
  if (!predicate) return fail<M, Body>();
  // The lambda takes auto parameters because it can only be built from real values. In Check mode,
  // properties and predicate carry none.
  return succeed<M, Body>(
      [](auto list, auto p) { return Body(ParseKeyedConstraintBody{std::move(list), std::move(p)}); }, properties,
      predicate);
}

// key :: T
template <Mode M>
Result<M, ParseTypedPropertyItem> typed_property_item(Cursor& in) {
  Result<M, std::string> name = symbolic_name<M>(in);
  // The :: directly after the name is what marks this style. In n.p :: T a dot follows n instead,
  // so that text is not an item here.
  if (!name || !expect_coloncolon(in)) return fail<M, ParseTypedPropertyItem>();
  Result<M, ParseType> type = type_in_context<M>(in);
  if (!type) return fail<M, ParseTypedPropertyItem>();
  return succeed<M, ParseTypedPropertyItem>(
      [](auto n, auto t) { return ParseTypedPropertyItem{std::move(n), std::move(t)}; }, name, type);
}

template <Mode M>
Result<M, Body> typed_body(Cursor& in) {
  auto items = separated(in, LoopSpec{1}, expect_comma, typed_property_item<M>);
  return map_result<M, Body>(std::move(items),
                             [](auto list) { return Body(ParseTypedConstraintBody{std::move(list)}); });
}

// REQUIRE, then the keyed style, else the typed style.
template <Mode M>
Result<M, Body> constraint_body(Cursor& in) {
  if (!expect_kw_require(in)) return fail<M, Body>();
  // What follows the first name decides the style. In n.p :: T the property n.p is read first and
  // :: T is its predicate, so the keyed style matches. In a :: T, b :: U there is no property
  // access after a, so the keyed style fails and the typed one reads two items.
  return choice(
      in, [](Cursor& c) { return in_context(c, GrammarRule::CreateConstraintBodyC25Style, keyed_body<M>); },
      [](Cursor& c) { return in_context(c, GrammarRule::CreateConstraintBodyZarnStyle, typed_body<M>); });
}

}  // namespace

template <Mode M>
Result<M, ParseCreateConstraint> create_constraint_rule(Cursor& in) {
  // The keyword is matched here and not by the caller, so a missing CONSTRAINT is an ordinary
  // failure of this alternative in create_command_rule.
  if (!expect_kw_constraint(in)) return fail<M, ParseCreateConstraint>();
  auto preamble = in_context(in, GrammarRule::CreateIndexOrConstraintPreamble, index_preamble_rule<M>);
  if (!preamble) return fail<M, ParseCreateConstraint>();
  auto pattern = in_context(in, GrammarRule::CommandNodeOrRelationshipPattern, command_pattern_rule<M>);
  if (!pattern) return fail<M, ParseCreateConstraint>();
  // REQUIRE is read inside this context, so its absence is recorded under CreateConstraintBody and
  // not under one of the two styles.
  auto body = in_context(in, GrammarRule::CreateConstraintBody, constraint_body<M>);
  if (!body) return fail<M, ParseCreateConstraint>();
  return succeed<M, ParseCreateConstraint>(
      [](auto p, auto pat, auto b) { return ParseCreateConstraint{std::move(p), std::move(pat), std::move(b)}; },
      preamble, pattern, body);
}

// Both modes are instantiated because the definition is visible only in this source file.
template Result<Mode::Emit, ParseCreateConstraint> create_constraint_rule<Mode::Emit>(Cursor& in);
template Result<Mode::Check, ParseCreateConstraint> create_constraint_rule<Mode::Check>(Cursor& in);

}  // namespace zarn::ql::parser
