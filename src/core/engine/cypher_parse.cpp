/*
 * Hands the analyser's result to the engine as statements, and turns its error value into a thrown
 * parse error.
 */
#include "core/engine/cypher_parse.h"

#include <utility>

#include "base/engine_error.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::engine {

std::vector<ql::Statement> parse_cypher(std::string_view text) {
  auto analysed = ql::parse_and_analyze(text);
  if (!analysed) throw parse_error(std::move(analysed).error());
  return std::move(*analysed);
}

}  // namespace zarn::engine
