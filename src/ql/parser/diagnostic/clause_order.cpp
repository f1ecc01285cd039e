/*
 * Finds faults in the order and number of clauses, or of projection tail pieces, that each parsed
 * alone. Both checks take the entries in text order, compare each with earlier ones and report the
 * spans of the offending and the other part. The label functions supply the pattern ids for those
 * findings. A check that finds nothing returns a ParserFault rather than an empty list, since an
 * empty list means a sound stretch.
 */
#include "ql/parser/diagnostic/clause_order.h"

#include <array>

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr ExpectedPatternId kReturnClauseLabel = 85;
constexpr ExpectedPatternId kWithClauseLabel = 84;
constexpr ExpectedPatternId kFirstReadingLabel = 75;  // MATCH, UNWIND, CALL follow in order
// Indexed by UpdatingType. The ids do not rise with the enumerators (Delete is 82, Set is 81), so
// a table is needed where the reading labels get by with an addition.
constexpr std::array<ExpectedPatternId, 5> kUpdatingLabels = {78, 79, 82, 81, 83};

Findings nothing_found(std::uint64_t at) {
  return {ParserFault{DiagnosticParserErrorKind::ParserWasExpectedToReturnAnErrorButDidNot, ErrorSpan{at, at}}};
}

// The required order differs from the enumerator order, in which OrderBy comes last, so the enum
// values cannot be compared directly.
int tail_rank(TailKind kind) noexcept {
  switch (kind) {
    case TailKind::OrderBy:
      return 0;
    case TailKind::Skip:
      return 1;
    case TailKind::Limit:
      return 2;
  }
  return 0;
}

}  // namespace

ExpectedPatternId clause_label(const ClauseEntry& entry) noexcept {
  switch (entry.kind) {
    case ClauseKind::Reading:
      // A Call entry has type 2 and gives 77; a type outside the enum falls back to the first
      // label.
      return kFirstReadingLabel + (entry.type < 3 ? entry.type : 0);
    case ClauseKind::Updating:
      return kUpdatingLabels[entry.type < kUpdatingLabels.size() ? entry.type : 0];
    case ClauseKind::With:
      return kWithClauseLabel;
    case ClauseKind::Return:
      return kReturnClauseLabel;
  }
  return kReturnClauseLabel;
}

Findings check_clause_sequence(const std::vector<ClauseEntry>& entries, std::uint64_t at) {
  if (entries.empty()) {
    return {ParserFault{DiagnosticParserErrorKind::ExpectedAtLeastOneQueryClause, ErrorSpan{at, at}}};
  }
  // A lone CALL reaches here only as a UNION part (a statement of one CALL is
  // a standalone call): it lacks its RETURN like any other reading clause.
  Findings found;
  // Points into entries, so the loops below can start right after it.
  const ClauseEntry* first_return = nullptr;
  for (const ClauseEntry& e : entries) {
    if (e.kind == ClauseKind::Return) {
      first_return = &e;
      break;
    }
  }
  // A query part may end with an updating clause and no RETURN.
  const ClauseEntry& last = entries.back();
  if (first_return == nullptr && last.kind != ClauseKind::Updating) {
    found.push_back(MissingItem{MissingPlace::After, kReturnClauseLabel, clause_label(last), last.span,
                                SyntaxContext::SingleQuery});
  }
  if (first_return != nullptr) {
    // Every later RETURN is paired with the first, so three of them give two findings.
    for (const ClauseEntry* e = first_return + 1; e != entries.data() + entries.size(); ++e) {
      if (e->kind != ClauseKind::Return) continue;
      found.push_back(Duplicate{kReturnClauseLabel, e->span, first_return->span, SyntaxContext::SingleQuery});
    }
    // A loop of its own, because it stops at the first clause that is no RETURN, and that break
    // would cut the search for duplicates short.
    for (const ClauseEntry* e = first_return + 1; e != entries.data() + entries.size(); ++e) {
      if (e->kind == ClauseKind::Return) continue;
      found.push_back(WrongPosition{false, clause_label(*e), kReturnClauseLabel, e->span, first_return->span,
                                    SyntaxContext::SingleQuery});
      break;
    }
  }
  // Reading after updating is out of place only within one block: WITH hands
  // the rows on to a block that may read again.
  const ClauseEntry* last_update = nullptr;
  for (const ClauseEntry& e : entries) {
    if (e.kind == ClauseKind::Updating) {
      // Keeps the latest update of the block. CREATE, MATCH is reported; CREATE, WITH, MATCH is
      // not.
      last_update = &e;
    } else if (e.kind == ClauseKind::With) {
      last_update = nullptr;
    } else if (e.kind == ClauseKind::Reading && last_update) {
      found.push_back(WrongPosition{false, clause_label(e), clause_label(*last_update), e.span, last_update->span,
                                    SyntaxContext::SingleQuery});
    }
  }
  if (found.empty()) return nothing_found(at);
  return found;
}

ExpectedPatternId tail_label(TailKind kind) noexcept {
  switch (kind) {
    case TailKind::Skip:
      return 89;
    case TailKind::Limit:
      return 90;
    case TailKind::OrderBy:
      return 40;
  }
  return 40;
}

Findings check_tail_order(const std::vector<TailEntry>& entries, std::uint64_t at) {
  if (entries.empty()) {
    return {ParserFault{DiagnosticParserErrorKind::ImpliesCompliantParserFailedOnEmptyInput, ErrorSpan{at, at}}};
  }
  Findings found;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const TailEntry& e = entries[i];
    // Scanning from the front pairs a repeat with the first piece of its kind.
    for (std::size_t j = 0; j < i; ++j) {
      if (entries[j].kind != e.kind) continue;
      found.push_back(Duplicate{tail_label(e.kind), e.span, entries[j].span, SyntaxContext::Projection});
      break;
    }
    // Independent of the duplicate test: in SKIP, LIMIT, SKIP the last piece is both a repeat of
    // the first and out of place after LIMIT (rank 1 after 2). Equal ranks pass.
    for (std::size_t j = 0; j < i; ++j) {
      if (tail_rank(entries[j].kind) <= tail_rank(e.kind)) continue;
      found.push_back(WrongPosition{true, tail_label(e.kind), tail_label(entries[j].kind), e.span, entries[j].span,
                                    SyntaxContext::Projection});
      break;
    }
  }
  if (found.empty()) return nothing_found(at);
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
