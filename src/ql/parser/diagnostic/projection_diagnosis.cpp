/*
 * Explains a refused projection body by cutting it at the first ORDER, LIMIT or SKIP outside
 * brackets and diagnosing the items before the cut and the tail after it separately. Item findings
 * come first, then those of the tail. The tail is first read as a row of sound pieces: if that
 * reaches the end, only their order can be at fault, otherwise the unread rest is cut at each tail
 * word and every chunk is diagnosed alone. At each level a stretch goes to the compliant rules
 * before any fault is sought, and a general "malformed" stands in where no closer explanation is
 * found.
 */
#include "ql/parser/diagnostic/projection_diagnosis.h"

#include <array>
#include <string_view>
#include <vector>

#include "ql/parser/compliant/query_rules.h"
#include "ql/parser/diagnostic/clause_order.h"
#include "ql/parser/diagnostic/diagnosis_support.h"
#include "ql/parser/diagnostic/expression_diagnosis.h"
#include "ql/parser/diagnostic/separated_elements.h"
#include "ql/parser/kernel/token_runs.h"

namespace zarn::ql::parser::diagnostic {
namespace {

constexpr ExpectedPatternId kOrderByPattern = 39;
constexpr ExpectedPatternId kSortExpressionLabel = 52;
constexpr ExpectedPatternId kProjectionItemOrStar = 64;
// Candidates offered for a misspelt word. starts_tail_piece cuts at the same words, so the two
// must be changed together.
constexpr std::array<std::string_view, 3> kTailWords = {"ORDER", "LIMIT", "SKIP"};

bool starts_tail_piece(std::span<const Token> tokens, std::size_t i) {
  const Token& t = tokens[i];
  return t.is_keyword(KeywordId::Order) || t.is_keyword(KeywordId::Limit) || t.is_keyword(KeywordId::Skip);
}

// Succeeds even when it reads nothing, so it is of use only through probe.whole, which also needs
// the stretch used up. In LIMIT 1 SKIP 2 the SKIP is tried before LIMIT, so SKIP 2 stays unread
// and the tail is refused.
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
  // The piece may end before rest does; the caller must compare the two ends.
  return TailEntry{kind, ErrorSpan{rest.start, *end}};
}

bool sort_item(Cursor& in) {
  if (!expression_rule<Mode::Check>(in)) return false;
  maybe(in, expect_sort_direction);
  return true;
}

// Sort items separated by commas, as ORDER BY takes them.
bool sort_item_list(Cursor& in) {
  if (!sort_item(in)) return false;
  while (true) {
    // Saved before the comma, so a comma with no sort item after it is handed back unread and the
    // whole-stretch check refuses the list.
    const SavePoint before = in.save();
    if (!(expect_comma(in) && sort_item(in))) {
      in.rewind(before);
      return true;
    }
  }
}

bool is_sort_direction(const Token& token) noexcept {
  return token.is_keyword(KeywordId::Asc) || token.is_keyword(KeywordId::Ascending) ||
         token.is_keyword(KeywordId::Desc) || token.is_keyword(KeywordId::Descending);
}

// One sort item that does not parse: the faults of its expression.
Diagnosis diagnose_sort_item(SliceProbe& probe, ErrorSpan item) {
  if (probe.whole(item, sort_item)) return Findings{};
  const std::span<const Token> tokens = probe.tokens();
  // A closing direction word is cut off, as it is no part of the expression: "a b DESC" at {4, 7}
  // leaves {4, 6}. The item must not be empty, since its last token is read.
  const std::size_t expression_end = is_sort_direction(tokens[item.end - 1]) ? item.end - 1 : item.end;
  Diagnosis found = diagnose_expression(probe, ErrorSpan{item.start, expression_end});
  // The item was refused, so an expression without faults explains nothing and becomes none.
  if (!found || found->empty()) return std::nullopt;
  return found;
}

// ORDER [BY] and the sort items: BY or the items missing, faulty items.
Diagnosis diagnose_order_by_chunk(SliceProbe& probe, ErrorSpan chunk) {
  const std::span<const Token> tokens = probe.tokens();
  const bool by = is_keyword_at(tokens, chunk.start + 1, chunk.end, KeywordId::By);
  // Covers ORDER alone or ORDER BY, so the sort items start right after it in both cases.
  const ErrorSpan keywords{chunk.start, chunk.start + (by ? 2 : 1)};
  const ErrorSpan sort_items{keywords.end, chunk.end};
  Findings found;
  if (sort_items.start == sort_items.end) {
    // The missing expression is said to follow the words really written. A bare ORDER gets two
    // findings: this one, and the missing BY below.
    const ExpectedPatternId item = by ? kOrderByPattern : keyword_pattern_id(KeywordId::Order);
    found.push_back(MissingItem{MissingPlace::After, kSortExpressionLabel, item, keywords, SyntaxContext::Projection});
  } else if (!probe.whole(sort_items, sort_item_list)) {
    Diagnosis items = diagnose_list_elements(tokens, sort_items, SeparatedListSpec{}, SyntaxContext::Projection,
                                             [&](ErrorSpan item) { return diagnose_sort_item(probe, item); });
    // Giving none here also leaves a missing BY unreported; diagnose_tail_chunk then tries its
    // later explanations.
    if (!items) return std::nullopt;
    found = std::move(*items);
  }
  if (!by) {
    found.push_back(MissingItem{MissingPlace::After, keyword_pattern_id(KeywordId::By),
                                keyword_pattern_id(KeywordId::Order), ErrorSpan{chunk.start, chunk.start + 1},
                                SyntaxContext::Projection});
  }
  if (found.empty()) return std::nullopt;
  return found;
}

// A stretch of the tail that is not a sound piece: ORDER BY's faults, a
// faulty SKIP or LIMIT expression, a misspelt tail word, or malformed.
Findings diagnose_tail_chunk(SliceProbe& probe, ErrorSpan chunk) {
  if (probe.whole(chunk, order_by_rule<Mode::Check>) || probe.whole(chunk, limit_rule<Mode::Check>) ||
      probe.whole(chunk, skip_rule<Mode::Check>)) {
    return {};
  }
  const std::span<const Token> tokens = probe.tokens();
  const Token& first = tokens[chunk.start];
  if (first.is_keyword(KeywordId::Order)) {
    if (Diagnosis order_by = diagnose_order_by_chunk(probe, chunk)) return std::move(*order_by);
  }
  // A bare SKIP or LIMIT has no expression to diagnose and goes on to the general cases below.
  if ((first.is_keyword(KeywordId::Skip) || first.is_keyword(KeywordId::Limit)) && chunk.start + 1 < chunk.end) {
    Diagnosis count = diagnose_expression(probe, ErrorSpan{chunk.start + 1, chunk.end});
    if (count && !count->empty()) return std::move(*count);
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
    // A sound start is not enough. In LIMIT 1 2 SKIP 3 the piece ends at token 2 but the next tail
    // word is at 3, so reading stops and the chunks are cut from LIMIT on.
    if (!piece || piece->span.end != piece_end) break;
    entries.push_back(*piece);
    pos = piece_end;
  }
  // Each piece is sound on its own, yet the tail was refused, so what remains is their order or
  // repetition. For LIMIT 1 SKIP 2 the entries are {0, 2} and {2, 4}. When a piece is faulty, the
  // order is not checked.
  if (pos == tail.end) return check_tail_order(entries, pos);
  // The rest is cut at every tail word outside brackets; each stretch is
  // diagnosed on its own.
  Findings found;
  while (pos < tail.end) {
    // The search starts at pos + 1 to step over the tail word at pos; otherwise the chunk would be
    // empty and the loop would not end.
    const std::size_t chunk_end = next_stop_outside_groups(tokens, pos + 1, tail.end, starts_tail_piece);
    for (DiagnosticError& e : diagnose_tail_chunk(probe, ErrorSpan{pos, chunk_end})) found.push_back(std::move(e));
    pos = chunk_end;
  }
  return found;
}

// An element of the item list: an item, or the "*" that may stand first.
bool projection_item_or_star(Cursor& in) { return choice(in, expect_asterisk, projection_item_rule<Mode::Check>); }

// One item of the list: sound, the faults of its expression, or malformed.
Findings diagnose_projection_item(SliceProbe& probe, ErrorSpan item) {
  if (probe.whole(item, projection_item_or_star)) return {};
  const std::span<const Token> tokens = probe.tokens();
  const auto is_as = [](std::span<const Token> all, std::size_t i) { return all[i].is_keyword(KeywordId::As); };
  // Without an AS outside brackets this is item.end, which the tests below rely on.
  const std::size_t as = next_stop_outside_groups(tokens, item.start, item.end, is_as);
  // "a AS" at {3, 5} puts AS at 4, the item's last token. The name is reported missing only if the
  // expression before it parses.
  if (as + 1 == item.end && probe.whole(ErrorSpan{item.start, as}, expression_rule<Mode::Check>)) {
    return {MissingItem{MissingPlace::After, kVariableNamePattern, keyword_pattern_id(KeywordId::As),
                        ErrorSpan{as, item.end}, SyntaxContext::Projection}};
  }
  // Only with no alias, or AS and exactly one name, can the fault be laid on the expression; any
  // other ending makes the whole item malformed.
  const bool alias_sound = as == item.end || (as + 2 == item.end && written_word(tokens[as + 1]));
  if (alias_sound) {
    Diagnosis expression = diagnose_expression(probe, ErrorSpan{item.start, as});
    if (expression && !expression->empty()) return std::move(*expression);
  }
  return {Malformed{std::nullopt, item, SyntaxContext::Projection}};
}

Findings diagnose_items(SliceProbe& probe, ErrorSpan items) {
  const std::optional<std::size_t> parsed = probe.prefix(items, projection_items_rule<Mode::Check>);
  // An empty optional equals no position, so this also tells a failed parse from a complete one.
  if (parsed == items.end) return {};
  // Items followed by a misspelt tail word (the word does not cut the items).
  if (parsed) {
    // *parsed lies inside the items, as reaching their end has returned above. For "a LIMT 5" the
    // items end at LIMT, and LIMIT can be suggested; that suggestion is then the only finding for
    // the items.
    if (auto suggestion = word_suggestion_at(probe.tokens(), *parsed, kTailWords, SyntaxContext::Projection)) {
      return {std::move(*suggestion)};
    }
  }
  if (Diagnosis found = diagnose_list_elements(probe.tokens(), items, SeparatedListSpec{}, SyntaxContext::Projection,
                                                [&](ErrorSpan item) { return diagnose_projection_item(probe, item); })) {
    return std::move(*found);
  }
  return {Malformed{std::nullopt, items, SyntaxContext::Projection}};
}

// Items missing before the tail word at i.
Findings missing_items_before(std::span<const Token> tokens, std::size_t i, std::size_t end) {
  // The token at i must be a tail word, as its keyword is used for the label. ORDER BY is named as
  // a pair over two tokens, other words over one.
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
  // DISTINCT alone has returned above, so there is a token at items_start.
  const std::size_t items_start = body.start + (starts_distinct ? 1 : 0);
  const std::size_t items_end = next_stop_outside_groups(tokens, items_start, body.end, starts_tail_piece);
  Findings found;
  if (items_end > items_start) {
    found = diagnose_items(probe, ErrorSpan{items_start, items_end});
  } else {
    // No items means the cut fell on items_start itself, so a tail word stands there. In DISTINCT
    // LIMIT 5 at {1, 4} both positions are 2, and the items are reported missing before LIMIT.
    found = missing_items_before(tokens, items_start, body.end);
  }
  if (items_end < body.end) {
    for (DiagnosticError& e : diagnose_tail(probe, ErrorSpan{items_end, body.end})) found.push_back(std::move(e));
  }
  return found;
}

}  // namespace zarn::ql::parser::diagnostic
