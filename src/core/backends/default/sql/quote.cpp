#include "core/backends/default/sql/quote.h"

namespace zarn::sql {
namespace {

std::string quote_with(std::string_view text, char quote) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back(quote);
  for (char c : text) {
    if (c == quote) out.push_back(quote);
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

}  // namespace

std::string quote_ident(std::string_view name) { return quote_with(name, '"'); }

std::string sql_quote_string(std::string_view text) { return quote_with(text, '\''); }

}  // namespace zarn::sql
