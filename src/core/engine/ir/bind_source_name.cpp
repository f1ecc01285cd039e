/*
 * Extracts the name from a BIND('name') call: an expression that is no such call gives nothing,
 * and only a recognised call has its argument checked and can throw.
 */
#include "core/engine/ir/bind_source_name.h"

#include "base/engine_error.h"
#include "core/engine/ir/internal_names.h"
#include "ql/ast/cypher_text.h"

namespace zarn::engine::ir {

std::optional<std::string> bind_source_name(const ql::Expression& expression) {
  const auto* call = std::get_if<ql::FunctionE>(&expression.node);
  if (call == nullptr || call->distinct || !ascii_iequals(call->name, "bind")) return std::nullopt;
  if (call->args.size() != 1) throw invalid_query("BIND() expects exactly one argument");
  const ql::Expression& argument = call->args.front();
  // The argument is not folded, so 'a' + 'b' is refused just as a variable is.
  const auto* literal = std::get_if<ql::PrimV>(&argument.node);
  const auto* text = literal ? std::get_if<std::string>(literal) : nullptr;
  if (text == nullptr) throw invalid_query("BIND() expects a string literal, got " + ql::cypher_excerpt(argument));
  return *text;
}

}  // namespace zarn::engine::ir
