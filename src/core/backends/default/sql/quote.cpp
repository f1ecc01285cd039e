/*
 * Quotes identifiers and string literals for SQL text and strips quoting a name already carries.
 * Requoting first unquotes and then quotes.
 */
#include "core/backends/default/sql/quote.h"

#include "types/sql_functions/text_ops.h"
#include "types/sql_literal.h"

namespace zarn::sql {

namespace {

constexpr int kMaxQuotingLayers = 4;

}  // namespace

std::string quote_ident(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '\0') {
      out.append("\\u0000");
      continue;
    }
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string sql_quote_string(std::string_view text) { return types::sql_quote_text(text); }

std::string unquote_ident(std::string_view name) {
  using types::sql_functions::trim_white_space;
  std::string current(trim_white_space(name));
  for (int layer = 0; layer < kMaxQuotingLayers; ++layer) {
    const std::string_view trimmed = trim_white_space(current);
    // A lone double quote is both first and last character, so the size test keeps it from being
    // taken for a quoted name.
    if (trimmed.size() <= 1 || trimmed.front() != '"' || trimmed.back() != '"') break;
    const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
    std::string unescaped;
    unescaped.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      unescaped.push_back(inner[i]);
      // Skipping the second quote of a pair turns a""b into a"b; an unpaired inner quote is kept
      // as it is.
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    // The next layer works on the unescaped text, so """a""" becomes "a" and then a.
    current = std::move(unescaped);
  }
  return current;
}

std::string requote_ident(std::string_view name) { return quote_ident(unquote_ident(name)); }

}  // namespace zarn::sql
