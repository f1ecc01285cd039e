#pragma once
// The statement form of zarn_parse_dump: a whole input parsed as a statement
// list through the parse entry. One line: "OK " and the statements joined by
// " ; " (nothing after "OK " for an empty list), or "ERR " and the entry's
// error message.
//
// Statements:
//   query           (Query clause...), then " UNION ALL (Query ...)" or
//                   " UNION (Query ...)" per union part; the clauses of all
//                   query parts in order (each part ends with its With)
//   standalone CALL (Call [ns.]name [(Args e...)] [(Yield item... [(Where e)]) | (Yield *)])
//   ANALYZE         Analyze
//   EXPLAIN         (Explain query) or (ExplainAnalyze query)
//   commands, PRAGMA  see ql/parser/commands/command_dump.h
// Clauses:
//   (Match [Optional] part... [(Where e)])   (Unwind e name)
//   (InQueryCall [ns.]name (Args e...) [(Yield item... [(Where e)])])
//   (Create part...)   (Merge part (OnMatch item...) (OnCreate item...))
//   (Delete [Detach] e...)   (Set item...)   (Remove item...)
//   (With body [(Where e)])   (Return body)
// Projection body: [Distinct] [*] item... [(OrderBy sort...)] [(Skip e)] [(Limit e)]
// with items e or (As e name), sorts e, (Asc e) or (Desc e).
// SET items: (SetProp target e) (SetVar name e) (AppendVar name e)
// (SetLabels name A...); REMOVE items: (RemoveLabels name A...) (RemoveProp target).
// YIELD items: name or (As name alias).
// Expressions and pattern parts print as in dump_format.h.

#include <string>
#include <string_view>

#include "tools/parse_dump/dump_format.h"

namespace zarn::tools {

std::string dump_statement_list(std::string_view input, const DumpOptions& options = {});
// The same line from the parse alone, without analysis: what the grammar
// built, also for statements that analysis rejects.
std::string dump_parsed_statements(std::string_view input, const DumpOptions& options = {});

// The tool's line for one input: an input starting with the marker "#expr"
// (then whitespace) or "#pattern" is read by dump_input as an expression or a
// pattern; any other input as a statement list, or as an expression when
// `expressions_by_default`.
std::string dump_tool_input(std::string_view input, const DumpOptions& options, bool expressions_by_default);

}  // namespace zarn::tools
