#include "ql/parser/diagnostic/case_diagnosis.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "ql/parser/compliant/expression_rules.h"
#include "ql/parser/diagnostic/diagnosis_support.h"

namespace zarn::ql::parser::diagnostic {
namespace {

// A walk over the stretch with the suggestions found so far; a failed step
// is undone by going back to a mark.
class CaseWalk {
 public:
  CaseWalk(SliceProbe& probe, ErrorSpan stretch) : probe_(probe), stretch_(stretch), pos_(stretch.start) {}

  struct Mark {
    std::size_t pos;
    std::size_t found;
  };
  Mark mark() const noexcept { return {pos_, found_.size()}; }
  void back_to(Mark m) {
    pos_ = m.pos;
    found_.erase(found_.begin() + static_cast<std::ptrdiff_t>(m.found), found_.end());
  }
  bool at_end() const noexcept { return pos_ == stretch_.end; }
  Findings take() { return std::move(found_); }

  // The keyword as written, or a word close to it (suggested).
  bool keyword(KeywordId id, std::string_view word) {
    if (pos_ >= stretch_.end) return false;
    if (probe_.tokens()[pos_].is_keyword(id)) {
      ++pos_;
      return true;
    }
    const std::array<std::string_view, 1> candidates = {word};
    std::optional<DiagnosticError> suggestion =
        word_suggestion_at(probe_.tokens(), pos_, candidates, SyntaxContext::CaseExpression);
    if (!suggestion) return false;
    found_.push_back(std::move(*suggestion));
    ++pos_;
    return true;
  }

  // The longest expression from here, at least one token.
  bool expression() {
    const std::optional<std::size_t> end =
        probe_.prefix(ErrorSpan{pos_, stretch_.end}, expression_rule<Mode::Check>);
    if (!end || *end == pos_) return false;
    pos_ = *end;
    return true;
  }

 private:
  SliceProbe& probe_;
  ErrorSpan stretch_;
  std::size_t pos_;
  Findings found_;
};

bool case_alternative_step(CaseWalk& walk) {
  const CaseWalk::Mark start = walk.mark();
  if (walk.keyword(KeywordId::When, "WHEN") && walk.expression() && walk.keyword(KeywordId::Then, "THEN") &&
      walk.expression()) {
    return true;
  }
  walk.back_to(start);
  return false;
}

// One alternative or more.
bool case_alternative_run(CaseWalk& walk) {
  if (!case_alternative_step(walk)) return false;
  while (case_alternative_step(walk)) {
  }
  return true;
}

// The alternatives of a searched CASE, else an operand and the alternatives
// of a simple CASE.
bool case_body_steps(CaseWalk& walk) {
  const CaseWalk::Mark start = walk.mark();
  if (case_alternative_run(walk)) return true;
  walk.back_to(start);
  if (walk.expression() && case_alternative_run(walk)) return true;
  walk.back_to(start);
  return false;
}

// ELSE and an expression, or nothing.
void case_else_step(CaseWalk& walk) {
  const CaseWalk::Mark start = walk.mark();
  if (!(walk.keyword(KeywordId::Else, "ELSE") && walk.expression())) walk.back_to(start);
}

}  // namespace

Diagnosis diagnose_case_expression(SliceProbe& probe, ErrorSpan stretch) {
  CaseWalk walk(probe, stretch);
  if (!walk.keyword(KeywordId::Case, "CASE") || !case_body_steps(walk)) return std::nullopt;
  case_else_step(walk);
  if (!walk.keyword(KeywordId::End, "END") || !walk.at_end()) return std::nullopt;
  Findings found = walk.take();
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
