/*
 * Binds both entries to their rules in Emit mode, so trees are built, and leaves the run and its
 * limits to run_parse.
 */
#include "ql/parser/compliant/expression_grammar.h"

#include "ql/parser/compliant/expression_rules.h"

namespace zarn::ql::parser {

ParseOutcome<ParseExpr> parse_expression(std::span<const Token> tokens, ParseLimits limits) {
  return run_parse(tokens, expression_rule<Mode::Emit>, limits);
}

ParseOutcome<std::vector<ParsePatternPart>> parse_pattern(std::span<const Token> tokens, ParseLimits limits) {
  return run_parse(tokens, pattern_part_list_rule<Mode::Emit>, limits);
}

}  // namespace zarn::ql::parser
