#pragma once
// Which names are the engine's own. Variables lowering invents begin with
// "__" ("__anon_n3", "__unwind"); of those, "__merge_" names count as the
// user's. Projection items aliased "__ob_..." or "__agg_..." are hidden.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::engine::ir {

inline constexpr std::string_view kAnonNodePrefix = "__anon_n";
inline constexpr std::string_view kAnonEdgePrefix = "__anon_r";
// An anonymous OPTIONAL MATCH element named because its inline properties
// moved to the group's WHERE.
inline constexpr std::string_view kInlineElementPrefix = "__inline_";
inline constexpr std::string_view kRowNumberColumn = "__rn";
inline constexpr std::string_view kIdColumnSuffix = "__id";

// Case-blind comparison of ASCII letters; other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

// True for a user variable: not empty, and not beginning "__" unless it
// begins "__merge_".
bool keeps_var_name(std::string_view name) noexcept;
// True when `kept` holds the name or it begins "__merge_".
bool kept_or_merge(std::string_view name, const std::vector<std::string>& kept) noexcept;
bool is_not_row_number(std::string_view column) noexcept;
bool is_identity_column(std::string_view column) noexcept;  // ends with "__id"
// True unless the alias begins "__ob_" or "__agg_".
bool is_visible_alias(std::string_view alias) noexcept;
// The variable when its "{name}__id" column is among `columns` and the
// entry is not skipped.
std::optional<std::string> identity_column_var(const std::string& name, bool skip,
                                               const std::vector<std::string>& columns);
// True unless the temporal field is "dayOfWeek" (any ASCII case).
bool is_not_weekday_field(std::string_view field) noexcept;
// Each line of `text` (ending at "\n" or "\r\n") with `prefix` before it; a
// final line break adds no empty line.
std::vector<std::string> prefix_lines(std::string_view text, std::string_view prefix);

}  // namespace zarn::engine::ir
