#pragma once
// Quoting of names and texts that must stand in SQL text. Values that a
// statement can take as parameters are bound instead.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace zarn::sql {

// A name as an SQL identifier: double quotes, inner quotes doubled
// (a"b -> "a""b").
std::string quote_ident(std::string_view name);

// A text as an SQL string literal: single quotes, inner quotes doubled
// (it's -> 'it''s'). A text holding NUL cannot stand in a literal as-is;
// callers bind it or splice char(0).
std::string sql_quote_string(std::string_view text);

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
