/*
 * Keeps one map from variable name to the kind it was first seen as, and fails at the first later
 * use as another kind. A path's own variable is noted before the atoms of its pattern.
 */
#include "core/engine/ir/pattern_variable_kinds.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace zarn::engine::ir {

void check_pattern_variable_kinds(const std::vector<ql::PathPattern>& patterns) {
  std::map<std::string, std::string_view, std::less<>> kinds;
  const auto note = [&kinds](const std::optional<std::string>& name, std::string_view kind) {
    if (!name) return;
    const auto [entry, added] = kinds.emplace(*name, kind);
    // Repeating a name with the same kind passes, as in (a)-->(a); emplace leaves the first kind
    // in place for the message.
    if (!added && entry->second != kind) {
      throw invalid_query(fmt::format("variable '{}' is used as both {} and {}", *name, entry->second, kind));
    }
  };
  for (const ql::PathPattern& pattern : patterns) {
    note(pattern.var, "a path");
    for (const ql::PatternAtom& atom : pattern.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
        note(node->var, "a node");
      } else {
        note(std::get<ql::RelationPattern>(atom).var, "a relationship");
      }
    }
  }
}

}  // namespace zarn::engine::ir
