#pragma once
// The quoted-text form of debug renderings (syntax-error expectations, the
// syntax tree's debug text).

#include <string>
#include <string_view>

namespace zarn::ql {

// Appends "text" with quote, backslash, \n \r \t and \0 escaped and other
// control bytes (and DEL) as \u{xx} in lower-case hex.
void append_debug_quoted(std::string& out, std::string_view text);

}  // namespace zarn::ql
