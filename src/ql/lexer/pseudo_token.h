#pragma once
// Expected items of syntax-error messages that are not a single token kind.

#include <cstdint>
#include <string>
#include <string_view>

#include "ql/lexer/token.h"

namespace zarn::ql {

enum class PseudoTokenKind : std::uint32_t {
  Punct = 0,               // one punctuation token of `punct`'s kind
  GroupEndDelimiter = 1,   // the closer `punct` of the open group `group_id`
  SymbolicNameString = 2,  // a name
  Parameter = 3,
  Quantifier = 4,
  Dash = 5,  // Minus or ArrowLine
  ArrowHeadLeft = 6,
  ArrowHeadRight = 7,
  EmptyNodePattern = 8,
  TypeAtomLeaf = 9,
  TypeAtomAnyLeaf = 10,
  IfNotExists = 11,
  IfExists = 12,
  OrReplace = 13,
  IdentAsKeyword = 14,  // an identifier whose upper-case form is `word` ("SHAPE")
  PragmaValue = 15,
};

struct PseudoToken {
  PseudoTokenKind kind = PseudoTokenKind::SymbolicNameString;
  Punct punct{};               // Punct, GroupEndDelimiter
  std::uint32_t group_id = 0;  // GroupEndDelimiter
  std::string_view word{};     // IdentAsKeyword: constant text, never a view of the query

  static PseudoToken of_punct(Punct p) { return {PseudoTokenKind::Punct, p, 0, {}}; }
  static PseudoToken group_end(Punct closer, std::uint32_t id) {
    return {PseudoTokenKind::GroupEndDelimiter, closer, id, {}};
  }
  static PseudoToken ident_as_keyword(std::string_view word) { return {PseudoTokenKind::IdentAsKeyword, {}, 0, word}; }
  static PseudoToken plain(PseudoTokenKind kind) { return {kind, {}, 0, {}}; }

  friend bool operator==(const PseudoToken&, const PseudoToken&) = default;
};

// "Punct(Comma)", "GroupEndDelimiter(RParen, 3)", "IdentAsKeyword(\"SHAPE\")",
// otherwise the variant name ("SymbolicNameString").
std::string pseudo_token_name(const PseudoToken& token);

}  // namespace zarn::ql
