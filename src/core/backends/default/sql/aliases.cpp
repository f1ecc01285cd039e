/*
 * Builds column aliases by filtering a name byte by byte. The three prefixed builders all go
 * through sanitize_alias, so a node property, a relationship property and an aggregate of the same
 * name get different aliases.
 */
#include "core/backends/default/sql/aliases.h"

#include "base/utf8.h"

namespace zarn::sql {

namespace {

// The ranges are spelled out, so the answer does not depend on the locale.
bool is_ascii_alnum_or_underscore(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}


}  // namespace

std::string sanitize_alias(std::string_view name) {
  std::string out = "a";
  out.reserve(name.size() + 1);
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_ascii_alnum_or_underscore(c)) {
      out.push_back(ch);
    } else if (!is_utf8_continuation(c)) {
      out.push_back('_');  // the lead byte stands for the whole character
    }
  }
  return out;
}

std::string node_prop_alias(std::string_view key) { return "np_" + sanitize_alias(key); }

std::string edge_prop_alias(std::string_view key) { return "ep_" + sanitize_alias(key); }

std::string agg_alias(std::string_view name) { return "agg_" + sanitize_alias(name); }

}  // namespace zarn::sql
