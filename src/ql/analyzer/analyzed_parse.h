#pragma once
// The front end's whole road: the parse entry's lexing, token pass and
// compliant parse, then the analysis of every statement. The findings of
// all statements are gathered before the result is decided, so one report
// lists the semantic errors of every statement; warnings are released.

#include <string>
#include <string_view>
#include <vector>

#include "ql/ast/statement.h"
#include "types/expected.h"

namespace zarn::ql {

// The analysed statements of the text, or the one message that explains why
// there are none: the rendered report of every error, or "parser is
// unsound: [Kind, ...]" for a fault of the front end (an analysis fault ends
// the call at once and is the only kind named). Never fails otherwise.
types::Expected<std::vector<Statement>, std::string> parse_and_analyze(std::string_view text);

}  // namespace zarn::ql
