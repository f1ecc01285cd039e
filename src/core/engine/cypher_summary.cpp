/*
 * Sorts clauses into reading, writing or both, folds a clause list into one access mode, and folds
 * the modes of a script's statements in turn. statement_access_mode decides which clause lists
 * count for a statement kind, and statement_script_summary adds the counts. ReadWrite absorbs
 * everything: once reached, no later clause, branch or statement changes it.
 */
#include "core/engine/cypher_summary.h"

#include "types/overload.h"

namespace zarn::engine {
namespace {

enum class ClauseAccess : std::uint8_t { Read, Write, Both };

ClauseAccess clause_access(const ql::Clause& clause) noexcept {
  switch (ql::clause_kind(clause)) {
    case ql::ClauseKind::Match:
    case ql::ClauseKind::OptionalMatch:
    case ql::ClauseKind::MandatoryMatch:
    case ql::ClauseKind::With:
    case ql::ClauseKind::Return:
    case ql::ClauseKind::Unwind:
    case ql::ClauseKind::FulltextQueryNodes:
    case ql::ClauseKind::VectorQueryNodes:
      return ClauseAccess::Read;
    case ql::ClauseKind::Create:
    case ql::ClauseKind::Set:
    case ql::ClauseKind::Delete:
    case ql::ClauseKind::DetachDelete:
      return ClauseAccess::Write;
    case ql::ClauseKind::Merge:
      return ClauseAccess::Both;
  }
  // Reached only for a kind outside the cases above; Both is the cautious answer, as it makes the
  // whole list ReadWrite.
  return ClauseAccess::Both;
}

}  // namespace

AccessMode combine_access_modes(AccessMode a, AccessMode b) noexcept {
  return a == b ? a : AccessMode::ReadWrite;
}

AccessMode clause_access_mode(const std::vector<ql::Clause>& clauses) noexcept {
  // At most one flag is ever set, because meeting the second kind returns at once: MATCH then SET
  // sets reads, then returns ReadWrite at the SET.
  bool reads = false;
  bool writes = false;
  for (const ql::Clause& clause : clauses) {
    switch (clause_access(clause)) {
      case ClauseAccess::Both: return AccessMode::ReadWrite;
      case ClauseAccess::Read:
        if (writes) return AccessMode::ReadWrite;
        reads = true;
        break;
      case ClauseAccess::Write:
        if (reads) return AccessMode::ReadWrite;
        writes = true;
        break;
    }
  }
  // An empty list leaves both flags false and so counts as ReadOnly.
  return writes ? AccessMode::WriteOnly : AccessMode::ReadOnly;
}

AccessMode statement_access_mode(const EngineStatement& statement) noexcept {
  return std::visit(
      types::Overload{
          [](const ql::QueryStatement& s) { return clause_access_mode(s.clauses); },
          [](const ql::UnionStatement& s) {
            AccessMode mode = clause_access_mode(s.first);
            for (const ql::UnionPart& part : s.parts) mode = combine_access_modes(mode, clause_access_mode(part.clauses));
            return mode;
          },
          [](const ql::ExplainStatement& s) {
            // A query that only writes, such as EXPLAIN CREATE, gives ReadWrite here and not
            // WriteOnly.
            return clause_access_mode(s.query) == AccessMode::ReadOnly ? AccessMode::ReadOnly : AccessMode::ReadWrite;
          },
          [](const ql::AnalyzeStatement&) { return AccessMode::WriteOnly; },
          [](const ql::PragmaStatement&) { return AccessMode::ReadWrite; },
          [](const ql::Command& c) {
            return std::holds_alternative<ql::ShowCommand>(c) ? AccessMode::ReadOnly : AccessMode::WriteOnly;
          },
      },
      statement);
}

ScriptSummary statement_script_summary(const std::vector<EngineStatement>& statements) {
  ScriptSummary summary;
  summary.statement_count = statements.size();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const AccessMode mode = statement_access_mode(statements[i]);
    // The first mode is taken as it is: combined with the default ReadOnly, a script of one CREATE
    // would come out as ReadWrite instead of WriteOnly.
    summary.access_mode = i == 0 ? mode : combine_access_modes(summary.access_mode, mode);
    if (const auto* explain = std::get_if<ql::ExplainStatement>(&statements[i])) {
      ++summary.explain_count;
      if (explain->analyze) ++summary.analyze_count;
    }
  }
  return summary;
}

}  // namespace zarn::engine
