/*
 * Cleans, builds and takes apart the names the planner writes into SQL. The functions share no
 * state and can be called in any order; only bare_ident leans on the character tests above it.
 * Splitting a column relies on the caller's lists of node and relationship names to tell what its
 * alias stands for.
 */
#include "core/backends/default/staged/stage3/stage3_names.h"

#include <algorithm>

#include "core/engine/ir/internal_names.h"

namespace zarn::staged {

namespace stage3_names_detail {

// Comparing the characters directly keeps the answer independent of the locale, and a byte of a
// multi-byte character matches none of these tests.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_quote_char(char c) { return c == '"' || c == '\'' || c == '`'; }

}  // namespace stage3_names_detail

// Blanks go before quotes, so blanks inside the quotes remain and fail the identifier test: `
// "age" ` gives age, while `"a b"` and `1a` give none.
std::optional<std::string> bare_ident(std::string_view name) {
  using namespace stage3_names_detail;
  while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
  while (!name.empty() && is_quote_char(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_quote_char(name.back())) name.remove_suffix(1);
  if (name.empty() || !(is_ascii_letter(name.front()) || name.front() == '_')) return std::nullopt;
  const bool word = std::all_of(name.begin(), name.end(),
                                [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
  if (!word) return std::nullopt;
  return std::string(name);
}

EngineError stage3_shape_error(std::string_view detail) {
  return invalid_query("unsupported Stage3 shape: " + std::string(detail));
}

std::string varlen_epath_column(std::int64_t n) { return "__vl_" + std::to_string(n) + "__epath"; }

PropertyColumn split_property_column(std::string_view column, const std::vector<std::string>& node_names,
                                     const std::vector<std::string>& edge_names) {
  // Only the first "__" cuts, so "n__first__name" gives alias n and field first__name. Without a
  // "__" even the alias stays empty.
  const std::size_t cut = column.find("__");
  if (cut == std::string_view::npos) return {};
  PropertyColumn split{std::string(column.substr(0, cut)), std::string(column.substr(cut + 2)),
                       PropertyColumnKind::None};
  if (split.field.empty() || split.field == "id" || split.field == "value" || split.field == "__value") {
    return split;
  }
  // An empty name marks a slot of the other kind, never a variable.
  const auto has = [&split](const std::vector<std::string>& names) {
    return !split.alias.empty() && std::find(names.begin(), names.end(), split.alias) != names.end();
  };
  // Node names are asked first, so a name in both lists counts as a node.
  if (has(node_names)) {
    split.kind = PropertyColumnKind::NodeProperty;
  } else if (has(edge_names)) {
    split.kind = PropertyColumnKind::RelationshipProperty;
  }
  return split;
}

bool is_pattern_alias(std::string_view name) {
  if (name.empty()) return false;
  return !name.starts_with("__") || name.starts_with(engine::ir::kAnonNodePrefix) ||
         name.starts_with(engine::ir::kAnonEdgePrefix) || name.starts_with(engine::ir::kInlineElementPrefix);
}

}  // namespace zarn::staged
