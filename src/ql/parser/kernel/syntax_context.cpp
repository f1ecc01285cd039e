/*
 * Gives a syntax context its display name by using the enumerator's value as an index into a fixed
 * table.
 */
#include "ql/parser/kernel/syntax_context.h"

#include <array>

namespace zarn::ql {
namespace {

// Only position links a name to its value, so a new entry goes at the same place here and in the
// enum.
constexpr std::array<std::string_view, 42> kSyntaxContextNames = {
    "StatementSeparation",
    "Statement",
    "ZarnExtPragma",
    "ZarnExtExplain",
    "ZarnExtAnalyze",
    "CommandCreateIndex",
    "CommandCreateConstraint",
    "CommandDropIndex",
    "CommandDropConstraint",
    "StandaloneCall",
    "RegularQuery",
    "SingleQuery",
    "MatchClause",
    "UnwindClause",
    "CallClause",
    "CreateClause",
    "SetClause",
    "MergeClause",
    "DeleteClause",
    "RemoveClause",
    "WithClause",
    "ReturnClause",
    "Projection",
    "GraphMatchPattern",
    "ExplicitProcedureInvocation",
    "Atom",
    "ListLiteral",
    "MapLiteral",
    "FunctionInvocation",
    "CaseExpression",
    "WherePredicate",
    "PatternComprehension",
    "ListComprehension",
    "NodePattern",
    "RelationshipPattern",
    "QuantifiedFilterExpression",
    "GraphPattern",
    "CountStar",
    "Expression",
    "PropertyExpression",
    "InfixOperation",
    "PrefixOperation",
};
// PrefixOperation is 41, and 41 + 1 matches the 42 entries. Only the count is compared: two
// swapped names would still compile.
static_assert(static_cast<std::size_t>(SyntaxContext::PrefixOperation) + 1 == kSyntaxContextNames.size());

}  // namespace

std::string_view syntax_context_name(SyntaxContext context) noexcept {
  const auto n = static_cast<std::size_t>(context);
  // A value past the table, possible through a cast, gets the generic text.
  return n < kSyntaxContextNames.size() ? kSyntaxContextNames[n] : std::string_view("SyntaxContext");
}

}  // namespace zarn::ql
