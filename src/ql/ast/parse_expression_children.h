/*
 * Hands the expressions directly below a node to a callback, one call per expression, and returns
 * nothing. for_each_child picks the node's alternative; for patterns, clauses and whole queries
 * held inside an atom it passes the callback on to the detail templates, which end in calls on the
 * expressions they find. The callback travels by reference as one object, so state it gathers
 * carries over between helpers. Visiting order is simply the order of the statements, so
 * reordering them changes what callers see. Names, labels, spans and flags are not reported.
 */
#pragma once
// The direct sub-expressions of parse-level nodes, in source order: the one
// list of a ParseExpr's children that walks over the parse tree build on
// (expression_children.h is its counterpart for the analysed tree). Every
// alternative is named (no catch-all), so a new alternative fails to compile
// here until its children are listed.
//
// One level only: no allocation, no recursion on the tree's depth (a
// parenthesised pattern element is unwrapped in a loop; an EXISTS with a
// query lists the expressions of its clauses). Walks over whole trees keep
// their own stack.

#include <optional>
#include <variant>
#include <vector>

#include "ql/ast/parse_tree.h"
#include "types/overload.h"

namespace zarn::ql {

namespace detail {

// An absent expression makes no call, so f is not told that the slot was empty. The first
// dereference opens the optional, the second the box.
template <class F>
void parse_optional(const std::optional<SharedBox<ParseExpr>>& e, F& f) {
  if (e) f(**e);
}

template <class F>
void parse_properties(const std::optional<ParseProperties>& properties, F& f) {
  if (!properties) return;
  std::visit(types::Overload{
                 [&](const ParsePropertyMap& map) {
                   // Only values are expressions; keys are plain strings. `{k: 1, m: x}` gives 1,
                   // then x, and a repeated key has each of its values visited.
                   for (const ParseMapEntry& entry : map.entries) f(entry.value);
                 },
                 [](const ParsePropertyParameter&) {},
             },
             *properties);
}

template <class F>
void parse_chain_children(const ParsePatternChain& chain, F& f) {
  parse_properties(chain.first.properties, f);
  // Each link holds a relationship and the node after it, so the relationship's properties come
  // first. `(a {x: 1})-[r {y: 2}]->(b {z: 3})` gives 1, 2, 3 whichever way the arrow points.
  for (const ParseChainLink& link : chain.links) {
    // The detail is absent for a bare arrow such as `-->`. A range such as `*1..2` holds integers,
    // not expressions, and gives nothing.
    if (link.relationship.detail) parse_properties(link.relationship.detail->properties, f);
    parse_properties(link.node.properties, f);
  }
}

template <class F>
void parse_part_children(const ParsePatternPart& part, F& f) {
  // Steps through the parentheses until the element holds a chain. The variant has just these two
  // alternatives, so the std::get after the loop finds the chain.
  const ParsePatternElement* element = &part.element;
  while (const auto* inner = std::get_if<SharedBox<ParsePatternElement>>(&element->node)) element = &**inner;
  parse_chain_children(std::get<ParsePatternChain>(element->node), f);
}

template <class F>
void parse_match_body_children(const ParseMatchBody& body, F& f) {
  // The patterns of all parts come before the WHERE. MATCH and the pattern form of EXISTS share
  // this order.
  for (const ParsePatternPart& part : body.pattern) parse_part_children(part, f);
  parse_optional(body.where, f);
}

template <class F>
void parse_set_item_children(const ParseSetItem& item, F& f) {
  std::visit(types::Overload{
                 [&](const ParseSetProperty& s) {
                   // The target is passed whole: for `n.age = 1`, f gets `n.age` and then 1, and
                   // reaches `n` only by descending itself. The variable forms keep their left
                   // side as a name, so they give just the value.
                   f(*s.target);
                   f(*s.value);
                 },
                 [&](const ParseSetVariable& s) { f(*s.value); },
                 [&](const ParseAppendVariable& s) { f(*s.value); },
                 [](const ParseSetLabels&) {},
             },
             item);
}

template <class F>
void parse_projection_children(const ParseProjectionBody& body, F& f) {
  // `*` is a flag and makes no call; aliases and sort directions are skipped too. A WHERE after
  // WITH is not part of the body, so the caller visits it separately.
  for (const ParseProjectionItem& item : body.items.items) f(*item.expr);
  if (body.order) {
    for (const ParseSortItem& item : *body.order) f(*item.expr);
  }
  parse_optional(body.skip, f);
  parse_optional(body.limit, f);
}

template <class F>
void parse_clauses_children(const std::vector<ParseReadingClause>& reading,
                            const std::vector<ParseUpdatingClause>& updating, F& f) {
  for (const ParseReadingClause& clause : reading) {
    std::visit(types::Overload{
                   [&](const ParseMatch& c) { parse_match_body_children(c.body, f); },
                   [&](const ParseUnwind& c) { f(*c.expression); },
                   [&](const ParseInQueryCall& c) {
                     // Missing arguments (a call without parentheses) and an empty list both end
                     // in no calls; f cannot tell them apart.
                     if (c.invocation.args) {
                       for (const ParseExpr& arg : *c.invocation.args) f(arg);
                     }
                     // The yielded items are names and aliases, so only the WHERE holds an
                     // expression.
                     if (c.yield) parse_optional(c.yield->where, f);
                   },
               },
               clause);
  }
  for (const ParseUpdatingClause& clause : updating) {
    std::visit(types::Overload{
                   [&](const ParseCreate& c) {
                     for (const ParsePatternPart& part : c.pattern) parse_part_children(part, f);
                   },
                   [&](const ParseMerge& c) {
                     parse_part_children(c.pattern, f);
                     // The actions are visited in stored order, and f is not told whether an item
                     // belongs to ON MATCH or ON CREATE.
                     for (const ParseMergeAction& action : c.actions) {
                       for (const ParseSetItem& item : action.items) parse_set_item_children(item, f);
                     }
                   },
                   [&](const ParseDelete& c) {
                     for (const ParseExpr& e : c.expressions) f(e);
                   },
                   [&](const ParseSet& c) {
                     for (const ParseSetItem& item : c.items) parse_set_item_children(item, f);
                   },
                   [&](const ParseRemove& c) {
                     for (const ParseRemoveItem& item : c.items) {
                       // Removing labels involves only names; removing a property passes the
                       // property expression whole.
                       std::visit(types::Overload{
                                      [](const ParseRemoveLabels&) {},
                                      [&](const ParseRemoveProperty& r) { f(*r.property); },
                                  },
                                  item);
                     }
                   },
               },
               clause);
  }
}

template <class F>
void parse_single_query_children(const ParseSingleQuery& query, F& f) {
  std::visit(types::Overload{
                 [&](const ParseMultiPartQuery& q) {
                   // The parts come before the final one, and each WITH's WHERE follows its
                   // projection. `MATCH (n) WITH n.a AS x WHERE x > 1 RETURN x` gives `n.a`, `x >
                   // 1`, `x`.
                   for (const ParseQueryPart& part : q.parts) {
                     parse_clauses_children(part.reading, part.updating, f);
                     parse_projection_children(part.with.body, f);
                     parse_optional(part.with.where, f);
                   }
                   parse_clauses_children(q.last.reading, q.last.updating, f);
                   // The RETURN may be absent when the query ends in updating clauses.
                   if (q.last.return_body) parse_projection_children(*q.last.return_body, f);
                 },
                 [&](const ParseSinglePartQuery& q) {
                   parse_clauses_children(q.reading, q.updating, f);
                   if (q.return_body) parse_projection_children(*q.return_body, f);
                 },
             },
             query);
}

}  // namespace detail

// The direct sub-expressions of e, in source order, except the literal
// items of a list literal (ParseLiteralItem: literals, leaves without a
// node of their own). Comprehensions,
// quantifiers and pattern predicates give the expressions of their
// patterns too (property values); EXISTS gives those of its pattern and
// WHERE, or of its query's clauses.
template <class F>
void for_each_child(const ParseExpr& e, F&& f) {
  using detail::parse_optional;
  // f has a name here and so is an lvalue, which lets it bind to the helpers' F& even when the
  // caller passed a temporary.
  std::visit(
      types::Overload{
          [&](const InfixOperation& x) {
            // Operands are not opened: for `a + b + c` folded to the left, f gets `a + b` and then
            // `c`.
            f(*x.left);
            f(*x.right);
          },
          [&](const PrefixOperation& x) { f(*x.operand); },
          [&](const NullCheck& x) { f(*x.operand); },
          [&](const PostfixOperation& x) {
            f(*x.subject);
            // The subject was written first and is visited first. `xs[1..]` gives `xs` and 1,
            // while `x.name` gives only `x`.
            std::visit(types::Overload{
                           [&](const ParseListIndex& p) { f(*p.index); },
                           [&](const ParseListSlice& p) {
                             parse_optional(p.lower, f);
                             parse_optional(p.upper, f);
                           },
                           [](const PropertyLookup&) {},
                       },
                       x.postfix);
          },
          [&](const LabelPredicate& x) { f(*x.subject); },
          [&](const SharedBox<ParseAtom>& atom) {
            std::visit(
                types::Overload{
                    [](const LiteralValue&) {},
                    [&](const ParseListLiteral& a) {
                      for (const ParseListItem& item : a.items) {
                        // Packed items are passed over: `[1, -2, x]` gives only `x`. A walk that
                        // needs the literals must read the items itself.
                        if (const auto* node = std::get_if<SharedBox<ParseExpr>>(&item)) f(**node);
                      }
                    },
                    [&](const ParseMapLiteral& a) {
                      for (const ParseMapEntry& entry : a.entries) f(entry.value);
                    },
                    [](const ParseParameter&) {},
                    [&](const ParseCase& a) {
                      // `CASE x WHEN 1 THEN a ELSE b END` gives x, 1, a, b. Without a test or an
                      // ELSE those calls drop out, so a child's position alone does not tell its
                      // role.
                      parse_optional(a.test, f);
                      for (const ParseWhenThen& alternative : a.alternatives) {
                        f(*alternative.when);
                        f(*alternative.then);
                      }
                      parse_optional(a.else_, f);
                    },
                    [](const ParseCountStar&) {},
                    [&](const ParseListComprehension& a) {
                      // `[x IN xs WHERE x > 0 | x * 2]` gives `xs`, `x > 0`, `x * 2`. f is not
                      // told that x is bound in the last two but not in the list, so a walk that
                      // tracks scopes must handle this atom itself.
                      f(*a.filter.list);
                      parse_optional(a.filter.where, f);
                      parse_optional(a.projection, f);
                    },
                    [&](const ParsePatternComprehension& a) {
                      detail::parse_chain_children(a.pattern, f);
                      parse_optional(a.where, f);
                      // Called without a check because the projection is not optional here, unlike
                      // in a list comprehension.
                      f(*a.projection);
                    },
                    [&](const ParseQuantifier& a) {
                      f(*a.filter.list);
                      parse_optional(a.filter.where, f);
                    },
                    [&](const ParsePatternPredicate& a) { detail::parse_chain_children(a.pattern, f); },
                    [&](const ParseParenthesized& a) { f(*a.inner); },
                    [&](const ParseFunctionInvocation& a) {
                      for (const ParseExpr& arg : a.args) f(arg);
                    },
                    [&](const ParseExistentialSubquery& a) {
                      // The query form flattens the expressions of all its clauses, then those of
                      // each UNION branch, into one run of children with no mark between scopes.
                      // An EXISTS nested inside one of these expressions is not opened; it is
                      // reached when the walk visits that expression.
                      std::visit(types::Overload{
                                     [&](const SharedBox<ParseRegularQuery>& query) {
                                       detail::parse_single_query_children(query->first, f);
                                       for (const ParseUnionPart& part : query->unions)
                                         detail::parse_single_query_children(part.query, f);
                                     },
                                     [&](const ParseMatchBody& body) { detail::parse_match_body_children(body, f); },
                                 },
                                 a.body);
                    },
                    [](const ParseVariable&) {},
                },
                atom->node);
          },
      },
      e.node);
}

}  // namespace zarn::ql
