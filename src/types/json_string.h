#pragma once
// The JSON string escaper behind write_json_string (value text) and
// append_json_writer_string (JSON documents). The two forms differ only in
// the case of the hex digits of \u00xx.

#include <string>
#include <string_view>

namespace zarn::types {

enum class HexCase : bool { Lower, Upper };

// "text" with quote and backslash escaped, \b \f \n \r \t, other control
// characters as \u00xx in `hex_case`, everything else unchanged.
void append_json_quoted(std::string& out, std::string_view text, HexCase hex_case);

}  // namespace zarn::types
