#pragma once
// The findings of analysis and their messages. A fatal error stops the
// analysis of a statement; a semantic error is collected and analysis goes
// on. A semantic error's kind fixes its severity: errors fail the statement,
// warnings are kept apart and never shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ql/analyzer/analysis_type.h"
#include "ql/lexer/lex_diagnostic.h"
#include "ql/lexer/source_span.h"
#include "ql/parser/kernel/query_error_kind.h"
#include "ql/report/error_record.h"

namespace zarn::ql {

enum class FatalAnalysisErrorKind : std::uint8_t {
  NotSupportedYet,
  InvalidClauseComposition,
  IntegerOverflow,
  NestingTooDeep,  // the tree is deeper than analysis follows
};

struct FatalAnalysisError {
  FatalAnalysisErrorKind kind = FatalAnalysisErrorKind::NotSupportedYet;
  std::optional<TokenSpan> span;  // absent: the record has no location
  friend bool operator==(const FatalAnalysisError&, const FatalAnalysisError&) = default;
};

// Levels of expression nesting analysis follows before it gives up with
// NestingTooDeep; the parser's own bound is lower.
inline constexpr std::size_t kMaxAnalysisDepth = 1000;

enum class SemanticErrorKind : std::uint8_t {
  TypeMismatch,
  NoSuchVariable,
  IllegallyShadowing,
  IntegerDivisionByZero,
  IntegerModuloByZero,
  RealDivideByZero,
  RealModuloByZero,
  IntegerNumericOverflow,
  RealNumericOverflow,
  DuplicateMapKey,
  IndexVariableMismatch,
  VectorCachePolicyNeedsEmbedder,
  ConstraintVariableMismatch,
  InvalidRange,
  InvalidRelationshipDirection,
  ReservedVariableName,  // a user name beginning "__", which the engine keeps for its own columns
  VariableTypeConflict,  // a name bound to one kind of value used as a pattern element of another kind
  PropertyOfNonMap,      // property access on a value known to be a number, string, boolean or list
  VariableAlreadyBound,  // UNWIND, YIELD or a path naming a variable already in scope
  ColumnNameConflict,    // two columns of one WITH or RETURN with one name
  NoSingleRelationshipType,  // a relationship CREATE or MERGE writes without exactly one type
  DeletedEntityAccess,   // a property or the labels of an entity deleted earlier in the query
  InvalidAggregation,    // an aggregate function where no aggregation takes place
  NotProjectedAfterAggregation,  // ORDER BY or WHERE after an aggregation reading a variable it drops
  ReservedKey,           // a map or property key named as the marker of values inside JSON documents
};

struct SemanticError {
  SemanticErrorKind kind = SemanticErrorKind::InvalidRange;
  std::optional<TokenSpan> span;  // where the finding points, if anywhere
  // The variable, column, function or clause the finding names.
  std::string name;
  // Where the finding stands: InvalidAggregation "in a list comprehension",
  // NotProjectedAfterAggregation "the ORDER BY of an aggregating RETURN".
  std::string place;
  // TypeMismatch: the offending type, the locator of the operation, and the
  // accepted types. span is the offending operand's. VariableTypeConflict and
  // PropertyOfNonMap: the type of the offending value; VariableTypeConflict
  // also the one kind the pattern needs, in expected.
  AnalysisType actual = DynVarType{};
  SourceLocator context;
  std::vector<AnalysisType> expected;
};

bool is_warning(SemanticErrorKind kind) noexcept;

// "No such variable: 'x'", "Integer division by zero", ...
std::string semantic_error_message(const SemanticError& error);
// "Not supported yet", "IntegerOverflow: Integer is larger than i64::MAX", ...
std::string fatal_error_message(const FatalAnalysisError& error);

// A record, or the span table's fault when a span cannot be located.
using RecordOrFault = std::variant<MessageRecord, QueryErrorKind>;
RecordOrFault convert_fatal_analysis_error(const FatalAnalysisError& error, const SourceSpanLut& spans);
// The severity travels with the kind: see is_warning.
RecordOrFault convert_semantic_error(const SemanticError& error, const SourceSpanLut& spans);

// The report kind of a token-pass diagnostic.
DiagnosticReport convert_lex_diagnostic(const LexDiagnostic& diagnostic);

}  // namespace zarn::ql
