// The top of the compliant grammar: the statement list and the statement
// choice. Also lets EXISTS { ... } read whole queries, which the expression
// rules reach through a hook since the query grammar is built on them.

#include <utility>

#include "ql/parser/compliant/command_rules.h"
#include "ql/parser/compliant/query_grammar.h"
#include "ql/parser/compliant/query_rules.h"

namespace zarn::ql::parser {

namespace {

// Turns a token sequence into a list of statements, each found by trying the statement kinds in a
// fixed order and wrapping the winner in ParsedStatement. parse_statement_list is the entry: it
// installs the query hook, then runs statement_list_rule in Emit mode. The hook must be in place
// before parsing, since an expression may need to read a whole query inside EXISTS.
template <Mode M>
Result<M, SharedBox<ParseRegularQuery>> boxed_regular_query(Cursor& in) {
  return map_result<M, SharedBox<ParseRegularQuery>>(regular_query_rule<M>(in), [](ParseRegularQuery query) {
    return SharedBox<ParseRegularQuery>(std::move(query));
  });
}

void install_query_grammar() {
  // A function-local static is initialised once, even with concurrent first calls, so repeated
  // parses do not install the hook again.
  static const bool installed = [] {
    install_regular_query_rule(RegularQueryHook{boxed_regular_query<Mode::Emit>, boxed_regular_query<Mode::Check>});
    return true;
  }();
  (void)installed;
}

template <Mode M>
Result<M, ParsedStatement> query_statement(Cursor& in) {
  return map_result<M, ParsedStatement>(in_context(in, GrammarRule::Query, query_rule<M>),
                                        [](ParseQuery query) { return ParsedStatement{std::move(query)}; });
}

// A command, EXPLAIN or PRAGMA in its context, as a statement.
template <Mode M, class Rule>
Result<M, ParsedStatement> statement_of(Cursor& in, GrammarRule context, Rule rule) {
  // The generic lambda serves the three kinds because the variant picks its alternative from the
  // type of the value.
  return map_result<M, ParsedStatement>(in_context(in, context, rule),
                                        [](auto value) { return ParsedStatement{std::move(value)}; });
}

template <Mode M>
Result<M, ParsedStatement> analyze_statement(Cursor& in) {
  if (!word_analyze(in)) return fail<M, ParsedStatement>();
  return succeed<M, ParsedStatement>([] { return ParsedStatement{ParsedAnalyze{}}; });
}

}  // namespace

template <Mode M>
Result<M, ParsedStatement> statement_rule(Cursor& in) {
  return choice(
      in, [](Cursor& c) { return statement_of<M>(c, GrammarRule::Command, command_rule<M>); }, query_statement<M>,
      [](Cursor& c) { return statement_of<M>(c, GrammarRule::Explain, explain_rule<M>); },
      [](Cursor& c) { return statement_of<M>(c, GrammarRule::Pragma, pragma_rule<M>); }, analyze_statement<M>);
}

template <Mode M>
Result<M, std::vector<ParsedStatement>> statement_list_rule(Cursor& in) {
  // A separator with no statement after it is not consumed here, which is why the trailing one is
  // read separately below.
  auto statements = separated(in, LoopSpec{}, expect_semicolon,
                              [](Cursor& c) { return in_context(c, GrammarRule::Statement, statement_rule<M>); });
  maybe(in, expect_semicolon);
  // Turns an early stop into a failure: in "RETURN 1;;" the second semicolon is still unread at
  // this point. Empty input passes and gives an empty list.
  if (!expect_end(in)) return fail<M, std::vector<ParsedStatement>>();
  return statements;
}

ParseOutcome<std::vector<ParsedStatement>> parse_statement_list(std::span<const Token> tokens, ParseLimits limits) {
  // Calling statement_list_rule directly does not do this step.
  install_query_grammar();
  return run_parse(tokens, statement_list_rule<Mode::Emit>, limits);
}

#define ZARN_INSTANTIATE(rule, T)                                \
  template Result<Mode::Emit, T> rule<Mode::Emit>(Cursor& in);   \
  template Result<Mode::Check, T> rule<Mode::Check>(Cursor& in);
ZARN_INSTANTIATE(statement_rule, ParsedStatement)
ZARN_INSTANTIATE(statement_list_rule, std::vector<ParsedStatement>)
#undef ZARN_INSTANTIATE

}  // namespace zarn::ql::parser
