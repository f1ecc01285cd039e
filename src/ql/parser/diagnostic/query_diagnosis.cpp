#include "ql/parser/diagnostic/query_diagnosis.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_order.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/expression_diagnosis.h"
#include "ql/parser/diagnostic/pattern_diagnosis.h"
#include "ql/parser/diagnostic/projection_diagnosis.h"
#include "ql/parser/diagnostic/separated_elements.h"
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr ExpectedPatternId kQueryPattern = 70;
constexpr ExpectedPatternId kUnionAllPattern = 47;
constexpr ExpectedPatternId kExpressionPattern = 52;
constexpr std::array<std::string_view, 12> kClauseWords = {"CREATE", "CALL",  "OPTIONAL", "MATCH",  "UNWIND", "RETURN",
                                                           "WITH",   "MERGE", "DETACH",   "DELETE", "SET",    "REMOVE"};

bool return_clause(Cursor& in) { return expect_kw_return(in) && return_body_rule<Mode::Check>(in); }

std::uint8_t reading_type_of(const Token& first) noexcept {
  if (first.is_keyword(KeywordId::Unwind)) return static_cast<std::uint8_t>(ReadingType::Unwind);
  if (first.is_keyword(KeywordId::Call)) return static_cast<std::uint8_t>(ReadingType::Call);
  return static_cast<std::uint8_t>(ReadingType::Match);
}

std::uint8_t updating_type_of(const Token& first) noexcept {
  if (first.is_keyword(KeywordId::Merge)) return static_cast<std::uint8_t>(UpdatingType::Merge);
  if (first.is_keyword(KeywordId::Delete) || first.is_keyword(KeywordId::Detach)) {
    return static_cast<std::uint8_t>(UpdatingType::Delete);
  }
  if (first.is_keyword(KeywordId::Set)) return static_cast<std::uint8_t>(UpdatingType::Set);
  if (first.is_keyword(KeywordId::Remove)) return static_cast<std::uint8_t>(UpdatingType::Remove);
  return static_cast<std::uint8_t>(UpdatingType::Create);
}

// One clause that parses from rest.start, with its kind; none when no clause
// rule reads one there.
std::optional<ClauseEntry> any_clause(SliceProbe& probe, ErrorSpan rest) {
  const Token& first = probe.tokens()[rest.start];
  if (auto end = probe.prefix(rest, reading_clause_rule<Mode::Check>)) {
    return ClauseEntry{ClauseKind::Reading, reading_type_of(first), ErrorSpan{rest.start, *end}};
  }
  if (auto end = probe.prefix(rest, updating_clause_rule<Mode::Check>)) {
    return ClauseEntry{ClauseKind::Updating, updating_type_of(first), ErrorSpan{rest.start, *end}};
  }
  if (auto end = probe.prefix(rest, with_where_rule<Mode::Check>)) {
    return ClauseEntry{ClauseKind::With, 0, ErrorSpan{rest.start, *end}};
  }
  if (auto end = probe.prefix(rest, return_clause)) {
    return ClauseEntry{ClauseKind::Return, 0, ErrorSpan{rest.start, *end}};
  }
  return std::nullopt;
}

bool is_any_clause(SliceProbe& probe, ErrorSpan chunk) {
  const std::optional<ClauseEntry> clause = any_clause(probe, chunk);
  return clause && clause->span.end == chunk.end;
}

// Where the clause chunk that begins at `from` ends: at the next clause word
// outside brackets, except the words of MERGE's ON MATCH SET / ON CREATE SET
// and the WITH of STARTS WITH / ENDS WITH.
std::size_t clause_chunk_end(std::span<const Token> tokens, std::size_t from, std::size_t end) {
  std::size_t i = from;
  if (i < end && starts_clause(tokens, i)) {
    const bool pair =
        (tokens[i].is_keyword(KeywordId::Optional) && is_keyword_at(tokens, i + 1, end, KeywordId::Match)) ||
        (tokens[i].is_keyword(KeywordId::Detach) && is_keyword_at(tokens, i + 1, end, KeywordId::Delete));
    i += pair ? 2 : 1;
  }
  while (i < end) {
    const Token& t = tokens[i];
    if (t.is_keyword(KeywordId::On) &&
        (is_keyword_at(tokens, i + 1, end, KeywordId::Match) || is_keyword_at(tokens, i + 1, end, KeywordId::Create)) &&
        is_keyword_at(tokens, i + 2, end, KeywordId::Set)) {
      i += 3;
      continue;
    }
    const bool string_operator_with =
        t.is_keyword(KeywordId::With) && i > from &&
        (tokens[i - 1].is_keyword(KeywordId::Starts) || tokens[i - 1].is_keyword(KeywordId::Ends));
    if (starts_clause(tokens, i) && !string_operator_with) return i;
    i = past_group_or_token(tokens, i);
  }
  return end;
}

std::size_t where_of_chunk(std::span<const Token> tokens, ErrorSpan chunk) {
  const auto is_where = [](std::span<const Token> all, std::size_t i) { return all[i].is_keyword(KeywordId::Where); };
  return next_stop_outside_groups(tokens, chunk.start + 1, chunk.end, is_where);
}

// The WHERE part of a chunk from `where`: none to say when it parses, the
// missing predicate of a WHERE that ends the chunk; none when it cannot be
// read.
Diagnosis diagnose_where_part(SliceProbe& probe, ErrorSpan part, SyntaxContext context) {
  if (part.start == part.end || probe.whole(part, where_predicate_rule<Mode::Check>)) return Findings{};
  if (part.end == part.start + 1) {
    return Findings{
        MissingItem{MissingPlace::After, kExpressionPattern, keyword_pattern_id(KeywordId::Where), part, context}};
  }
  return diagnose_expression(probe, ErrorSpan{part.start + 1, part.end});
}

// The WITH chunk: its projection body up to WHERE, then its WHERE.
Diagnosis diagnose_with_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const std::size_t where = where_of_chunk(probe.tokens(), chunk);
  Diagnosis found = diagnose_projection_body(probe, ErrorSpan{chunk.start + 1, where});
  merge_diagnosis(found, diagnose_where_part(probe, ErrorSpan{where, chunk.end}, SyntaxContext::WithClause));
  return found;
}

// The pattern list of a MATCH or CREATE: separators out of place and the
// faults of its patterns.
Diagnosis diagnose_pattern_list(SliceProbe& probe, ErrorSpan patterns) {
  if (patterns.start >= patterns.end) return std::nullopt;
  if (probe.whole(patterns, pattern_part_list_rule<Mode::Check>)) return Findings{};
  return diagnose_list_elements(probe.tokens(), patterns, SeparatedListSpec{}, SyntaxContext::GraphMatchPattern,
                                [&](ErrorSpan part) { return diagnose_pattern_part(probe, part); });
}

// The [OPTIONAL] MATCH chunk: its pattern list up to WHERE, then its WHERE.
Diagnosis diagnose_match_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const std::size_t keywords = probe.tokens()[chunk.start].is_keyword(KeywordId::Optional) ? 2 : 1;
  const std::size_t where = where_of_chunk(probe.tokens(), chunk);
  Diagnosis found = diagnose_pattern_list(probe, ErrorSpan{std::min(chunk.start + keywords, where), where});
  merge_diagnosis(found, diagnose_where_part(probe, ErrorSpan{where, chunk.end}, SyntaxContext::MatchClause));
  return found;
}

// The [DETACH] DELETE chunk: separators out of place among its expressions
// and the faults of each.
Diagnosis diagnose_delete_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const std::size_t keywords = probe.tokens()[chunk.start].is_keyword(KeywordId::Detach) ? 2 : 1;
  if (chunk.start + keywords >= chunk.end) return std::nullopt;
  return diagnose_list_elements(probe.tokens(), ErrorSpan{chunk.start + keywords, chunk.end}, SeparatedListSpec{},
                                SyntaxContext::DeleteClause,
                                [&](ErrorSpan expression) { return diagnose_expression(probe, expression); });
}

// The UNWIND chunk: an expression, AS and a name; AS or the name missing.
Diagnosis diagnose_unwind_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const ErrorSpan rest{chunk.start + 1, chunk.end};
  const auto is_as = [](std::span<const Token> all, std::size_t i) { return all[i].is_keyword(KeywordId::As); };
  const std::size_t as = next_stop_outside_groups(probe.tokens(), rest.start, rest.end, is_as);
  if (as > rest.start && !probe.whole(ErrorSpan{rest.start, as}, expression_rule<Mode::Check>)) {
    return diagnose_expression(probe, ErrorSpan{rest.start, as});
  }
  const std::optional<std::size_t> expression_end = probe.prefix(rest, expression_rule<Mode::Check>);
  if (!expression_end) return std::nullopt;
  if (*expression_end == chunk.end) {
    return Findings{MissingItem{MissingPlace::After, keyword_pattern_id(KeywordId::As), kExpressionPattern, rest,
                                SyntaxContext::UnwindClause}};
  }
  if (probe.tokens()[*expression_end].is_keyword(KeywordId::As) && *expression_end + 1 == chunk.end) {
    return Findings{MissingItem{MissingPlace::After, kVariableNamePattern, keyword_pattern_id(KeywordId::As),
                                ErrorSpan{*expression_end, chunk.end}, SyntaxContext::UnwindClause}};
  }
  return std::nullopt;
}

// A clause the rules cannot read, malformed in its context: over the tokens
// after its keyword, or the keyword itself when nothing follows.
Findings malformed_after_keyword(ErrorSpan chunk, SyntaxContext context) {
  const ErrorSpan span = chunk.end > chunk.start + 1 ? ErrorSpan{chunk.start + 1, chunk.end} : chunk;
  return {Malformed{std::nullopt, span, context}};
}

// CALL with a procedure: separators out of place in its dotted name and in
// its argument list, and the faults of each argument; else malformed.
Findings diagnose_call_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const std::span<const Token> tokens = probe.tokens();
  constexpr SyntaxContext kContext = SyntaxContext::ExplicitProcedureInvocation;
  const auto ends_name = [](std::span<const Token> all, std::size_t i) {
    return all[i].is_punct(PunctKind::LParen) || all[i].is_keyword(KeywordId::Yield);
  };
  const ErrorSpan name{chunk.start + 1, next_stop_outside_groups(tokens, chunk.start + 1, chunk.end, ends_name)};
  Findings found;
  if (name.start < name.end) {
    const SeparatedListSpec dots{.separator = PunctKind::Dot, .groups_are_one_token = false};
    const Diagnosis parts = diagnose_list_elements(tokens, name, dots, kContext, [&](ErrorSpan part) -> Diagnosis {
      if (part.end == part.start + 1 && written_word(tokens[part.start])) return Findings{};
      return std::nullopt;
    });
    if (parts) found = *parts;
  }
  // The arguments between the parentheses, when they close.
  const bool has_group = name.end < chunk.end && tokens[name.end].is_punct(PunctKind::LParen);
  const std::size_t group_end = has_group ? past_group_or_token(tokens, name.end) : name.end;
  if (has_group && group_end > name.end + 2 && group_end <= chunk.end) {
    const Diagnosis arguments =
        diagnose_list_elements(tokens, ErrorSpan{name.end + 1, group_end - 1}, SeparatedListSpec{}, kContext,
                               [&](ErrorSpan argument) { return diagnose_expression(probe, argument); });
    if (arguments) found.insert(found.end(), arguments->begin(), arguments->end());
  }
  if (found.empty()) return malformed_after_keyword(chunk, kContext);
  return found;
}

// One stretch of a query part from a clause word to the next.
Diagnosis diagnose_clause_chunk(SliceProbe& probe, ErrorSpan chunk) {
  if (is_any_clause(probe, chunk)) return Findings{};
  const Token& first = probe.tokens()[chunk.start];
  if (first.is_keyword(KeywordId::Merge)) return malformed_after_keyword(chunk, SyntaxContext::MergeClause);
  if (first.is_keyword(KeywordId::Set)) return malformed_after_keyword(chunk, SyntaxContext::SetClause);
  if (first.is_keyword(KeywordId::Remove)) return malformed_after_keyword(chunk, SyntaxContext::RemoveClause);
  if (first.is_keyword(KeywordId::Call) &&
      !(chunk.end > chunk.start + 1 && probe.tokens()[chunk.start + 1].is_punct(PunctKind::LCurly))) {
    return diagnose_call_chunk(probe, chunk);
  }
  if (first.is_keyword(KeywordId::With)) return diagnose_with_chunk(probe, chunk);
  if (first.is_keyword(KeywordId::Match) || first.is_keyword(KeywordId::Optional)) {
    if (Diagnosis match = diagnose_match_chunk(probe, chunk)) return match;
  }
  if (first.is_keyword(KeywordId::Create)) return diagnose_pattern_list(probe, ErrorSpan{chunk.start + 1, chunk.end});
  if (first.is_keyword(KeywordId::Delete) || first.is_keyword(KeywordId::Detach)) {
    if (Diagnosis deleted = diagnose_delete_chunk(probe, chunk)) return deleted;
  }
  if (first.is_keyword(KeywordId::Unwind)) {
    if (Diagnosis unwind = diagnose_unwind_chunk(probe, chunk)) return unwind;
  }
  if (first.is_keyword(KeywordId::Return)) {
    return diagnose_projection_body(probe, ErrorSpan{chunk.start + 1, chunk.end});
  }
  // A misspelt clause word does not cut the chunk: it is at the start, or
  // right after a clause that parses.
  std::size_t word_at = chunk.start;
  if (const std::optional<ClauseEntry> clause = any_clause(probe, chunk)) word_at = clause->span.end;
  if (auto suggestion = word_suggestion_at(probe.tokens(), word_at, kClauseWords, SyntaxContext::SingleQuery)) {
    return Findings{std::move(*suggestion)};
  }
  return std::nullopt;
}

Diagnosis diagnose_clause_chunks(SliceProbe& probe, ErrorSpan rest) {
  Diagnosis found = Findings{};
  std::size_t pos = rest.start;
  while (pos < rest.end && found) {
    const std::size_t end = clause_chunk_end(probe.tokens(), pos, rest.end);
    merge_diagnosis(found, diagnose_clause_chunk(probe, ErrorSpan{pos, end}));
    pos = end;
  }
  return found;
}

// One UNION part: the compliant single query, else its clauses one by one.
Diagnosis diagnose_query_part(SliceProbe& probe, ErrorSpan part) {
  if (probe.whole(part, single_query_rule<Mode::Check>)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  std::vector<ClauseEntry> entries;
  std::size_t pos = part.start;
  while (pos < part.end) {
    // A clause must be followed by the start of another or by the end, and
    // holds clause words only inside brackets: it can only end where its
    // chunk does. Reading no further keeps long texts linear.
    const std::size_t chunk_end = clause_chunk_end(tokens, pos, part.end);
    const std::optional<ClauseEntry> clause = any_clause(probe, ErrorSpan{pos, chunk_end});
    if (!clause || clause->span.end != chunk_end) break;
    entries.push_back(*clause);
    pos = chunk_end;
  }
  if (pos == part.end) return check_clause_sequence(entries, pos);
  return diagnose_clause_chunks(probe, ErrorSpan{pos, part.end});
}

struct UnionSeparator {
  ErrorSpan span;
  bool all = false;
};

}  // namespace

bool starts_clause(std::span<const Token> tokens, std::size_t i) noexcept {
  static constexpr std::array<KeywordId, 12> kClauseKeywords = {
      KeywordId::Call,     KeywordId::Create, KeywordId::Delete, KeywordId::Detach, KeywordId::Match,  KeywordId::Merge,
      KeywordId::Optional, KeywordId::Remove, KeywordId::Return, KeywordId::Set,    KeywordId::Unwind, KeywordId::With};
  const Token& t = tokens[i];
  if (t.kind() != TokenKind::Keyword) return false;
  for (KeywordId k : kClauseKeywords) {
    if (t.keyword() == k) return true;
  }
  return false;
}

Diagnosis diagnose_query(SliceProbe& probe, ErrorSpan query) {
  const std::span<const Token> tokens = probe.tokens();
  const auto is_union = [](std::span<const Token> all, std::size_t i) { return all[i].is_keyword(KeywordId::Union); };
  Diagnosis found = Findings{};
  std::optional<UnionSeparator> before;  // the UNION in front of the part
  std::size_t pos = query.start;
  while (found) {
    const std::size_t part_end = next_stop_outside_groups(tokens, pos, query.end, is_union);
    if (part_end > pos) {
      merge_diagnosis(found, diagnose_query_part(probe, ErrorSpan{pos, part_end}));
    } else if (before) {
      const ExpectedPatternId item = before->all ? kUnionAllPattern : keyword_pattern_id(KeywordId::Union);
      found->push_back(
          MissingItem{MissingPlace::After, kQueryPattern, item, before->span, SyntaxContext::RegularQuery});
    } else {
      return std::nullopt;
    }
    if (part_end == query.end) break;
    const bool all = tokens[part_end].space_after() && is_keyword_at(tokens, part_end + 1, query.end, KeywordId::All);
    before = UnionSeparator{ErrorSpan{part_end, part_end + (all ? 2 : 1)}, all};
    pos = before->span.end;
  }
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
