#pragma once
// Shared pieces of the parser-kernel tests: tokens from text through the real
// token pass, and a compact text form of parse errors so cases compare as
// strings.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "ql/lexer/token_pass.h"
#include "ql/parser/kernel/kernel.h"

namespace zarn::ql::parser::testing {

inline std::vector<Token> tokens_of(std::string_view text) {
  TokenPassOutput out = tokenize(text);
  return std::move(out.tokens);
}

// EF(SomethingElse,found=3,2..3) / EF(-,end,4..4) / Ctx(ListLiteral,0..2:<inner>)
// / Pseudo(SymbolicNameString,1..1) / Internal(ParserFailedWithEmptyErrorList)
// / TooDeep(5..6). "found" is the found token's index in `tokens`.
inline std::string describe(const ParseError& e) {
  if (const auto* ef = e.as<ExpectedFound>()) {
    std::string expected = "-";
    if (ef->expected) {
      constexpr const char* kNames[] = {"Token", "Any", "SomethingElse", "EndOfInput"};
      expected = kNames[static_cast<int>(ef->expected->kind)];
    }
    return fmt::format("EF({},{},{}..{})", expected, ef->found ? "tok" : "end", ef->span.start, ef->span.end);
  }
  if (const auto* w = e.as<Wrapped>()) {
    return fmt::format("Ctx({},{}..{}:{})", grammar_rule_name(w->rule), w->span.start, w->span.end,
                       describe(*w->inner));
  }
  if (const auto* i = e.as<InternalError>()) return fmt::format("Internal({})", query_error_kind_name(i->kind));
  if (const auto* p = e.as<ExpectedPseudoToken>()) {
    return fmt::format("Pseudo({},{}..{})", pseudo_token_name(p->token), p->span.start, p->span.end);
  }
  const auto& d = std::get<NestingTooDeep>(e.v);
  return fmt::format("TooDeep({}..{})", d.span.start, d.span.end);
}

inline std::string describe(const std::optional<LocatedParseError>& slot) {
  if (!slot) return "empty";
  return fmt::format("{}@{}", describe(slot->error), slot->position);
}

inline std::string describe(const std::vector<ParseError>& errors) {
  std::string s;
  for (const ParseError& e : errors) s += (s.empty() ? "" : " ") + describe(e);
  return s;
}

// A cursor over `tokens` with its own error state and run.
struct Fixture {
  explicit Fixture(std::string_view text, ParseLimits limits = {}) : tokens(tokens_of(text)), run(limits) {}
  std::vector<Token> tokens;
  ParseErrorState errors;
  ParseRun run;
  Cursor in{tokens, errors, run};
  std::string slot() const { return describe(errors.alt()); }
};

}  // namespace zarn::ql::parser::testing
