#pragma once
// The front end as the engine uses it: statement text in, analysed
// statements out, one per ";"-separated statement.

#include <string_view>
#include <vector>

#include "ql/ast/statement.h"

namespace zarn::engine {

// Throws EngineError ParseError carrying the rendered report (syntax and
// semantic errors) unchanged.
std::vector<ql::Statement> parse_cypher(std::string_view text);

}  // namespace zarn::engine
