/*
 * Turns the findings of analysis and the diagnostics of the token pass into what is reported to
 * the user. An analysis finding first gets its text from its kind and fields, then located_record
 * adds the source position; if the span lookup fails, the fault replaces the whole record.
 * Token-pass diagnostics already carry a source span, so they map straight to a report and cannot
 * fault. The conversions do not consult is_warning, so a caller that separates warnings from
 * errors has to ask it with the kind.
 */
#include "ql/report/analysis_error.h"

#include "ql/parser/kernel/parse_error.h"
#include "types/overload.h"

namespace zarn::ql {

// Division by zero, modulo by zero and overflow are warnings for reals, while their integer
// counterparts reach the default and are errors. A newly added kind counts as an error until it is
// listed here.
bool is_warning(SemanticErrorKind kind) noexcept {
  switch (kind) {
    case SemanticErrorKind::TypeMismatch:
    case SemanticErrorKind::NoSuchVariable:
    case SemanticErrorKind::IllegallyShadowing:
    case SemanticErrorKind::RealDivideByZero:
    case SemanticErrorKind::RealModuloByZero:
    case SemanticErrorKind::RealNumericOverflow:
      return true;
    default:
      return false;
  }
}

namespace {

// What a value of a known kind is, as the type errors name it.
std::string_view analysis_value_kind_text(const AnalysisType& type) {
  if (const auto* atomic = std::get_if<AtomicType>(&type)) {
    // The text is picked by the index of the active alternative, so this list must follow the
    // order of AtomicType's alternatives and cover each of them; index 2 reads "a string".
    static constexpr std::string_view kAtomic[] = {"an integer", "a float", "a string", "a boolean", "null"};
    return kAtomic[atomic->index()];
  }
  if (std::holds_alternative<ListType>(type)) return "a list";
  if (std::holds_alternative<MapType>(type)) return "a map";
  if (std::holds_alternative<NodeType>(type)) return "a node";
  if (std::holds_alternative<EdgeType>(type)) return "a relationship";
  if (std::holds_alternative<PathType>(type)) return "a path";
  // Types without wording of their own end here, such as DynVarType, which SemanticError::actual
  // holds by default.
  return "a value";
}

}  // namespace

// Each kind reads only the fields its text needs, so whoever builds the error must fill those:
// name for most kinds about a variable, actual and expected for type errors, place for the
// aggregation ones. The context locator does not appear in any text.
std::string semantic_error_message(const SemanticError& error) {
  switch (error.kind) {
    case SemanticErrorKind::TypeMismatch:
      return "expected: " + debug_analysis_types(error.expected) + ", got: " + debug_analysis_type(error.actual);
    case SemanticErrorKind::NoSuchVariable:
      return "No such variable: '" + error.name + "'";
    case SemanticErrorKind::IllegallyShadowing:
      return "Illegally shadowing variable '" + error.name + "'";
    case SemanticErrorKind::IntegerDivisionByZero:
      return "Integer division by zero";
    case SemanticErrorKind::IntegerModuloByZero:
      return "Integer modulo by zero";
    case SemanticErrorKind::RealDivideByZero:
      return "Real divide by zero";
    case SemanticErrorKind::RealModuloByZero:
      return "Real modulo by zero";
    case SemanticErrorKind::IntegerNumericOverflow:
      return "Integer numeric overflow";
    case SemanticErrorKind::RealNumericOverflow:
      return "Real numeric overflow";
    case SemanticErrorKind::DuplicateMapKey:
      return "Duplicate map key";
    case SemanticErrorKind::IndexVariableMismatch:
      return "The name of the node / relationship variable in command 'CREATE INDEX ...' differs between "
             "definition and when used for property lookup";
    case SemanticErrorKind::VectorCachePolicyNeedsEmbedder:
      return "CREATE VECTOR INDEX cache_policy other than 'none' requires an embedder; stored vector indexes use "
             "the indexed property as the durable rebuild source";
    case SemanticErrorKind::ConstraintVariableMismatch:
      return "The name of the node / relationship variable in command 'CREATE CONSTRAINT ...' differs between "
             "definition and when used for property lookup";
    case SemanticErrorKind::InvalidRange:
      return "Invalid range: the end of the range is less than the start of the range";
    case SemanticErrorKind::InvalidRelationshipDirection:
      return "Invalid relationship direction";
    case SemanticErrorKind::ReservedVariableName:
      return "Variable names starting with '__' are reserved: '" + error.name + "'";
    case SemanticErrorKind::ReservedKey:
      return "The key '" + error.name + "' is reserved";
    case SemanticErrorKind::VariableTypeConflict: {
      // Only the first expected type is named, and an empty list reads as "a node". For a variable
      // r holding an integer where an EdgeType is expected, the result is "variable 'r' is an
      // integer, not a relationship".
      const std::string_view needed = error.expected.empty() ? "a node" : analysis_value_kind_text(error.expected[0]);
      return "VariableTypeConflict: variable '" + error.name + "' is " +
             std::string(analysis_value_kind_text(error.actual)) + ", not " + std::string(needed);
    }
    case SemanticErrorKind::PropertyOfNonMap:
      return "TypeError: InvalidArgumentType: property access expects a node, relationship, map, or null, got " +
             std::string(analysis_value_kind_text(error.actual));
    case SemanticErrorKind::VariableAlreadyBound:
      return "VariableAlreadyBound: variable '" + error.name + "' is already bound";
    case SemanticErrorKind::ColumnNameConflict:
      return "ColumnNameConflict: more than one column is named '" + error.name + "'";
    case SemanticErrorKind::NoSingleRelationshipType:
      return "NoSingleRelationshipType: a relationship in " + error.name + " needs exactly one type";
    case SemanticErrorKind::DeletedEntityAccess:
      return "DeletedEntityAccess: variable '" + error.name + "' refers to an entity deleted earlier in the query";
    case SemanticErrorKind::InvalidAggregation:
      // place ends the sentence here and must bring its own preposition: count with "in a list
      // comprehension" gives "aggregate function count() is not allowed in a list comprehension".
      return "InvalidAggregation: aggregate function " + error.name + "() is not allowed " + error.place;
    case SemanticErrorKind::NotProjectedAfterAggregation:
      // Here place is the subject of the sentence, so it must be a noun phrase such as "the ORDER
      // BY of an aggregating RETURN". The text opens with UndefinedVariable, which is not the name
      // of the kind.
      return "UndefinedVariable: " + error.place + " can only use its columns, and '" + error.name +
             "' is not one of them";
  }
  // Reached only by a value outside the enumerators, since every declared kind returns above.
  return "Unknown semantic error";
}

std::string fatal_error_message(const FatalAnalysisError& error) {
  switch (error.kind) {
    case FatalAnalysisErrorKind::NotSupportedYet:
      return "Not supported yet";
    case FatalAnalysisErrorKind::InvalidClauseComposition:
      return "Invalid clause composition";
    case FatalAnalysisErrorKind::IntegerOverflow:
      return "IntegerOverflow: Integer is larger than i64::MAX";
    case FatalAnalysisErrorKind::NestingTooDeep:
      // The wording comes from the parser's helper, while the limit passed in is the one for
      // analysis, 1000 levels.
      return parser::nesting_too_deep_message(kMaxAnalysisDepth);
  }
  return "Unknown analysis error";
}

namespace {

// Has three outcomes: a record without a location when span is absent, a located record when the
// lookup succeeds, and a bare fault when it fails.
RecordOrFault located_record(std::string message, const std::optional<TokenSpan>& span, const SourceSpanLut& spans) {
  MessageRecord record{std::move(message), false, {}};
  if (span) {
    const SpanLookup found = spans.lookup(span->start, span->end);
    // The message is dropped here, because the result holds either a record or a fault. The cast
    // takes the stored value as a QueryErrorKind, so the lookup must use that enum's numbering.
    if (found.fault) return static_cast<QueryErrorKind>(*found.fault);
    record.located = true;
    record.span = found.span;
  }
  return record;
}

}  // namespace

RecordOrFault convert_fatal_analysis_error(const FatalAnalysisError& error, const SourceSpanLut& spans) {
  return located_record(fatal_error_message(error), error.span, spans);
}

RecordOrFault convert_semantic_error(const SemanticError& error, const SourceSpanLut& spans) {
  return located_record(semantic_error_message(error), error.span, spans);
}

// The reports keep the diagnostic's span as it is, except for a missing end delimiter, where the
// span is cut down to the opener.
DiagnosticReport convert_lex_diagnostic(const LexDiagnostic& d) {
  switch (d.kind) {
    case LexDiagnosticKind::UnsupportedCharactersDiag:
      return DiagnosticReport(UnsupportedCharactersReport{d.span});
    case LexDiagnosticKind::InvalidIntegerDiag:
      return DiagnosticReport(IntegerTooLargeReport{d.span});
    case LexDiagnosticKind::InvalidEscapeDiag:
      return DiagnosticReport(InvalidEscapeReport{d.span});
    case LexDiagnosticKind::MissingEndDelimiterDiag: {
      // Only the opening delimiter: one quote or "/*", both single-column.
      SourceSpan opener = d.span;
      // A length of 0 is raised to 1 so that the reported span is not empty.
      const std::uint64_t length = d.opening_length == 0 ? 1 : d.opening_length;
      opener.end = opener.start + length;
      opener.end_line = opener.start_line;
      opener.end_column = opener.start_column + length;
      opener.width = length;
      return DiagnosticReport(MissingEndDelimiterReport{opener});
    }
    case LexDiagnosticKind::MissingGroupEndDiag:
      return DiagnosticReport(MissingGroupEndReport{d.span});
    case LexDiagnosticKind::SuperfluousGroupEndDiag: {
      // The order must match the numbering of d.closer: 1 gives ']'. A value of 3 or more falls
      // back to ')' and so never indexes past the array.
      constexpr char kClosers[] = {')', ']', '}'};
      return DiagnosticReport(SuperfluousGroupEndReport{kClosers[d.closer < 3 ? d.closer : 0], d.span});
    }
  }
  // A kind that no case handles is still reported, as unsupported characters over its span.
  return DiagnosticReport(UnsupportedCharactersReport{d.span});
}

}  // namespace zarn::ql
