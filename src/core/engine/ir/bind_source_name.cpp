#include "core/engine/ir/bind_source_name.h"

#include "core/engine/ir/internal_names.h"

namespace zarn::engine::ir {

std::optional<std::string> bind_source_name(const ql::Expression& expression) {
  const auto* call = std::get_if<ql::FunctionE>(&expression.node);
  if (call == nullptr || call->distinct || !ascii_iequals(call->name, "bind") || call->args.size() != 1) {
    return std::nullopt;
  }
  const auto* literal = std::get_if<ql::PrimV>(&call->args.front().node);
  if (literal == nullptr) return std::nullopt;
  const auto* text = std::get_if<std::string>(literal);
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace zarn::engine::ir
