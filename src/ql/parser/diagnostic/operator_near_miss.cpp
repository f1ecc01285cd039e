/*
 * Rebuilds the text of a punctuation run from its tokens and looks it up in a fixed table of
 * foreign spellings. A match suggests the operator meant; any other run is reported as malformed.
 * Since the text keeps a blank where the marks were written apart, "= =" does not match "==".
 */
#include "ql/parser/diagnostic/operator_near_miss.h"

#include <array>
#include <string_view>

#include "ql/lexer/unicode_classes.h"

namespace zarn::ql::parser::diagnostic {
namespace {

struct OperatorNearMiss {
  std::string_view written;
  std::string_view meant;
};

// Compared in this order, each against the whole run.
constexpr std::array<OperatorNearMiss, 14> kOperatorNearMisses = {{
    {"==", "="},
    {"===", "="},
    {"!=", "<>"},
    {"=!", "<>"},
    {"!==", "<>"},
    {"><", "<>"},
    {"=>", ">="},
    {"=<", "<="},
    {"~=", "=~"},
    {"=+", "+="},
    {":|", "|:"},
    {"...", ".."},
    {"**", "^"},
    {"&&", "&"},
}};

}  // namespace

bool is_operator_run_token(const Token& token) noexcept {
  // punct_kind() is read only once the token is known to be punctuation.
  if (token.kind() != TokenKind::Punctuation) return false;
  const PunctKind kind = token.punct_kind();
  return kind != PunctKind::SemiColon && !punct_opens_group(kind) && !punct_closes_group(kind);
}

std::string join_punct_run(std::span<const Token> tokens, ErrorSpan run) {
  std::string text;
  for (std::size_t i = run.start; i < run.end && i < tokens.size(); ++i) {
    const Token& mark = tokens[i];
    if (i > run.start && mark.space_before()) text += ' ';
    // Kinds that keep their character are spelt from the token itself, the others from the fixed
    // text of their kind.
    if (punct_keeps_char(mark.punct_kind())) {
      append_utf8(text, mark.punct().ch);
    } else {
      text += punct_text(mark.punct_kind());
    }
  }
  return text;
}

DiagnosticError near_miss_operator_finding(std::span<const Token> tokens, ErrorSpan run) {
  const std::string text = join_punct_run(tokens, run);
  for (const OperatorNearMiss& near_miss : kOperatorNearMisses) {
    if (text == near_miss.written) {
      return WordSuggestion{{std::string(near_miss.meant)}, run, SyntaxContext::InfixOperation};
    }
  }
  return Malformed{std::nullopt, run, SyntaxContext::RegularQuery};
}

}  // namespace zarn::ql::parser::diagnostic
