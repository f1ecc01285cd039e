#pragma once
// Keyword recognition: a word is a keyword when its full Unicode upper-case
// form equals a table word (keyword_list.h). The token keeps the word as written.

#include <optional>
#include <string_view>

#include "ql/lexer/token.h"

namespace zarn::ql {

// "match", "mAtCh" and "MATCH" give KeywordId::Match; "ıs" (dotless i) gives
// KeywordId::Is; "matches" gives none. Only whole-word equality counts.
std::optional<KeywordId> keyword_id_of(std::string_view word);

}  // namespace zarn::ql
