#pragma once
// Quoting of names and texts that must stand in SQL text. Values that a
// statement can take as parameters are bound instead.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zarn::sql {

// A name as an SQL identifier: double quotes, inner quotes doubled
// (a"b -> "a""b"). SQL text ends at a NUL character, which no identifier can
// hold: it is written as the six characters \u0000.
std::string quote_ident(std::string_view name);

// A text as an SQL string literal: single quotes, inner quotes doubled
// (it's -> 'it''s'). SQL text ends at a NUL byte, so a text holding one
// becomes a concatenation that splices each NUL as char(0):
// ('a' || char(0) || 'b').
std::string sql_quote_string(std::string_view text);

// The name without identifier quoting it may already carry: surrounding
// Unicode white space is trimmed, then up to four layers of double quotes are
// removed, each turning "" back into ". Blanks inside a removed layer stay.
std::string unquote_ident(std::string_view name);

// quote_ident of unquote_ident: a name is quoted once however often it has
// been quoted before, so names that pass through several emitters stay valid.
std::string requote_ident(std::string_view name);

// A name that quotes itself when formatted: fmt::format("FROM {}", Ident{t}).
struct Ident {
  std::string_view name;
};

}  // namespace zarn::sql

template <>
struct fmt::formatter<zarn::sql::Ident> : fmt::formatter<std::string_view> {
  auto format(zarn::sql::Ident id, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(zarn::sql::quote_ident(id.name), ctx);
  }
};
