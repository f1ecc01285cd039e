#pragma once
// Where a diagnostic finding was made: the construct named in its message
// ("... in SingleQuery"). Shown by its name.

#include <cstdint>
#include <string_view>

namespace zarn::ql {

enum class SyntaxContext : std::uint8_t {
  StatementSeparation,
  Statement,
  ZarnExtPragma,
  ZarnExtExplain,
  ZarnExtAnalyze,
  CommandCreateIndex,
  CommandCreateConstraint,
  CommandDropIndex,
  CommandDropConstraint,
  StandaloneCall,
  RegularQuery,
  SingleQuery,
  MatchClause,
  UnwindClause,
  CallClause,
  CreateClause,
  SetClause,
  MergeClause,
  DeleteClause,
  RemoveClause,
  WithClause,
  ReturnClause,
  Projection,
  GraphMatchPattern,
  ExplicitProcedureInvocation,
  Atom,
  ListLiteral,
  MapLiteral,
  FunctionInvocation,
  CaseExpression,
  WherePredicate,
  PatternComprehension,
  ListComprehension,
  NodePattern,
  RelationshipPattern,
  QuantifiedFilterExpression,
  GraphPattern,
  CountStar,
  Expression,
  PropertyExpression,
  InfixOperation,
  PrefixOperation,
};

// "SingleQuery" for SingleQuery.
std::string_view syntax_context_name(SyntaxContext context) noexcept;

}  // namespace zarn::ql
