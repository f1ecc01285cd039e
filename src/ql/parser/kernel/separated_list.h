#pragma once
// The layout of a list whose elements are separated by one punctuation mark
// (statements and ";", projection items and ","): where the elements are, and
// the separator runs that do not belong (before the first element, repeated
// between two elements, after the last). Elements are then read one by one
// as inputs of their own, so a fault in one cannot derail the next.

#include <optional>
#include <span>
#include <vector>

#include "ql/lexer/token.h"
#include "ql/parser/kernel/parse_error.h"

namespace zarn::ql::parser {

struct SeparatedListSpec {
  PunctKind separator = PunctKind::Comma;
  // A bracketed group is one token of an element: a separator inside it does
  // not cut.
  bool groups_are_one_token = true;
  // One separator after the last element is part of the list.
  bool trailing_allowed = false;
};

struct SeparatedListLayout {
  std::vector<ErrorSpan> elements;  // each non-empty, in order
  std::optional<ErrorSpan> leading;
  std::vector<ErrorSpan> repeated;  // the separators beyond the first between two elements
  std::optional<ErrorSpan> trailing;
};

// Lays out tokens[range.start, range.end); positions are indices of tokens.
SeparatedListLayout separated_list_layout(std::span<const Token> tokens, ErrorSpan range,
                                          const SeparatedListSpec& spec);

}  // namespace zarn::ql::parser
