// WITH and RETURN: the projection body (DISTINCT, items or "*", ORDER BY,
// SKIP, LIMIT, in that fixed order) and the WHERE after WITH.

#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

// Reads what stands after RETURN or WITH and builds the projection nodes from it. For WITH,
// with_body takes the keyword, gets the body through return_body_rule, which enters context
// ProjectionBody and runs projection_body_rule, and then tries WHERE. A body must have its items,
// while DISTINCT and the tails are wrapped in maybe and may be absent. Emit and Check make the
// same matcher calls in the same order and differ in whether a node is built or true is returned.
// kWithCell names the memo entry that with_where_rule uses.
constexpr MemoCell kWithCell{"with_where"};

// expression [AS name]: an AS that is not followed by a name stays unread.
template <Mode M>
Result<M, ParseProjectionItem> projection_item(Cursor& in) {
  Result<M, ParseExpr> expr = expression_rule<M>(in);
  if (!expr) return fail<M, ParseProjectionItem>();
  // Keyword and name share one maybe, so they are taken or given up together. With no alias the
  // item still succeeds and carries an empty one.
  Result<M, ParseName> alias = maybe(in, [](Cursor& c) -> Result<M, ParseName> {
    if (!expect_kw_as_space_both(c)) return fail<M, ParseName>();
    return spanned_name<M>(c);
  });
  if constexpr (emits<M>) {
    return ParseProjectionItem{SharedBox<ParseExpr>(std::move(*expr)), std::move(alias)};
  } else {
    return true;
  }
}

template <Mode M>
Result<M, std::vector<ParseProjectionItem>> projection_item_list(Cursor& in) {
  // The minimum of one makes an empty list fail, so a projection without "*" needs at least one
  // item, and so does a "*" followed by a comma.
  return separated(in, LoopSpec{.at_least = 1}, expect_comma,
                   [](Cursor& c) { return in_context(c, GrammarRule::ProjectionItem, projection_item<M>); });
}

// "*", "*" then items, or items.
template <Mode M>
Result<M, ParseProjectionItems> projection_items(Cursor& in) {
  // Has to be tried before star: on "*, a" the lone star would already succeed and leave ", a"
  // unread. Here "*, a" gives {true, [a]}, while a plain "*" fails at the comma and falls to the
  // next alternative, giving {true, []}.
  const auto star_then_items = [](Cursor& c) -> Result<M, ParseProjectionItems> {
    if (!expect_asterisk(c) || !expect_comma(c)) return fail<M, ParseProjectionItems>();
    return map_result<M, ParseProjectionItems>(projection_item_list<M>(c), [](std::vector<ParseProjectionItem> items) {
      return ParseProjectionItems{true, std::move(items)};
    });
  };
  const auto star = [](Cursor& c) -> Result<M, ParseProjectionItems> {
    if (!expect_asterisk(c)) return fail<M, ParseProjectionItems>();
    return succeed<M, ParseProjectionItems>([] { return ParseProjectionItems{true, {}}; });
  };
  const auto items = [](Cursor& c) -> Result<M, ParseProjectionItems> {
    return map_result<M, ParseProjectionItems>(projection_item_list<M>(c), [](std::vector<ParseProjectionItem> list) {
      return ParseProjectionItems{false, std::move(list)};
    });
  };
  return choice(in, star_then_items, star, items);
}

// expression [ASC | ASCENDING | DESC | DESCENDING]
template <Mode M>
Result<M, ParseSortItem> sort_item(Cursor& in) {
  Result<M, ParseExpr> expr = expression_rule<M>(in);
  if (!expr) return fail<M, ParseSortItem>();
  // Stays outside the mode test because Check must consume the direction word too.
  const std::optional<SortDirection> direction = maybe(in, expect_sort_direction);
  if constexpr (emits<M>) {
    // A missing direction is recorded as such and not folded into ascending: "a" gives
    // Unspecified, "a ASC" gives Ascending.
    ParseSortDirection written = ParseSortDirection::Unspecified;
    if (direction) {
      written = *direction == SortDirection::Asc ? ParseSortDirection::Ascending : ParseSortDirection::Descending;
    }
    return ParseSortItem{SharedBox<ParseExpr>(std::move(*expr)), written};
  } else {
    return true;
  }
}

// ORDER BY sort item, ...
template <Mode M>
Result<M, std::vector<ParseSortItem>> order_by(Cursor& in) {
  if (!expect_kw_order(in) || !expect_kw_by_space_both(in)) return fail<M, std::vector<ParseSortItem>>();
  return separated(in, LoopSpec{.at_least = 1}, expect_comma,
                   [](Cursor& c) { return in_context(c, GrammarRule::SortItem, sort_item<M>); });
}

// SKIP expression or LIMIT expression, as chosen by the keyword matcher.
template <Mode M, const KeywordMatcher& Keyword>
Result<M, ParseExpr> paging_tail(Cursor& in) {
  // The matcher is a template argument, so each instantiation is a function of the cursor alone
  // and can be handed to in_context as a rule.
  if (!Keyword(in)) return fail<M, ParseExpr>();
  return expression_rule<M>(in);
}

template <Mode M>
Result<M, ParseWith> with_body(Cursor& in) {
  if (!expect_kw_with(in)) return fail<M, ParseWith>();
  Result<M, ParseProjectionBody> body = return_body_rule<M>(in);
  if (!body) return fail<M, ParseWith>();
  Result<M, ParseExpr> where =
      maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Where, where_predicate_rule<M>); });
  if constexpr (emits<M>) {
    // An absent WHERE arrives as an empty optional, and boxed_expression passes it on as an empty
    // box.
    return ParseWith{std::move(*body), boxed_expression(std::move(where))};
  } else {
    return true;
  }
}

}  // namespace

// The tails are tried once each in a fixed sequence. For "a LIMIT 1 SKIP 2", skip finds nothing,
// limit takes 1, and "SKIP 2" stays unread, so the statement list later fails on it.
template <Mode M>
Result<M, ParseProjectionBody> projection_body_rule(Cursor& in) {
  const bool distinct = maybe(in, expect_kw_distinct_space_after);
  Result<M, ParseProjectionItems> items = in_context(in, GrammarRule::ProjectionItems, projection_items<M>);
  if (!items) return fail<M, ParseProjectionBody>();
  // An absent ORDER BY is an empty optional, never an empty list, since order_by demands at least
  // one sort item.
  auto order = maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Order, order_by<M>); });
  Result<M, ParseExpr> skip = maybe(in, [](Cursor& c) {
    return in_context(c, GrammarRule::Skip, paging_tail<M, expect_kw_skip_space_after>);
  });
  Result<M, ParseExpr> limit = maybe(in, [](Cursor& c) {
    return in_context(c, GrammarRule::Limit, paging_tail<M, expect_kw_limit_space_after>);
  });
  if constexpr (emits<M>) {
    return ParseProjectionBody{distinct, std::move(*items), std::move(order), boxed_expression(std::move(skip)),
                               boxed_expression(std::move(limit))};
  } else {
    return true;
  }
}

// Enters no context of its own; projection_item_list adds ProjectionItem around the same function,
// so a direct caller that wants the context must supply it.
template <Mode M>
Result<M, ParseProjectionItem> projection_item_rule(Cursor& in) {
  return projection_item<M>(in);
}

template <Mode M>
Result<M, ParseProjectionItems> projection_items_rule(Cursor& in) {
  return projection_items<M>(in);
}

template <Mode M>
Result<M, std::vector<ParseSortItem>> order_by_rule(Cursor& in) {
  return order_by<M>(in);
}

template <Mode M>
Result<M, ParseExpr> skip_rule(Cursor& in) {
  return paging_tail<M, expect_kw_skip_space_after>(in);
}

template <Mode M>
Result<M, ParseExpr> limit_rule(Cursor& in) {
  return paging_tail<M, expect_kw_limit_space_after>(in);
}

template <Mode M>
Result<M, ParseProjectionBody> return_body_rule(Cursor& in) {
  return in_context(in, GrammarRule::ProjectionBody, projection_body_rule<M>);
}

// The memo covers the keyword, body and WHERE together. Context With is entered by query_part
// outside this call, so it is not part of the memoised rule.
template <Mode M>
Result<M, ParseWith> with_where_rule(Cursor& in) {
  return memoised(in, kWithCell, with_body<M>);
}

#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
// The rule bodies live in this file and other files see just the declarations, so each exported
// rule needs its Emit and Check instantiations here. A new rule without a line in this list fails
// to link when used elsewhere.
ZARN_INSTANTIATE(projection_body_rule, ParseProjectionBody)
ZARN_INSTANTIATE(return_body_rule, ParseProjectionBody)
ZARN_INSTANTIATE(with_where_rule, ParseWith)
ZARN_INSTANTIATE(projection_item_rule, ParseProjectionItem)
ZARN_INSTANTIATE(projection_items_rule, ParseProjectionItems)
ZARN_INSTANTIATE(order_by_rule, std::vector<ParseSortItem>)
ZARN_INSTANTIATE(skip_rule, ParseExpr)
ZARN_INSTANTIATE(limit_rule, ParseExpr)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
