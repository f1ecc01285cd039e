#include "core/backends/default/staged/path_values.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/backends/default/sql/function_calls.h"
#include "core/backends/default/sql/tagged_values.h"

namespace zarn::staged {

namespace path_values_detail {

// The nodes (even positions) or relationships (odd ones) of a path value,
// marked with their kind as list elements are.
std::string value_elements_sql(const std::string& value, bool nodes) {
  return fmt::format(
      "(CASE WHEN ({0}) IS NULL THEN NULL ELSE {1} END)", value,
      sql::json_value_blob_sql(fmt::format(
          "(SELECT COALESCE(json_group_array(json(elem)), json_array()) FROM (SELECT json_set(pe.value, "
          "'$.\"__zarn$type\"', '{}') AS elem FROM json_each({}) pe WHERE pe.key % 2 = {} ORDER BY pe.key))",
          nodes ? "node" : "relationship", sql::value_to_json_text_paren_sql(value), nodes ? 0 : 1)));
}

}  // namespace path_values_detail

std::string path_value_part_sql(const std::string& value, PathPart part) {
  using path_values_detail::value_elements_sql;
  switch (part) {
    case PathPart::Whole: return value;
    case PathPart::Nodes: return value_elements_sql(value, true);
    case PathPart::Relationships: return value_elements_sql(value, false);
    case PathPart::Length: break;
  }
  return fmt::format("(CASE WHEN ({0}) IS NULL THEN NULL ELSE (json_array_length({1}) - 1) / 2 END)", value,
                     sql::value_to_json_text_paren_sql(value));
}

std::map<std::uint64_t, std::string> carried_paths(const engine::ir::HybridPlan& plan) {
  // A carried path keeps a path index and is listed with the values; a path
  // the block binds is not a value of its rows.
  std::map<std::uint64_t, std::string> paths;
  for (const auto& [name, slot] : plan.path_map) {
    const bool value = std::find(plan.value_vars.begin(), plan.value_vars.end(), name) != plan.value_vars.end();
    if (slot >= 0 && value) paths.emplace(static_cast<std::uint64_t>(slot), name);
  }
  return paths;
}

std::optional<std::string> carried_path_name(const engine::ir::HybridPlan& plan, std::uint64_t index) {
  std::map<std::uint64_t, std::string> paths = carried_paths(plan);
  const auto found = paths.find(index);
  if (found == paths.end()) return std::nullopt;
  return std::move(found->second);
}

}  // namespace zarn::staged
