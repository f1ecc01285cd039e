#include "ql/lexer/pseudo_token.h"

#include <array>

#include <fmt/format.h>

namespace zarn::ql {

namespace {

constexpr std::array<std::string_view, 16> kNames = {
    "Punct",         "GroupEndDelimiter", "SymbolicNameString", "Parameter",    "Quantifier",      "Dash",
    "ArrowHeadLeft", "ArrowHeadRight",    "EmptyNodePattern",   "TypeAtomLeaf", "TypeAtomAnyLeaf", "IfNotExists",
    "IfExists",      "OrReplace",         "IdentAsKeyword",     "PragmaValue",
};

// A text in double quotes, escaped the way a debug rendering does.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F)
          out += fmt::format("\\u{{{:x}}}", u);
        else
          out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string pseudo_token_name(const PseudoToken& token) {
  auto i = static_cast<std::size_t>(token.kind);
  std::string name(i < kNames.size() ? kNames[i] : "Unknown");
  switch (token.kind) {
    case PseudoTokenKind::Punct: return name + "(" + punct_name(token.punct) + ")";
    case PseudoTokenKind::GroupEndDelimiter:
      return fmt::format("{}({}, {})", name, punct_name(token.punct), token.group_id);
    case PseudoTokenKind::IdentAsKeyword: return name + "(" + debug_quoted(token.word) + ")";
    default: return name;
  }
}

}  // namespace zarn::ql
