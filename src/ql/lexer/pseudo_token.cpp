/*
 * Turns a PseudoToken into a short text: the kind's name from a table, followed in parentheses by
 * the payload fields that kind uses.
 */
#include "ql/lexer/pseudo_token.h"

#include <array>

#include <fmt/format.h>

#include "ql/lexer/debug_quoted.h"

namespace zarn::ql {

namespace {

// Indexed by the numeric value of PseudoTokenKind, so the order here must follow the enumerators
// from 0 to 15.
constexpr std::array<std::string_view, 16> kNames = {
    "Punct",         "GroupEndDelimiter", "SymbolicNameString", "Parameter",    "Quantifier",      "Dash",
    "ArrowHeadLeft", "ArrowHeadRight",    "EmptyNodePattern",   "TypeAtomLeaf", "TypeAtomAnyLeaf", "IfNotExists",
    "IfExists",      "OrReplace",         "IdentAsKeyword",     "PragmaValue",
};

}  // namespace

std::string pseudo_token_name(const PseudoToken& token) {
  auto i = static_cast<std::size_t>(token.kind);
  // A kind past the table becomes "Unknown" and takes the default case.
  std::string name(i < kNames.size() ? kNames[i] : "Unknown");
  switch (token.kind) {
    case PseudoTokenKind::Punct: return name + "(" + punct_name(token.punct) + ")";
    case PseudoTokenKind::GroupEndDelimiter:
      return fmt::format("{}({}, {})", name, punct_name(token.punct), token.group_id);
    case PseudoTokenKind::IdentAsKeyword:
      name += '(';
      append_debug_quoted(name, token.word);
      return name + ")";
    default: return name;
  }
}

}  // namespace zarn::ql
