/*
 * Walks the lexer's tokens while looking one ahead, and turns them into parser tokens with a span
 * stored at the same index. The tokens come from a feed, either over a finished list or straight
 * from the lexer, so one walk serves both entry points. Handlers advance a shared running position
 * by the width they consume, and the spans that follow depend on it. Group pairs and problems
 * collect in side lists until finish() resolves them, and tokens are returned only if no lexing
 * problem was recorded. A hard fault ends the walk and discards the partial output.
 */
#include "ql/lexer/token_pass.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "ql/lexer/escape.h"
#include "ql/lexer/keywords.h"
#include "ql/lexer/lexer.h"

namespace zarn::ql {

namespace {

// Where the walk stands, counted from zero in display columns rather than bytes. A line feed
// restarts column but not offset, so the width of a token that spans lines is still a plain
// difference of offsets.
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::uint64_t offset = 0;  // display width of everything passed
};

// Neighbouring unsupported lexer tokens gathered into one, so that a stretch of such characters
// gives a single diagnostic. start and end are byte offsets in the source.
struct UnsupportedRun {
  std::string chars;
  std::size_t start;
  std::size_t end;
};

// An opener still waiting for its closer. index counts output tokens, not lexer tokens: whitespace
// and comments are dropped and ".." becomes two.
struct GroupEntry {
  PunctKind kind;
  std::size_t index;  // token index
};

// One half of a closed pair. The opener and its closer get separate entries with the same
// group_id, which finish() writes into the tokens.
struct MatchedEntry {
  std::size_t index;
  std::uint32_t group_id;
  bool opener;
};

// A delimiter without a partner. opener decides between a missing end and a superfluous one; kind
// is read only for closers, to say which one it was.
struct UnmatchedEntry {
  PunctKind kind;
  std::size_t index;
  bool opener;
};

// Call this only for a closing kind: everything except ) and ] falls through to the curly opener.
PunctKind opener_of(PunctKind closer) {
  switch (closer) {
    case PunctKind::RParen: return PunctKind::LParen;
    case PunctKind::RBracket: return PunctKind::LBracket;
    default: return PunctKind::LCurly;
  }
}

// Value of digits in radix 10, 16 or 8; none past 2^64 - 1.
std::optional<std::uint64_t> parse_unsigned(std::string_view digits, unsigned radix) {
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, static_cast<int>(radix));
  // from_chars stops at the first character that is no digit in this radix, so the end pointer
  // must be checked too. In radix 10, 18446744073709551615 passes and 18446744073709551616 gives
  // none.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Whether a real that the conversion found out of range is too large (it
// becomes infinity) rather than too small (it becomes zero): the sign of its
// decimal magnitude.
bool real_overflows(const RealParts& parts) {
  std::string_view int_part = parts.integer_part;
  std::string_view frac_part = parts.fraction_part;
  std::int64_t magnitude = 0;
  std::size_t lead = int_part.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    // Digits before the point, leading zeros left out: 00123 gives 3, and with exponent 400 the
    // sum is 403, too large.
    magnitude = static_cast<std::int64_t>(int_part.size() - lead);
  } else {
    std::size_t f = frac_part.find_first_not_of('0');
    if (f == std::string_view::npos) return false;
    // Zeros directly after the point count downwards: .00012 gives -3, and with exponent -400 the
    // sum is -403, too small.
    magnitude = -static_cast<std::int64_t>(f);
  }
  // Saturate: past a billion the exponent decides alone.
  std::int64_t exponent = 0;
  for (char c : parts.exponent) {
    exponent = exponent * 10 + (c - '0');
    // Stopping here also keeps the arithmetic within 64 bits, however many digits the exponent
    // has.
    if (exponent > 1'000'000'000) break;
  }
  magnitude += parts.negative_exponent ? -exponent : exponent;
  return magnitude > 0;
}

// Lexer tokens from a finished list.
class ListFeed {
 public:
  // Keeps a reference, so the list must outlive the feed.
  explicit ListFeed(const std::vector<LexToken>& tokens) : tokens_(tokens) {}
  LexStep next(LexToken& out) {
    if (i_ == tokens_.size()) return LexStep::End;
    out = tokens_[i_++];
    return LexStep::Token;
  }
  // Nothing is dropped here: first_piece in these tokens indexes the complete piece list, which
  // must keep its numbering.
  void release_pieces_before(LexToken&) {}
  std::size_t size_hint() const { return tokens_.size() / 2; }

 private:
  const std::vector<LexToken>& tokens_;
  std::size_t i_ = 0;
};

// Lexer tokens as the lexer makes them; pieces of finished tokens are dropped.
class StreamFeed {
 public:
  // pieces must be the same vector the pass reads from, because tokens refer to their pieces by
  // index into it.
  StreamFeed(std::string_view text, std::vector<LexPiece>& pieces)
      : stream_(text, pieces), pieces_(pieces), size_(text.size()) {}
  LexStep next(LexToken& out) { return stream_.next(out); }
  // next is already lexed, so its pieces lie behind those of the finished token. Erasing the front
  // moves them down and first_piece has to follow: with first_piece 3 and piece_count 2, entries 3
  // and 4 become 0 and 1.
  void release_pieces_before(LexToken& next) {
    if (next.piece_count == 0) {
      pieces_.clear();
    } else if (next.first_piece > 0) {
      pieces_.erase(pieces_.begin(), pieces_.begin() + next.first_piece);
      next.first_piece = 0;
    }
  }
  // Cypher averages some three bytes a token; reserved but untouched
  // capacity costs no memory, so aim high (within reason for huge texts).
  std::size_t size_hint() const { return std::min<std::size_t>(size_ / 2 + 16, std::size_t{1} << 24); }

 private:
  LexerStream stream_;
  std::vector<LexPiece>& pieces_;
  std::size_t size_;
};

// Holds the state of a single walk. Use a new object for each text, since finish() moves the
// results out and nothing resets the counters.
class TokenPass {
 public:
  explicit TokenPass(LexOutput lexed) : lexed_(std::move(lexed)) {}

  // StreamFeed keeps this reference, so the pass must stay in place for as long as the feed is
  // used.
  std::vector<LexPiece>& pieces() { return lexed_.pieces; }

  // Walks the tokens of feed; lexed_ provides the source text and the pieces.
  template <class Feed>
  TokenPassOutput run(Feed& feed) {
    out_.tokens.reserve(feed.size_hint());
    out_.spans.reserve(feed.size_hint());
    LexToken current;
    LexToken next;
    LexStep step = feed.next(current);
    bool first = true;
    while (step == LexStep::Token) {
      // The lookahead makes space_after known by the time the current token is emitted.
      const LexStep next_step = feed.next(next);
      if (next_step == LexStep::Failed) return fail_output(LexFault::LexingFailure);
      const bool space_before = first || previous_kind_ == LexKind::Whitespace;
      const bool space_after = next_step == LexStep::End || next.kind == LexKind::Whitespace;
      // The run comes before the current token in the text and its width is not yet in the
      // position, so it has to be reported before handle() takes its starting point.
      if (current.kind != LexKind::Unsupported) report_unsupported_run();
      if (!handle(current, space_before, space_after)) return failed();
      previous_kind_ = current.kind;
      first = false;
      // This must precede the copy into current, because it may rewrite next.first_piece.
      if (next_step == LexStep::Token) feed.release_pieces_before(next);  // the current token is done with its pieces
      current = next;
      step = next_step;
    }
    if (step == LexStep::Failed) return fail_output(LexFault::LexingFailure);
    // A run at the very end has no later token to trigger its report.
    report_unsupported_run();
    for (const GroupEntry& open : open_groups_) unmatched_.push_back({open.kind, open.index, true});
    open_groups_.clear();
    return finish();
  }

 private:
  // Returns false only after fail() has stored a fault, which run() then turns into the result.
  bool handle(const LexToken& t, bool sb, bool sa) {
    switch (t.kind) {
      case LexKind::Ident: t.backquoted() ? backquoted_name(t, sb, sa) : word(t, sb, sa); return true;
      case LexKind::DotDot: return dot_dot(t, sb, sa);
      case LexKind::Punct: return punct(t, sb, sa);
      case LexKind::Literal: return literal(t, sb, sa);
      case LexKind::Comment: comment(t); return true;
      case LexKind::Whitespace: advance_text(lexed_.text_of(t)); return true;
      case LexKind::Unsupported: extend_unsupported_run(t); return true;
    }
    return true;
  }

  // ---- positions --------------------------------------------------------------

  void advance(std::uint64_t width) {
    pos_.column += width;
    pos_.offset += width;
  }

  void advance_text(std::string_view text) {
    split_lines_with_width(text, [&](std::size_t index, std::string_view, std::size_t width) {
      if (index > 0) {
        ++pos_.line;
        pos_.column = 0;
      }
      advance(width);
    });
  }

  // The caller saves pos_ as before and advances past the token first; pos_ is then read as the
  // end.
  SourceSpan span_from(const Position& before, ByteSpan bytes) const {
    return {bytes.start, bytes.end, before.line, before.column, pos_.line, pos_.column, pos_.offset - before.offset};
  }

  // Tokens and spans grow only here, which keeps their indices equal; finish() relies on that to
  // find the span of an unmatched delimiter.
  void emit(Token token, const SourceSpan& span) {
    out_.tokens.push_back(std::move(token));
    out_.spans.push_back(span);
  }

  // Fills only the common fields. Callers set the extra ones through lexing_.back() right
  // afterwards, before another diagnostic is added.
  void diagnose(LexDiagnosticKind kind, const SourceSpan& span) {
    LexDiagnostic& d = lexing_.emplace_back();
    d.kind = kind;
    d.span = span;
  }

  void missing_end(const SourceSpan& span, std::uint8_t opening_length) {
    diagnose(LexDiagnosticKind::MissingEndDelimiterDiag, span);
    lexing_.back().opening_length = opening_length;
  }

  // ---- token kinds -------------------------------------------------------------

  void word(const LexToken& t, bool sb, bool sa) {
    const Position before = pos_;
    const std::string_view text = lexed_.text_of(t);
    advance(display_width(text));
    // The lookup sees only unquoted words, so a keyword written between backquotes stays an
    // identifier.
    if (auto id = keyword_id_of(text)) {
      emit(Token::keyword(*id, text, sb, sa), span_from(before, t.span));
    } else {
      emit(Token::identifier(text, false, sb, sa), span_from(before, t.span));
    }
  }

  void backquoted_name(const LexToken& t, bool sb, bool sa) {
    const Position before = pos_;
    std::string name;
    advance(1);
    for (const LexPiece& piece : lexed_.pieces_of(t)) {
      if (piece.kind == LexPieceKind::Backquote) {
        // A doubled backquote is one character of the name but two columns of source: `a``b`
        // yields the name a`b and a width of 6.
        name += '`';
        advance(2);
      } else {
        const std::string_view text = lexed_.piece_text(piece);
        name += text;
        advance_text(text);
      }
    }
    if (!t.unterminated()) {
      advance(1);
    } else {
      missing_end(span_from(before, t.span), 1);
    }
    emit(Token::identifier(name, true, sb, sa), span_from(before, t.span));
  }

  bool dot_dot(const LexToken& t, bool sb, bool sa) {
    const std::size_t s = t.span.start;
    const std::size_t e = t.span.end;
    // At the largest offset s + 1 would wrap to 0, so this check has to come before the next one.
    if (s == std::numeric_limits<std::size_t>::max()) return fail(LexFault::SpanHadNegativeLength);
    if (s + 1 >= e) return fail(LexFault::SpanHadNonPositiveLength);
    const Position p = pos_;
    // The two dots touch, so the inner space flags are false and only the outer ones come from the
    // lexer token. Bytes 4 to 6 become 4 to 5 and 5 to 6.
    emit(Token::punctuation({PunctKind::Dot, 0}, sb, false), {s, s + 1, p.line, p.column, p.line, p.column + 1, 1});
    emit(Token::punctuation({PunctKind::Dot, 0}, false, sa), {s + 1, e, p.line, p.column + 1, p.line, p.column + 2, 1});
    advance(2);
    return true;
  }

  bool punct(const LexToken& t, bool sb, bool sa) {
    const Position before = pos_;
    advance(display_width(lexed_.text_of(t)));
    const PunctKind kind = t.punct().kind;
    // The index this token will have once it is emitted below.
    const std::size_t index = out_.tokens.size();
    if (punct_opens_group(kind)) {
      open_groups_.push_back({kind, index});
    } else if (punct_closes_group(kind)) {
      // Only the innermost opener is considered, and a wrong closer leaves it open. In "([)]" the
      // ) is superfluous, ] still pairs with [ as group 1, and ( is left without an end.
      if (!open_groups_.empty() && open_groups_.back().kind == opener_of(kind)) {
        // Stops before the counter can wrap round to 0, which means no group.
        if (next_group_id_ == std::numeric_limits<std::uint32_t>::max()) return fail(LexFault::PunctGroupIdOverflow);
        const std::uint32_t g = next_group_id_++;
        matched_.push_back({open_groups_.back().index, g, true});
        matched_.push_back({index, g, false});
        open_groups_.pop_back();
      } else {
        unmatched_.push_back({kind, index, false});
      }
    } else if (kind == PunctKind::SemiColon) {
      // A statement end abandons its open groups, so a later closer cannot pair with an opener
      // from before the semicolon.
      for (const GroupEntry& open : open_groups_) unmatched_.push_back({open.kind, open.index, true});
      open_groups_.clear();
    }
    emit(Token::punctuation(t.punct(), sb, sa), span_from(before, t.span));
    return true;
  }

  bool literal(const LexToken& t, bool sb, bool sa) {
    switch (t.literal) {
      case LexLiteralKind::String: string(t, sb, sa); return true;
      // The last argument is the width of the radix prefix, which the token text leaves out: 0x1F
      // has the digits 1F, the value 31 and a width of 4.
      case LexLiteralKind::DecimalInteger: integer(t, sb, sa, IntegerRadix::Decimal, 10, 0); return true;
      case LexLiteralKind::HexInteger: integer(t, sb, sa, IntegerRadix::Hexadecimal, 16, 2); return true;
      case LexLiteralKind::OctalInteger: integer(t, sb, sa, IntegerRadix::Octal, 8, 2); return true;
      case LexLiteralKind::RealRegular:
      case LexLiteralKind::RealExponent: return real(t, sb, sa);
    }
    return true;
  }

  void string(const LexToken& t, bool sb, bool sa) {
    const Position before = pos_;
    std::string text;
    // After a bad escape no token is made, so text stops growing. The loop still runs on, to keep
    // the position right and to report further bad escapes.
    bool escape_failed = false;
    advance(1);
    for (const LexPiece& piece : lexed_.pieces_of(t)) {
      if (piece.kind == LexPieceKind::Run) {
        const std::string_view run = lexed_.piece_text(piece);
        if (!escape_failed) text += run;
        advance_text(run);
        continue;
      }
      const Position at = pos_;
      advance(piece.kind == LexPieceKind::SimpleEscape ? 2 : piece.kind == LexPieceKind::UnicodeEscape4 ? 6 : 10);
      EscapeResult decoded = decode_escape(piece, lexed_.piece_text(piece));
      if (const char32_t* c = std::get_if<char32_t>(&decoded)) {
        if (!escape_failed) append_utf8(text, *c);
      } else {
        diagnose(LexDiagnosticKind::InvalidEscapeDiag, span_from(at, piece.span));
        lexing_.back().text = std::string(lexed_.piece_text(piece));
        escape_failed = true;
      }
    }
    advance(1);  // the closing quote, counted also when it is missing
    const SourceSpan span = span_from(before, t.span);
    if (t.unterminated()) missing_end(span, 1);
    if (!escape_failed) emit(Token::literal(TokenText(text), sb, sa), span);
  }

  void integer(const LexToken& t, bool sb, bool sa, IntegerRadix radix, unsigned base, unsigned prefix) {
    const Position before = pos_;
    const std::string_view digits = lexed_.text_of(t);
    advance(digits.size() + prefix);  // ASCII digits: one column each
    const SourceSpan span = span_from(before, t.span);
    if (auto value = parse_unsigned(digits, base)) {
      emit(Token::literal(IntegerLiteral{*value, radix}, sb, sa), span);
    } else {
      // No token is emitted for a number that does not fit; the diagnostic makes finish() withhold
      // all tokens anyway.
      diagnose(LexDiagnosticKind::InvalidIntegerDiag, span);
      lexing_.back().radix = radix;
    }
  }

  bool real(const LexToken& t, bool sb, bool sa) {
    const Position before = pos_;
    const std::string_view text = lexed_.text_of(t);
    advance(text.size());
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports the same error for both directions and leaves value untouched, so the
    // digits must decide: 1e400 has magnitude 401 and becomes infinity, 1e-400 has -399 and
    // becomes zero.
    if (ec == std::errc::result_out_of_range) {
      value = real_overflows(lexed_.real_parts(t)) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
      return fail(t.literal == LexLiteralKind::RealRegular ? LexFault::RealRegularDecimalParseError
                                                           : LexFault::RealExponentDecimalParseError);
    }
    emit(Token::literal(LiteralValue(std::in_place_type<double>, value), sb, sa), span_from(before, t.span));
    return true;
  }

  void comment(const LexToken& t) {
    const Position before = pos_;
    const std::string_view body = lexed_.text_of(t);
    if (!t.block()) {
      // The body leaves out the two-character comment marker, so its width is added here.
      advance(display_width(body) + 2);
      return;
    }
    advance(2);
    advance_text(body);
    if (!t.unterminated()) {
      advance(2);
    } else {
      missing_end(span_from(before, t.span), 2);
    }
  }

  // Leaves pos_ alone; report_unsupported_run() measures the collected characters as one string.
  void extend_unsupported_run(const LexToken& t) {
    if (!run_) {
      run_ = UnsupportedRun{std::string(lexed_.text_of(t)), t.span.start, t.span.end};
      return;
    }
    run_->chars += lexed_.text_of(t);
    run_->start = std::min(run_->start, t.span.start);
    run_->end = std::max(run_->end, t.span.end);
  }

  void report_unsupported_run() {
    if (!run_) return;
    const Position before = pos_;
    advance(display_width(run_->chars));
    diagnose(LexDiagnosticKind::UnsupportedCharactersDiag, span_from(before, {run_->start, run_->end}));
    lexing_.back().text = std::move(run_->chars);
    run_.reset();
  }

  // ---- end of the walk -----------------------------------------------------------

  TokenPassOutput finish() {
    for (const MatchedEntry& m : matched_) {
      if (m.index >= out_.tokens.size()) return fail_output(LexFault::GroupTokenLookupFailed);
      Token& token = out_.tokens[m.index];
      // A token may receive its group only once, and only if it is punctuation; anything else
      // means the recorded index is wrong.
      if (token.kind() != TokenKind::Punctuation || token.group_role() != GroupRole::Ungrouped)
        return fail_output(LexFault::GroupTokenLookupFailed);
      token.set_group(m.opener ? GroupRole::Open : GroupRole::Close, m.group_id);
    }
    std::vector<LexDiagnostic> groups;
    for (const UnmatchedEntry& u : unmatched_) {
      if (u.index >= out_.spans.size()) return fail_output(LexFault::TokenSpanLookupFailed);
      LexDiagnostic& d = groups.emplace_back();
      // The span is copied, so the diagnostic stays valid when the output is moved or dropped.
      d.span = out_.spans[u.index];
      if (u.opener) {
        d.kind = LexDiagnosticKind::MissingGroupEndDiag;
        continue;
      }
      d.kind = LexDiagnosticKind::SuperfluousGroupEndDiag;
      switch (u.kind) {
        case PunctKind::RParen: d.closer = 0; break;
        case PunctKind::RBracket: d.closer = 1; break;
        case PunctKind::RCurly: d.closer = 2; break;
        default: return fail_output(LexFault::FailedToMapPunctToGroupEndDelimiter);
      }
    }
    if (lexing_.empty()) {
      out_.status = TokenPassStatus::TokensReady;
      out_.diagnostics = std::move(groups);
      return std::move(out_);
    }
    // A fresh output leaves the tokens and spans behind; the group problems follow the lexing
    // ones.
    TokenPassOutput errors;
    errors.status = TokenPassStatus::LexicalErrors;
    errors.diagnostics = std::move(lexing_);
    for (LexDiagnostic& d : groups) errors.diagnostics.push_back(std::move(d));
    return errors;
  }

  // Returns false so that a handler can store the fault and stop the walk in one statement.
  bool fail(LexFault fault) {
    fault_ = fault;
    return false;
  }

  TokenPassOutput failed() { return fail_output(fault_); }

  static TokenPassOutput fail_output(LexFault fault) {
    TokenPassOutput out;
    out.status = TokenPassStatus::Failed;
    out.fault = fault;
    return out;
  }

  LexOutput lexed_;
  TokenPassOutput out_;
  Position pos_;
  std::vector<LexDiagnostic> lexing_;
  std::optional<UnsupportedRun> run_;
  std::vector<GroupEntry> open_groups_;
  std::vector<MatchedEntry> matched_;
  std::vector<UnmatchedEntry> unmatched_;
  std::uint32_t next_group_id_ = 1;
  // Starts as whitespace and is updated for every lexer token, comments and unsupported characters
  // included, so space_before looks at the direct neighbour.
  LexKind previous_kind_ = LexKind::Whitespace;
  LexFault fault_ = LexFault::LexingFailure;
};

}  // namespace

TokenPassOutput group_tokens(LexOutput lexed) {
  // Taken out before lexed is moved into the pass, so that the feed refers to a list that stays in
  // this function.
  std::vector<LexToken> tokens = std::move(lexed.tokens);
  ListFeed feed(tokens);
  return TokenPass(std::move(lexed)).run(feed);
}

TokenPassOutput tokenize(std::string_view text) {
  if (!lexable(text)) {
    TokenPassOutput out;
    out.status = TokenPassStatus::Failed;
    out.fault = LexFault::LexingFailure;
    return out;
  }
  LexOutput window;  // the source, and the pieces of the tokens in hand
  window.source = text;
  TokenPass pass(std::move(window));
  // The feed borrows the piece vector inside pass, so pass must be declared first and not moved
  // afterwards.
  StreamFeed feed(text, pass.pieces());
  return pass.run(feed);
}

}  // namespace zarn::ql
