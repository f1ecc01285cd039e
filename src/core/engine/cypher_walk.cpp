/*
 * Separates keys given by name from computed ones; a literal that is not a string counts as
 * computed.
 */
#include "core/engine/cypher_walk.h"

namespace zarn::engine {

bool is_named_property_key(const ql::Expression& key) noexcept {
  if (std::holds_alternative<ql::VarE>(key.node)) return true;
  const auto* literal = std::get_if<ql::PrimV>(&key.node);
  return literal != nullptr && std::holds_alternative<std::string>(*literal);
}

}  // namespace zarn::engine
