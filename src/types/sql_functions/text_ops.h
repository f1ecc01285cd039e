#pragma once
// Text by Unicode code points, as Cypher's string functions count it.
// REQUIRES: every argument is valid UTF-8 (the readers check it first).

#include <cstddef>
#include <string>
#include <string_view>

namespace zarn::types::sql_functions {

std::size_t code_point_count(std::string_view utf8) noexcept;
// Without leading and trailing Unicode white space; without leading only;
// without trailing only.
std::string_view trim_white_space(std::string_view utf8) noexcept;
std::string_view trim_white_space_start(std::string_view utf8) noexcept;
std::string_view trim_white_space_end(std::string_view utf8) noexcept;
std::string reverse_code_points(std::string_view utf8);
// Full Unicode lower-casing in the root locale.
std::string unicode_lower(std::string_view utf8);
// At most length code points from index start (all the rest when length is
// npos); empty when start is past the end.
std::string_view code_point_substring(std::string_view utf8, std::size_t start,
                                      std::size_t length) noexcept;

}  // namespace zarn::types::sql_functions
