#pragma once
// The compliant grammar of expressions and patterns: the rules the clause
// grammar calls. Each rule is one template over the mode: Emit builds the
// parse output, Check only recognises; both consume the same tokens and
// record the same errors. A failing rule leaves its explanation in the
// cursor's alternative slot and the cursor where the failing step left it.
//
// expression_rule, atom_rule and pattern_element_rule are the recursive
// entries: each passes the run's depth guard, so deep nesting fails with a
// NestingTooDeep error instead of exhausting the stack. expression_rule also
// memoises its result per start position for the run: nested constructs
// that several alternatives read (a parenthesised map is tried as a node
// pattern's properties before it is read as an expression) are parsed once
// per position instead of once per path, which would be exponential.

#include <string>
#include <vector>

#include "ql/ast/parse_construction.h"
#include "ql/ast/parse_tree.h"
#include "ql/parser/compliant/rule_support.h"

namespace zarn::ql::parser {

// ---- expressions -------------------------------------------------------------

// The whole ladder, loosest level (OR) first.
template <Mode M> Result<M, ParseExpr> expression_rule(Cursor& in);
// Level 7 (+, -): the right operand of STARTS WITH, ENDS WITH, CONTAINS, IN.
template <Mode M> Result<M, ParseExpr> additive_expression_rule(Cursor& in);
// The atom choice in context Atom.
template <Mode M> Result<M, ParseAtom> atom_rule(Cursor& in);

// :Label, at least one, in context NodeLabels, each item in NodeLabel; the
// span runs from the first colon to the end of the last name.
template <Mode M> Result<M, LabelList> node_labels_rule(Cursor& in);

// {key: expression, ...}: the entries. Shared by map literals and the
// properties of node and relationship patterns.
template <Mode M> Result<M, std::vector<ParseMapEntry>> map_literal_rule(Cursor& in);
// $name: the name after the dollar.
template <Mode M> Result<M, std::string> parameter_rule(Cursor& in);

// The bracketed and keyword-led atoms of filters, comprehensions and EXISTS.
template <Mode M> Result<M, ParseListComprehension> list_comprehension_rule(Cursor& in);
template <Mode M> Result<M, ParsePatternComprehension> pattern_comprehension_rule(Cursor& in);
template <Mode M> Result<M, ParseQuantifier> quantifier_rule(Cursor& in);
template <Mode M> Result<M, ParseExistentialSubquery> existential_subquery_rule(Cursor& in);
// WHERE expression (the caller wraps it in context Where).
template <Mode M> Result<M, ParseExpr> where_predicate_rule(Cursor& in);

// var IN list [WHERE predicate], the IN part in context IdInColl and the
// WHERE part in context Where.
template <Mode M> Result<M, ParseFilter> filter_expression_rule(Cursor& in);

// ---- patterns ------------------------------------------------------------------

// ( [var] [:Label...] [properties] )
template <Mode M> Result<M, ParseNodePattern> node_pattern_rule(Cursor& in);
// A map literal (context MapLiteral) or a parameter (replaced by Parameter).
template <Mode M> Result<M, ParseProperties> properties_rule(Cursor& in);
// --, -->, <--, <--> with an optional bracketed detail.
template <Mode M> Result<M, ParseRelationshipPattern> relationship_pattern_rule(Cursor& in);
// A node and at least one relationship-node link: a pattern predicate.
template <Mode M> Result<M, ParsePatternChain> relationships_pattern_rule(Cursor& in);
// The pattern element cell: a parenthesised element, else a chain.
template <Mode M> Result<M, ParsePatternElement> pattern_element_rule(Cursor& in);
// [name =] element, the element in context PatternElement.
template <Mode M> Result<M, ParsePatternPart> pattern_part_rule(Cursor& in);
// Pattern parts separated by commas, at least one.
template <Mode M> Result<M, std::vector<ParsePatternPart>> pattern_part_list_rule(Cursor& in);
// The pattern list in context Pattern, then an optional WHERE in context
// Where: the body of MATCH and the pattern form of EXISTS.
template <Mode M> Result<M, ParseMatchBody> match_body_rule(Cursor& in);

// ---- the query form of EXISTS ----------------------------------------------------

// EXISTS { ... } first tries a whole query. The query grammar lives beside
// this one and installs its rule here; until it does, the query form is not
// tried and EXISTS takes only the pattern form.
struct RegularQueryHook {
  Result<Mode::Emit, SharedBox<ParseRegularQuery>> (*emit)(Cursor&) = nullptr;
  Result<Mode::Check, SharedBox<ParseRegularQuery>> (*check)(Cursor&) = nullptr;
};
void install_regular_query_rule(RegularQueryHook hook) noexcept;
const RegularQueryHook& regular_query_rule_hook() noexcept;

}  // namespace zarn::ql::parser
