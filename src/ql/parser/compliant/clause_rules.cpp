// Reading clauses (MATCH, OPTIONAL MATCH, UNWIND, in-query CALL) and the
// procedure calls they share with the standalone CALL: invocations, YIELD
// items and their WHERE.

#include <utility>
#include <vector>

#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

// Recognises the clauses that read data in a query, and the procedure calls used both inside a
// query and on their own. Each rule is a template over the mode and moves one shared cursor: Emit
// builds a tree value, while Check reads the same tokens and answers only yes or no. A failing
// step makes its rule fail at once, often with the cursor already moved, so going back is left to
// the enclosing choice or maybe. Wrapping a rule in in_context ties the errors recorded inside it
// to a grammar label. The memo cell serves reading_clause_rule in both modes.
constexpr MemoCell kReadingClauseCell{"reading_clause"};

template <Mode M>
Result<M, ParseExpr> optional_where(Cursor& in) {
  // WHERE is not matched here but left to where_predicate_rule. A missing or broken WHERE gives an
  // empty result, not a failure of the caller.
  return maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Where, where_predicate_rule<M>); });
}

// ---- MATCH and UNWIND ----------------------------------------------------------------

// [OPTIONAL] MATCH pattern [WHERE predicate]
template <Mode M>
Result<M, ParseMatch> match_clause(Cursor& in) {
  // Taken before OPTIONAL is tried, so the span starts at OPTIONAL when it is present and at MATCH
  // otherwise.
  const std::uint64_t start = in.pos();
  const bool optional = maybe(in, [](Cursor& c) { return match_token(c, is_keyword_optional_spaced_after); });
  if (!expect_kw_match(in)) return fail<M, ParseMatch>();
  Result<M, ParseMatchBody> body = match_body_rule<M>(in);
  if constexpr (emits<M>) {
    if (!body) return std::nullopt;
    return ParseMatch{optional, std::move(*body), TokenSpan{start, in.pos()}};
  } else {
    // A Check result carries no value, so the outcome of the body can stand for that of the whole
    // clause.
    return body;
  }
}

// UNWIND expression AS name
template <Mode M>
Result<M, ParseUnwind> unwind_clause(Cursor& in) {
  if (!expect_kw_unwind(in)) return fail<M, ParseUnwind>();
  Result<M, ParseExpr> expression = expression_rule<M>(in);
  // In UNWIND [1, 2] AS x the expression is [1, 2] and x is the variable. AS is required, so an
  // expression without it fails the clause.
  if (!expression || !expect_kw_as_space_both(in)) return fail<M, ParseUnwind>();
  Result<M, ParseName> variable = spanned_name<M>(in);
  if constexpr (emits<M>) {
    if (!variable) return std::nullopt;
    return ParseUnwind{SharedBox<ParseExpr>(std::move(*expression)), std::move(*variable)};
  } else {
    return variable;
  }
}

// ---- procedure invocations ----------------------------------------------------------------

// ns.ns.name: each namespace part a name directly followed by a dot.
template <Mode M>
Result<M, ParseProcedureInvocation> procedure_name(Cursor& in) {
  return qualified_name<ParseProcedureInvocation, M>(in);
}

template <Mode M>
Result<M, ParseProcedureInvocation> procedure_name_in_context(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, ParseProcedureInvocation> out = in_context(in, GrammarRule::FunctionName, procedure_name<M>);
  if constexpr (emits<M>) {
    // At this point the span covers the name alone. That is final for an implicit call, whereas
    // explicit_invocation widens it later.
    if (out) out->span = TokenSpan{start, in.pos()};
  }
  return out;
}

// name ( expression, ... )
template <Mode M>
Result<M, ParseProcedureInvocation> explicit_invocation(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, ParseProcedureInvocation> out = procedure_name_in_context<M>(in);
  if (!out) return out;
  // The default LoopSpec sets no minimum, so p() is accepted with an empty argument list. The
  // parentheses themselves are required, which is what separates this form from an implicit call.
  auto args = delimited(in, PunctKind::LParen, PunctKind::RParen,
                        [](Cursor& c) { return separated(c, LoopSpec{}, expect_comma, expression_rule<M>); });
  if constexpr (emits<M>) {
    if (!args) return std::nullopt;
    out->args = std::move(*args);
    // Replaces the span of the name: for db.labels(x) it covered db.labels and now runs through
    // the closing parenthesis.
    out->span = TokenSpan{start, in.pos()};
    return out;
  } else {
    return args;
  }
}

template <Mode M>
Result<M, ParseProcedureInvocation> explicit_invocation_in_context(Cursor& in) {
  return in_context(in, GrammarRule::ExplicitProcedureInvocation, explicit_invocation<M>);
}

// ---- YIELD ---------------------------------------------------------------------------------

// name [AS alias]: an alias that does not follow leaves the item without one.
template <Mode M>
Result<M, ParseYieldItem> yield_item(Cursor& in) {
  const std::uint64_t start = in.pos();
  Result<M, std::string> name = symbolic_name<M>(in);
  if (!name) return fail<M, ParseYieldItem>();
  // Remembered before the alias is tried, because the item's span must end with the name: for name
  // AS n it covers only name.
  const std::uint64_t name_end = in.pos();
  Result<M, std::string> alias = maybe(in, [](Cursor& c) -> Result<M, std::string> {
    if (!expect_kw_as_space_both(c)) return fail<M, std::string>();
    return symbolic_name<M>(c);
  });
  if constexpr (emits<M>) {
    return ParseYieldItem{std::move(*name), std::move(alias), TokenSpan{start, name_end}};
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseYieldItems> yield_items_in_context(Cursor& in) {
  return in_context(in, GrammarRule::YieldItems, yield_items_rule<M>);
}

// YIELD items: given back, YIELD included, when no item follows.
template <Mode M>
Result<M, ParseYieldItems> yield_part(Cursor& in) {
  // The keyword and its items form one unit inside maybe. Were YIELD read outside it, a YIELD with
  // no valid item would stay consumed.
  return maybe(in, [](Cursor& c) -> Result<M, ParseYieldItems> {
    if (!expect_kw_yield_space_after(c)) return fail<M, ParseYieldItems>();
    return yield_items_in_context<M>(c);
  });
}

// CALL procedure(...) [YIELD items]
template <Mode M>
Result<M, ParseInQueryCall> in_query_call(Cursor& in) {
  const std::uint64_t start = in.pos();
  if (!expect_kw_call_space_after(in)) return fail<M, ParseInQueryCall>();
  Result<M, ParseProcedureInvocation> invocation = explicit_invocation_in_context<M>(in);
  if (!invocation) return fail<M, ParseInQueryCall>();
  // The result is not tested, since a call without YIELD is complete. After a broken YIELD the
  // call still succeeds, and the cursor stands before YIELD for whatever the caller reads next.
  Result<M, ParseYieldItems> yield = yield_part<M>(in);
  if constexpr (emits<M>) {
    return ParseInQueryCall{std::move(*invocation), std::move(yield), TokenSpan{start, in.pos()}};
  } else {
    return true;
  }
}

template <Mode M>
Result<M, ParseReadingClause> reading_clause_choice(Cursor& in) {
  // Turns a rule for one kind of clause into a rule that yields the common ParseReadingClause, as
  // choice needs one result type. The label and the rule are captured by value because the
  // returned lambda outlives the parameters of as_clause.
  const auto as_clause = [](GrammarRule label, auto rule) {
    return [label, rule](Cursor& c) -> Result<M, ParseReadingClause> {
      auto clause = in_context(c, label, rule);
      if constexpr (emits<M>) {
        if (!clause) return std::nullopt;
        return ParseReadingClause(std::move(*clause));
      } else {
        return clause;
      }
    };
  };
  return choice(in, as_clause(GrammarRule::Match, match_clause<M>), as_clause(GrammarRule::Unwind, unwind_clause<M>),
                as_clause(GrammarRule::InQueryCall, in_query_call<M>));
}

}  // namespace

template <Mode M>
Result<M, ParseReadingClause> reading_clause_rule(Cursor& in) {
  // The result is remembered per cell, so trying a reading clause again at the same place need not
  // parse it a second time.
  return memoised(in, kReadingClauseCell, reading_clause_choice<M>);
}

template <Mode M>
Result<M, ParseYieldItems> yield_items_rule(Cursor& in) {
  // At least one item is needed, which makes a bare YIELD fail here and lets the callers give the
  // keyword back.
  auto items = separated(in, LoopSpec{.at_least = 1}, expect_comma,
                         [](Cursor& c) { return in_context(c, GrammarRule::YieldItem, yield_item<M>); });
  if (!items) return fail<M, ParseYieldItems>();
  Result<M, ParseExpr> where = optional_where<M>(in);
  if constexpr (emits<M>) {
    return ParseYieldItems{std::move(*items), boxed_expression(std::move(where))};
  } else {
    return true;
  }
}

// CALL must already have been read: unlike in_query_call, this rule starts at the procedure name,
// and so does its span.
template <Mode M>
Result<M, ParseStandaloneCall> standalone_call_body_rule(Cursor& in) {
  using Yield = std::variant<ParseYieldItems, ParseYieldStar>;
  const std::uint64_t start = in.pos();
  // The explicit form goes first because the implicit one is just a name and would also match the
  // start of p(1), leaving (1) unread.
  Result<M, ParseProcedureInvocation> invocation =
      choice(in, explicit_invocation_in_context<M>, [](Cursor& c) {
        return in_context(c, GrammarRule::ImplicitProcedureInvocation, procedure_name_in_context<M>);
      });
  if (!invocation) return fail<M, ParseStandaloneCall>();
  // YIELD items, else YIELD *; given back when neither follows.
  Result<M, Yield> yield = maybe(in, [](Cursor& c) -> Result<M, Yield> {
    if (!expect_kw_yield_space_after(c)) return fail<M, Yield>();
    // Marks the place right after YIELD. The items may move the cursor before they fail, and the
    // star has to be looked for from this point.
    const SavePoint after_yield = c.save();
    if (Result<M, ParseYieldItems> items = yield_items_in_context<M>(c)) {
      if constexpr (emits<M>) {
        return Yield(std::move(*items));
      } else {
        return true;
      }
    }
    c.rewind(after_yield);
    // When the star is missing too, this failure reaches the surrounding maybe, which also gives
    // back YIELD and leaves the call without one.
    if (!expect_asterisk(c)) return fail<M, Yield>();
    if constexpr (emits<M>) {
      return Yield(ParseYieldStar{});
    } else {
      return true;
    }
  });
  if constexpr (emits<M>) {
    return ParseStandaloneCall{std::move(*invocation), std::move(yield), TokenSpan{start, in.pos()}};
  } else {
    return true;
  }
}

// The templates are defined in a source file, so both modes must be instantiated here for other
// translation units to link against them.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(reading_clause_rule, ParseReadingClause)
ZARN_INSTANTIATE(yield_items_rule, ParseYieldItems)
ZARN_INSTANTIATE(standalone_call_body_rule, ParseStandaloneCall)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
