// The bracketed bodies of the atoms that filter or test: list and pattern
// comprehensions, ALL/ANY/NONE/SINGLE, and EXISTS { ... }.

#include <atomic>
#include <utility>

#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

namespace {

// Null until a complete hook is installed; existential_body then skips the query form. The release
// store pairs with the acquire loads, so a thread that sees the pointer also sees the functions
// written before it.
std::atomic<const RegularQueryHook*> g_query_hook{nullptr};

// An optional WHERE part in context Where: given back when it fails.
template <Mode M>
Result<M, ParseExpr> optional_where_filter(Cursor& in) {
  return maybe(in, [](Cursor& c) { return in_context(c, GrammarRule::Where, where_predicate_rule<M>); });
}

// var IN list, the part in context IdInColl.
template <Mode M>
Result<M, ParseFilter> id_in_coll(Cursor& in) {
  Result<M, std::string> var = symbolic_name<M>(in);
  if (!var || !expect_kw_in_space_both(in)) return fail<M, ParseFilter>();
  // The list is a full expression and stops at WHERE, which is no operator of the ladder: x IN a +
  // b WHERE p gives the list a + b.
  Result<M, ParseExpr> list = expression_rule<M>(in);
  if constexpr (emits<M>) {
    if (!list) return std::nullopt;
    return ParseFilter{std::move(*var), SharedBox<ParseExpr>(std::move(*list)), std::nullopt};
  } else {
    return list;
  }
}

// | expression
template <Mode M>
Result<M, ParseExpr> projection(Cursor& in) {
  // list_comprehension_rule wraps this rule in maybe and pattern_comprehension_rule does not, so
  // the projection is optional in the first and required in the second.
  if (!expect_bar(in)) return fail<M, ParseExpr>();
  return expression_rule<M>(in);
}

// name = (a plain name: no SymbolicNameString replacement here)
template <Mode M>
Result<M, std::string> comprehension_variable(Cursor& in) {
  Result<M, std::string> name = name_of<M>(in);
  if (!name || !expect_equal(in)) return fail<M, std::string>();
  return name;
}

template <Mode M>
Result<M, ParseFilter> filter_in_context(Cursor& in) {
  return in_context(in, GrammarRule::FilterExpression, filter_expression_rule<M>);
}

// The hook holds one plain function pointer per mode, since a template cannot be stored in a
// pointer. existential_body calls this after it has found a hook, so there is no null test here.
template <Mode M>
Result<M, SharedBox<ParseRegularQuery>> regular_query(Cursor& in) {
  const RegularQueryHook* hook = g_query_hook.load(std::memory_order_acquire);
  if constexpr (emits<M>) {
    return hook->emit(in);
  } else {
    return hook->check(in);
  }
}

// The query form goes first, so a body that both forms could read becomes a query. Both readings
// begin at the same save point, as a failed query may have consumed tokens.
template <Mode M>
Result<M, ParseExistentialSubquery> existential_body(Cursor& in) {
  const SavePoint start = in.save();
  if (g_query_hook.load(std::memory_order_acquire) != nullptr) {
    Result<M, SharedBox<ParseRegularQuery>> query = in_context(in, GrammarRule::RegularQuery, regular_query<M>);
    if (query) {
      if constexpr (emits<M>) {
        return ParseExistentialSubquery{std::move(*query)};
      } else {
        return true;
      }
    }
    in.rewind(start);
  }
  // EXISTS { MATCH pattern [WHERE predicate] } asks what the pattern form
  // asks: it reads as that form.
  if (!expect_kw_match(in)) in.rewind(start);
  // The result is the same with or without MATCH; the tree does not record which was written.
  Result<M, ParseMatchBody> body = match_body_rule<M>(in);
  if constexpr (emits<M>) {
    if (!body) return std::nullopt;
    return ParseExistentialSubquery{std::move(*body)};
  } else {
    return body;
  }
}

}  // namespace

// The copy is static because the published pointer has to outlive the call. If either function is
// null the pointer is reset, and EXISTS goes back to the pattern form alone.
void install_regular_query_rule(RegularQueryHook hook) noexcept {
  static RegularQueryHook installed;
  installed = hook;
  g_query_hook.store(hook.emit != nullptr && hook.check != nullptr ? &installed : nullptr,
                     std::memory_order_release);
}

// Without a hook the caller gets a reference to a pair of null functions, so it tests the members.
const RegularQueryHook& regular_query_rule_hook() noexcept {
  static const RegularQueryHook kNone{};
  const RegularQueryHook* hook = g_query_hook.load(std::memory_order_acquire);
  return hook != nullptr ? *hook : kNone;
}

// A WHERE without a predicate fails as a whole; callers that wrap the rule in maybe then give the
// keyword back too.
template <Mode M>
Result<M, ParseExpr> where_predicate_rule(Cursor& in) {
  if (!expect_kw_where(in)) return fail<M, ParseExpr>();
  return expression_rule<M>(in);
}

template <Mode M>
Result<M, ParseFilter> filter_expression_rule(Cursor& in) {
  Result<M, ParseFilter> filter = in_context(in, GrammarRule::IdInColl, id_in_coll<M>);
  if (!filter) return filter;
  Result<M, ParseExpr> where = optional_where_filter<M>(in);
  // id_in_coll built the filter with an empty where; this fills it once the IdInColl context has
  // closed. In x IN xs WHERE the filter still succeeds, and the WHERE is left for the caller's
  // closing bracket to meet.
  if constexpr (emits<M>) filter->where = box_optional(std::move(where));
  return filter;
}

// [var IN list [WHERE predicate] [| projection]]
template <Mode M>
Result<M, ParseListComprehension> list_comprehension_rule(Cursor& in) {
  return delimited(in, PunctKind::LBracket, PunctKind::RBracket, [](Cursor& c) -> Result<M, ParseListComprehension> {
    Result<M, ParseFilter> filter = filter_in_context<M>(c);
    if (!filter) return fail<M, ParseListComprehension>();
    Result<M, ParseExpr> projected = maybe(c, projection<M>);
    if constexpr (emits<M>) {
      return ParseListComprehension{std::move(*filter), box_optional(std::move(projected))};
    } else {
      return true;
    }
  });
}

// [[var =] pattern [WHERE predicate] | projection]
template <Mode M>
Result<M, ParsePatternComprehension> pattern_comprehension_rule(Cursor& in) {
  return delimited(in, PunctKind::LBracket, PunctKind::RBracket,
                   [](Cursor& c) -> Result<M, ParsePatternComprehension> {
                     // The name and the = go together: a name with no = after it is given back
                     // before the pattern is tried.
                     Result<M, std::string> var = maybe(c, comprehension_variable<M>);
                     Result<M, ParsePatternChain> pattern =
                         in_context(c, GrammarRule::RelationshipsPattern, relationships_pattern_rule<M>);
                     if (!pattern) return fail<M, ParsePatternComprehension>();
                     Result<M, ParseExpr> where = optional_where_filter<M>(c);
                     Result<M, ParseExpr> projected = projection<M>(c);
                     if constexpr (emits<M>) {
                       if (!projected) return std::nullopt;
                       return ParsePatternComprehension{std::move(var), std::move(*pattern),
                                                        box_optional(std::move(where)),
                                                        SharedBox<ParseExpr>(std::move(*projected))};
                     } else {
                       return projected;
                     }
                   });
}

// ALL, ANY, NONE or SINGLE, then (filter).
template <Mode M>
Result<M, ParseQuantifier> quantifier_rule(Cursor& in) {
  // The matcher yields a bare byte, which is cast to QuantifierKind below, so
  // quantifier_kind_of_token has to return the values of that enum.
  const std::optional<std::uint8_t> kind = match_value(in, quantifier_kind_of_token);
  if (!kind) return fail<M, ParseQuantifier>();
  Result<M, ParseFilter> filter = delimited(in, PunctKind::LParen, PunctKind::RParen, filter_in_context<M>);
  if constexpr (emits<M>) {
    if (!filter) return std::nullopt;
    return ParseQuantifier{std::move(*filter), static_cast<QuantifierKind>(*kind)};
  } else {
    return filter;
  }
}

// EXISTS { query }, EXISTS { pattern [WHERE predicate] } or
// EXISTS { MATCH pattern [WHERE predicate] }
template <Mode M>
Result<M, ParseExistentialSubquery> existential_subquery_rule(Cursor& in) {
  if (!expect_kw_exists(in)) return fail<M, ParseExistentialSubquery>();
  return delimited(in, PunctKind::LCurly, PunctKind::RCurly, existential_body<M>);
}

// Expands to both modes of a rule, semicolons included. A rule that other files call needs a line
// here, as its template body is visible in this file alone.
#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(where_predicate_rule, ParseExpr)
ZARN_INSTANTIATE(filter_expression_rule, ParseFilter)
ZARN_INSTANTIATE(list_comprehension_rule, ParseListComprehension)
ZARN_INSTANTIATE(pattern_comprehension_rule, ParsePatternComprehension)
ZARN_INSTANTIATE(quantifier_rule, ParseQuantifier)
ZARN_INSTANTIATE(existential_subquery_rule, ParseExistentialSubquery)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
