#pragma once
// The Cypher text of an analysed expression: how messages quote what the user
// wrote. The tree keeps no source positions, so the text is rebuilt from it:
// fixed spacing, literals re-rendered from their values ('it\'s', 1.0, [1, 2]),
// names in backquotes where they need them, parentheses where precedence
// needs them, and the forms analysis rewrites shown as written (all, any,
// none and single; count(*)). Reading the text back gives the same tree.
// Never fails; depth costs no stack.

#include <cstddef>
#include <string>

#include "ql/ast/syntax_tree.h"

namespace zarn::ql {

std::string cypher_text(const Expression& expression);

// How a message names an expression: its Cypher text, cut after
// kCypherExcerptBytes bytes with "…" so that no message carries a whole query.
inline constexpr std::size_t kCypherExcerptBytes = 200;
std::string cypher_excerpt(const Expression& expression);

}  // namespace zarn::ql
