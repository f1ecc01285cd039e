// The shape of a query: query parts ending in WITH, the final part ending in
// RETURN (optional after updating clauses), UNION [ALL] between single
// queries, and the standalone CALL.

#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

// Recognises one query by ordered choice, going from the widest form to the narrowest. A regular
// query is a single query plus any UNION parts, and a single query is tried as multi-part before
// single-part. The cursor is the state the rules share, and an alternative that fails makes the
// next one read the same clauses again from the start. Emit moves the pieces up into the parse
// nodes, while Check passes a bool along. Nothing here tests for the end of input, so leftover
// tokens are the caller's concern.
template <Mode M>
auto reading_clauses(Cursor& in) {
  return repeat(in, LoopSpec{},
                [](Cursor& c) { return in_context(c, GrammarRule::ReadingClause, reading_clause_rule<M>); });
}

// The minimum is the caller's choice: updating_single_part passes 1, query_part passes 0 because
// its closing WITH is what makes it a part.
template <Mode M>
auto updating_clauses(Cursor& in, std::size_t at_least) {
  return repeat(in, LoopSpec{.at_least = at_least},
                [](Cursor& c) { return in_context(c, GrammarRule::UpdatingClause, updating_clause_rule<M>); });
}

// RETURN body, in context Return.
template <Mode M>
Result<M, ParseProjectionBody> return_clause(Cursor& in) {
  return in_context(in, GrammarRule::Return, [](Cursor& c) -> Result<M, ParseProjectionBody> {
    if (!expect_kw_return(c)) return fail<M, ParseProjectionBody>();
    return return_body_rule<M>(c);
  });
}

// reading* updating+ [RETURN body]
template <Mode M>
Result<M, ParseSinglePartQuery> updating_single_part(Cursor& in) {
  // Not tested for failure: the loop has no minimum, so zero clauses still yield a list, and the
  // dereference below relies on that.
  auto reading = reading_clauses<M>(in);
  // At least one updating clause is what lets RETURN be optional below. "MATCH (n) RETURN n" fails
  // here and goes to read_only_single_part, which reads MATCH again.
  auto updating = updating_clauses<M>(in, 1);
  if (!updating) return fail<M, ParseSinglePartQuery>();
  Result<M, ParseProjectionBody> return_body = maybe(in, return_clause<M>);
  if constexpr (emits<M>) {
    return ParseSinglePartQuery{std::move(*reading), std::move(*updating), std::move(return_body)};
  } else {
    return true;
  }
}

// reading* RETURN body
template <Mode M>
Result<M, ParseSinglePartQuery> read_only_single_part(Cursor& in) {
  auto reading = reading_clauses<M>(in);
  Result<M, ParseProjectionBody> return_body = return_clause<M>(in);
  if constexpr (emits<M>) {
    if (!return_body) return std::nullopt;
    return ParseSinglePartQuery{std::move(*reading), {}, std::move(*return_body)};
  } else {
    // In Check the result is a bool, so the outcome of the required RETURN is the outcome of the
    // whole rule.
    return return_body;
  }
}

// reading* updating* WITH ...
template <Mode M>
Result<M, ParseQueryPart> query_part(Cursor& in) {
  auto reading = reading_clauses<M>(in);
  auto updating = updating_clauses<M>(in, 0);
  // WITH decides whether the clauses just read form a part; without it they are given up and read
  // again as the final part.
  Result<M, ParseWith> with = in_context(in, GrammarRule::With, with_where_rule<M>);
  if constexpr (emits<M>) {
    if (!with) return std::nullopt;
    return ParseQueryPart{std::move(*reading), std::move(*updating), std::move(*with)};
  } else {
    return with;
  }
}

template <Mode M>
Result<M, ParseSinglePartQuery> single_part_in_context(Cursor& in) {
  return in_context(in, GrammarRule::SinglePartQuery, single_part_query_rule<M>);
}

template <Mode M>
Result<M, ParseMultiPartQuery> multi_part_query(Cursor& in) {
  // Takes parts for as long as they end in WITH. In "MATCH (a) WITH a MATCH (b) RETURN b" the
  // second round reads MATCH (b), finds no WITH and fails, so the final part starts again at MATCH
  // (b).
  auto parts = repeat(in, LoopSpec{.at_least = 1}, query_part<M>);
  if (!parts) return fail<M, ParseMultiPartQuery>();
  Result<M, ParseSinglePartQuery> last = single_part_in_context<M>(in);
  if constexpr (emits<M>) {
    if (!last) return std::nullopt;
    return ParseMultiPartQuery{std::move(*parts), std::move(*last)};
  } else {
    return last;
  }
}

template <Mode M>
Result<M, ParseSingleQuery> single_query_in_context(Cursor& in) {
  return in_context(in, GrammarRule::SingleQuery, single_query_rule<M>);
}

// UNION ALL (UNION with whitespace after it, then ALL), else UNION; then a
// single query.
template <Mode M>
Result<M, ParseUnionPart> union_part(Cursor& in) {
  // The matchers run directly and not through choice, so a UNION consumed before a missing ALL
  // must be undone by hand. For "UNION RETURN 1" the first test reads UNION, fails at ALL,
  // rewinds, and UNION is read a second time with all left false.
  const SavePoint start = in.save();
  bool all = expect_kw_union_space_after(in) && expect_kw_all(in);
  if (!all) {
    in.rewind(start);
    if (!expect_kw_union(in)) return fail<M, ParseUnionPart>();
  }
  Result<M, ParseSingleQuery> query = single_query_in_context<M>(in);
  if constexpr (emits<M>) {
    if (!query) return std::nullopt;
    return ParseUnionPart{all, std::move(*query)};
  } else {
    return query;
  }
}

template <Mode M>
Result<M, ParseQuery> regular_query_with_span(Cursor& in) {
  // Taken before the rule runs; the mapping function reads the position again afterwards. A query
  // that starts at 3 and stops at 10 gets the span {3, 10}.
  const std::uint64_t start = in.pos();
  return map_result<M, ParseQuery>(in_context(in, GrammarRule::RegularQuery, regular_query_rule<M>),
                                   [&](ParseRegularQuery query) {
                                     return ParseQuery(ParseRegularQueryWithSpan{std::move(query),
                                                                                 TokenSpan{start, in.pos()}});
                                   });
}

template <Mode M>
Result<M, ParseQuery> standalone_call(Cursor& in) {
  return in_context(in, GrammarRule::StandaloneCall, [](Cursor& c) -> Result<M, ParseQuery> {
    if (!expect_kw_call(c)) return fail<M, ParseQuery>();
    return map_result<M, ParseQuery>(standalone_call_body_rule<M>(c),
                                     [](ParseStandaloneCall call) { return ParseQuery(std::move(call)); });
  });
}

}  // namespace

template <Mode M>
Result<M, ParseQuery> query_rule(Cursor& in) {
  // The regular query goes first because CALL can also open one as a reading clause. On "CALL p()
  // YIELD x RETURN x" the standalone form would succeed early and leave RETURN unread. A bare
  // "CALL p()" fails as a regular query for want of RETURN and reaches the second alternative.
  return choice(in, regular_query_with_span<M>, standalone_call<M>);
}

template <Mode M>
Result<M, ParseRegularQuery> regular_query_rule(Cursor& in) {
  Result<M, ParseSingleQuery> first = single_query_in_context<M>(in);
  if (!first) return fail<M, ParseRegularQuery>();
  // A UNION part that fails ends the loop without failing the query, so its tokens stay unread for
  // the caller to reject.
  auto unions = repeat(in, LoopSpec{}, [](Cursor& c) { return in_context(c, GrammarRule::Union, union_part<M>); });
  if constexpr (emits<M>) {
    return ParseRegularQuery{std::move(*first), std::move(*unions)};
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseSingleQuery> single_query_rule(Cursor& in) {
  // Multi-part must come first. On "CREATE (a) WITH a RETURN a" the single-part form would accept
  // CREATE (a) alone, as RETURN is optional there, and stop before WITH.
  return choice(
      in,
      [](Cursor& c) {
        return map_result<M, ParseSingleQuery>(in_context(c, GrammarRule::MultiPartQuery, multi_part_query<M>),
                                               [](ParseMultiPartQuery q) { return ParseSingleQuery(std::move(q)); });
      },
      [](Cursor& c) {
        return map_result<M, ParseSingleQuery>(single_part_in_context<M>(c),
                                               [](ParseSinglePartQuery q) { return ParseSingleQuery(std::move(q)); });
      });
}

template <Mode M>
Result<M, ParseSinglePartQuery> single_part_query_rule(Cursor& in) {
  return choice(in, updating_single_part<M>, read_only_single_part<M>);
}

#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
// Covers the rules declared in the header; the helpers in the unnamed namespace are instantiated
// by their use here.
ZARN_INSTANTIATE(query_rule, ParseQuery)
ZARN_INSTANTIATE(regular_query_rule, ParseRegularQuery)
ZARN_INSTANTIATE(single_query_rule, ParseSingleQuery)
ZARN_INSTANTIATE(single_part_query_rule, ParseSinglePartQuery)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
