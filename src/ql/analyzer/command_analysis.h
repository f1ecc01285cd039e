#pragma once
// Analysis of the commands (CREATE / DROP INDEX and CONSTRAINT, SHOW
// CURRENT GRAPH SHAPE, MIGRATE and VACUUM DATABASE) and of PRAGMA: the
// shape the grammar accepted is checked against what the engine supports,
// defaults are filled in, and the Command or PragmaStatement of
// ast/statement.h comes out. Never looks at the database.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ql/analyzer/analysis_context.h"
#include "ql/analyzer/statement_analysis.h"
#include "ql/ast/statement.h"
#include "ql/parser/compliant/command_tree.h"

namespace zarn::ql {

// A command item in a fresh context, finished like a query: collected errors
// fail it, a fatal error follows them, warnings ride along. A shape the
// grammar never yields (an empty property list or type union) is the
// internal fault CreateIndexEmptyPropertyList / CreateIndexEmptyTypeUnion.
AnalysisOutcome analyze_command(const ParseCommand& command, const SourceSpanLut& spans);

// The Command alone; findings are collected in ctx.
Analysis<Command> analyze_command_body(AnalysisContext& ctx, const ParseCommand& command);

// A plain name is copied; a parameter is fatal "Not supported yet" located
// at the parameter.
Analysis<std::string> analyze_command_name(const ParseCommandName& name);

struct CommandPatternInfo {
  bool relationship = false;
  std::string variable;
  std::string label;  // the relationship type for a relationship pattern
  std::uint8_t direction = 0;
};
CommandPatternInfo analyze_command_pattern(const ParseCommandPattern& pattern);

struct PropertyTypeInfo {
  PropertyTypeCode code = PropertyTypeCode::String;
  bool not_null = false;
};
// One of BOOLEAN, STRING, INTEGER, FLOAT, without list suffix or union;
// anything else is Other. Constraints are refused when they run, so every
// type they name gets that one refusal rather than one of its own.
PropertyTypeInfo analyze_property_type(const ParseType& type);

// PRAGMA name [value] (then analyze_pragma_item). Refused with a located message: a name that is not a
// plain identifier ([A-Za-z_][A-Za-z0-9_]*) with at most one schema prefix,
// a word value that is not a plain identifier, an integer above the signed
// 64-bit range. Names and word values reach SQL, so nothing else passes.
AnalysisOutcome analyze_pragma(const ParsedPragma& pragma, const SourceSpanLut& spans);

// Whether text is a plain identifier: an ASCII letter or "_", then letters,
// digits or "_".
bool is_plain_identifier(std::string_view text) noexcept;

}  // namespace zarn::ql
