#pragma once
// Line handling shared by the EXPLAIN trace and its compact text.

#include <string>
#include <string_view>
#include <vector>

namespace zarn::explain {

// The lines of a text split at line feeds, each without a trailing carriage
// return; "" gives one empty line.
std::vector<std::string> split_text_lines(std::string_view text);

// The text without ASCII white space at either end.
std::string_view trim_blanks(std::string_view text);

}  // namespace zarn::explain
