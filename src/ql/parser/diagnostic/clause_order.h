#pragma once
// The composition checks that run once every clause of a query part (or
// every ORDER BY, SKIP and LIMIT piece of a projection) parsed on its own:
// what the compliant grammar enforces by construction, told in the user's
// terms.

#include <cstdint>
#include <vector>

#include "ql/parser/diagnostic/diagnostic_error.h"

namespace zarn::ql::parser::diagnostic {

enum class ClauseKind : std::uint8_t { Reading, Updating, With, Return };
// Reading: MATCH (OPTIONAL MATCH too), UNWIND, CALL. Updating: CREATE, MERGE,
// DELETE (DETACH DELETE too), SET, REMOVE.
enum class ReadingType : std::uint8_t { Match, Unwind, Call };
enum class UpdatingType : std::uint8_t { Create, Merge, Delete, Set, Remove };

struct ClauseEntry {
  ClauseKind kind = ClauseKind::Reading;
  std::uint8_t type = 0;  // a ReadingType or UpdatingType
  ErrorSpan span;
};

// "MATCH Clause", "CREATE Clause", "WITH Clause", "RETURN Clause", ...
ExpectedPatternId clause_label(const ClauseEntry& entry) noexcept;

// The findings of a query part whose clauses each parsed: RETURN missing
// after a last clause that reads or projects, repeated RETURN, a clause after
// RETURN, a reading clause after an updating one in the same block (WITH
// starts a new block). No clause at all is the ParserFault
// ExpectedAtLeastOneQueryClause; nothing found is the ParserFault
// ParserWasExpectedToReturnAnErrorButDidNot, at the empty span `at`.
Findings check_clause_sequence(const std::vector<ClauseEntry>& entries, std::uint64_t at);

enum class TailKind : std::uint8_t { Skip, Limit, OrderBy };

struct TailEntry {
  TailKind kind = TailKind::Skip;
  ErrorSpan span;
};

// "SKIP Clause", "LIMIT Clause", "ORDER BY Clause".
ExpectedPatternId tail_label(TailKind kind) noexcept;

// The findings of ORDER BY, SKIP and LIMIT pieces that each parsed: a piece
// repeated, a piece after one it must precede (ORDER BY, then SKIP, then
// LIMIT). Nothing found is the ParserFault as above.
Findings check_tail_order(const std::vector<TailEntry>& entries, std::uint64_t at);

}  // namespace zarn::ql::parser::diagnostic
