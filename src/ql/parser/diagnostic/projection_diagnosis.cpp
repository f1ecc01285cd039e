#include "ql/parser/diagnostic/projection_diagnosis.h"

#include <array>
#include <string_view>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_order.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/separated_elements.h"
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr ExpectedPatternId kOrderByPattern = 39;
constexpr ExpectedPatternId kProjectionItemOrStar = 64;
constexpr std::array<std::string_view, 3> kTailWords = {"ORDER", "LIMIT", "SKIP"};

bool starts_tail_piece(std::span<const Token> tokens, std::size_t i) {
  const Token& t = tokens[i];
  return t.is_keyword(KeywordId::Order) || t.is_keyword(KeywordId::Limit) || t.is_keyword(KeywordId::Skip);
}

bool compliant_tail(Cursor& in) {
  maybe(in, order_by_rule<Mode::Check>);
  maybe(in, skip_rule<Mode::Check>);
  maybe(in, limit_rule<Mode::Check>);
  return true;
}

// One ORDER BY, SKIP or LIMIT piece that parses from rest.start.
std::optional<TailEntry> tail_piece(SliceProbe& probe, ErrorSpan rest) {
  std::optional<std::size_t> end;
  TailKind kind = TailKind::OrderBy;
  if ((end = probe.prefix(rest, order_by_rule<Mode::Check>))) {
    kind = TailKind::OrderBy;
  } else if ((end = probe.prefix(rest, limit_rule<Mode::Check>))) {
    kind = TailKind::Limit;
  } else if ((end = probe.prefix(rest, skip_rule<Mode::Check>))) {
    kind = TailKind::Skip;
  } else {
    return std::nullopt;
  }
  return TailEntry{kind, ErrorSpan{rest.start, *end}};
}

bool sort_item(Cursor& in) {
  if (!expression_rule<Mode::Check>(in)) return false;
  maybe(in, expect_sort_direction);
  return true;
}

// A stretch of the tail that is not a sound piece: separators out of place
// among ORDER BY's sort items, a misspelt tail word, or malformed.
Findings diagnose_tail_chunk(SliceProbe& probe, ErrorSpan chunk) {
  if (probe.whole(chunk, order_by_rule<Mode::Check>) || probe.whole(chunk, limit_rule<Mode::Check>) ||
      probe.whole(chunk, skip_rule<Mode::Check>)) {
    return {};
  }
  const std::span<const Token> tokens = probe.tokens();
  if (is_keyword_at(tokens, chunk.start, chunk.end, KeywordId::Order) &&
      is_keyword_at(tokens, chunk.start + 1, chunk.end, KeywordId::By) && chunk.start + 2 < chunk.end) {
    const ErrorSpan sort_items{chunk.start + 2, chunk.end};
    if (Diagnosis separators = diagnose_separated_elements(probe, sort_items, sort_item, SyntaxContext::Projection)) {
      return std::move(*separators);
    }
  }
  if (auto suggestion = word_suggestion_at(probe.tokens(), chunk.start, kTailWords, SyntaxContext::Projection)) {
    return {std::move(*suggestion)};
  }
  return {Malformed{std::nullopt, chunk, SyntaxContext::Projection}};
}

Findings diagnose_tail(SliceProbe& probe, ErrorSpan tail) {
  if (probe.whole(tail, compliant_tail)) return {};
  const std::span<const Token> tokens = probe.tokens();
  std::vector<TailEntry> entries;
  std::size_t pos = tail.start;
  while (pos < tail.end) {
    // A piece must be followed by another piece or by the end.
    const std::size_t piece_end = next_stop_outside_groups(tokens, pos + 1, tail.end, starts_tail_piece);
    const std::optional<TailEntry> piece = tail_piece(probe, ErrorSpan{pos, piece_end});
    if (!piece || piece->span.end != piece_end) break;
    entries.push_back(*piece);
    pos = piece_end;
  }
  if (pos == tail.end) return check_tail_order(entries, pos);
  // The rest is cut at every tail word outside brackets; each stretch is
  // diagnosed on its own.
  Findings found;
  while (pos < tail.end) {
    const std::size_t chunk_end = next_stop_outside_groups(tokens, pos + 1, tail.end, starts_tail_piece);
    for (DiagnosticError& e : diagnose_tail_chunk(probe, ErrorSpan{pos, chunk_end})) found.push_back(std::move(e));
    pos = chunk_end;
  }
  return found;
}

// An element of the item list: an item, or the "*" that may stand first.
bool projection_item_or_star(Cursor& in) { return choice(in, expect_asterisk, projection_item_rule<Mode::Check>); }

Findings diagnose_items(SliceProbe& probe, ErrorSpan items) {
  const std::optional<std::size_t> parsed = probe.prefix(items, projection_items_rule<Mode::Check>);
  if (parsed == items.end) return {};
  // Items followed by a misspelt tail word (the word does not cut the items).
  if (parsed) {
    if (auto suggestion = word_suggestion_at(probe.tokens(), *parsed, kTailWords, SyntaxContext::Projection)) {
      return {std::move(*suggestion)};
    }
  }
  if (Diagnosis separators =
          diagnose_separated_elements(probe, items, projection_item_or_star, SyntaxContext::Projection)) {
    return std::move(*separators);
  }
  return {Malformed{std::nullopt, items, SyntaxContext::Projection}};
}

// Items missing before the tail word at i.
Findings missing_items_before(std::span<const Token> tokens, std::size_t i, std::size_t end) {
  if (is_keyword_at(tokens, i, end, KeywordId::Order) && is_keyword_at(tokens, i + 1, end, KeywordId::By)) {
    return {MissingItem{MissingPlace::Before, kProjectionItemOrStar, kOrderByPattern, ErrorSpan{i, i + 2},
                        SyntaxContext::Projection}};
  }
  return {MissingItem{MissingPlace::Before, kProjectionItemOrStar, keyword_pattern_id(tokens[i].keyword()),
                      ErrorSpan{i, i + 1}, SyntaxContext::Projection}};
}

}  // namespace

Diagnosis diagnose_projection_body(SliceProbe& probe, ErrorSpan body) {
  if (body.start >= body.end) return std::nullopt;
  if (probe.whole(body, return_body_rule<Mode::Check>)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  const bool starts_distinct = tokens[body.start].is_keyword(KeywordId::Distinct);
  if (starts_distinct && body.end == body.start + 1) {
    return Findings{MissingItem{MissingPlace::After, kProjectionItemOrStar, keyword_pattern_id(KeywordId::Distinct),
                                body, SyntaxContext::Projection}};
  }
  const std::size_t items_start = body.start + (starts_distinct ? 1 : 0);
  const std::size_t items_end = next_stop_outside_groups(tokens, items_start, body.end, starts_tail_piece);
  Findings found;
  if (items_end > items_start) {
    found = diagnose_items(probe, ErrorSpan{items_start, items_end});
  } else {
    found = missing_items_before(tokens, items_start, body.end);
  }
  if (items_end < body.end) {
    for (DiagnosticError& e : diagnose_tail(probe, ErrorSpan{items_end, body.end})) found.push_back(std::move(e));
  }
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
