#include "ql/lexer/lexer.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/utf8.h"
#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Look-alike arrow characters, in the order the lexer tries them.
constexpr std::array<char32_t, 4> kArrowHeadsLeft = {0x27E8, 0x3008, 0xFE64, 0xFF1C};
constexpr std::array<char32_t, 4> kArrowHeadsRight = {0x27E9, 0x3009, 0xFE65, 0xFF1E};
constexpr std::array<char32_t, 11> kArrowLines = {0x00AD, 0x2010, 0x2011, 0x2012, 0x2013, 0x2014,
                                                  0x2015, 0x2212, 0xFE58, 0xFE63, 0xFF0D};

template <std::size_t N>
bool contains(const std::array<char32_t, N>& set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// Two-character marks, each tried before its one-character prefix.
struct TwoCharMark {
  char first;
  char second;
  PunctKind kind;
};
constexpr std::array<TwoCharMark, 8> kTwoCharMarks = {{
    {'<', '>', PunctKind::LessThanGreaterThan},
    {'<', '=', PunctKind::LessThanEqual},
    {'>', '=', PunctKind::GreaterThanEqual},
    {'=', '~', PunctKind::EqualTilde},
    {'+', '=', PunctKind::PlusEqual},
    {':', ':', PunctKind::ColonColon},
    {'|', '|', PunctKind::BarBar},
    {'|', ':', PunctKind::BarColon},
}};

// One-character marks by ASCII byte.
constexpr std::uint8_t kNoMark = 0xFF;
constexpr std::array<std::uint8_t, 128> kOneCharMarks = [] {
  std::array<std::uint8_t, 128> t{};
  t.fill(kNoMark);
  constexpr std::pair<char, PunctKind> marks[] = {
      {'<', PunctKind::LessThan},    {'>', PunctKind::GreaterThan}, {'=', PunctKind::Equal},
      {'+', PunctKind::Plus},        {'-', PunctKind::Minus},       {'*', PunctKind::Asterisk},
      {'/', PunctKind::Slash},       {'^', PunctKind::Caret},       {'%', PunctKind::Percent},
      {'.', PunctKind::Dot},         {',', PunctKind::Comma},       {':', PunctKind::Colon},
      {'(', PunctKind::LParen},      {')', PunctKind::RParen},      {'[', PunctKind::LBracket},
      {']', PunctKind::RBracket},    {'{', PunctKind::LCurly},      {'}', PunctKind::RCurly},
      {'$', PunctKind::Dollar},      {'|', PunctKind::Bar},         {';', PunctKind::SemiColon},
      {'!', PunctKind::Exclamation}, {'&', PunctKind::Ampersand},   {'?', PunctKind::Question},
      {'~', PunctKind::Tilde},
  };
  for (auto [c, kind] : marks) t[static_cast<unsigned char>(c)] = static_cast<std::uint8_t>(kind);
  return t;
}();

}  // namespace

class LexerStream::Impl {
 public:
  Impl(std::string_view text, std::vector<LexPiece>& pieces) : s_(text), n_(text.size()), pieces_(pieces) {}

  LexStep next(LexToken& out) {
    if (pos_ >= n_) return LexStep::End;
    slot_ = &out;
    return next_token() ? LexStep::Token : LexStep::Failed;
  }

 private:
  char at(std::size_t i) const { return i < n_ ? s_[i] : '\0'; }

  LexToken& push(LexKind kind, std::size_t start, std::size_t end) {
    LexToken& t = *slot_;
    t = LexToken{};
    t.kind = kind;
    t.span = {start, end};
    pos_ = end;
    return t;
  }

  // One token at pos_; false only on bytes that are not UTF-8.
  bool next_token() {
    const std::size_t p = pos_;
    const char b = s_[p];
    if (b == '/' && at(p + 1) == '*') {
      block_comment(p);
    } else if (b == '/' && at(p + 1) == '/') {
      line_comment(p);
    } else if (b == '.' && at(p + 1) == '.') {
      push(LexKind::DotDot, p, p + 2);
    } else if (is_digit(b) || (b == '.' && is_digit(at(p + 1)))) {
      number(p);
    } else {
      return other_token(p, b);
    }
    return true;
  }

  // Strings, punctuation, names, whitespace and unsupported characters.
  bool other_token(std::size_t p, char b) {
    if ((b == '"' || b == '\'') && string(p, b)) return true;
    if (static_cast<unsigned char>(b) < 0x80) return ascii_token(p, b);

    char32_t c;
    std::size_t len = decode_utf8(s_, p, c);
    if (len == 0) return false;
    if (contains(kArrowHeadsLeft, c)) return punct(p, p + len, {PunctKind::ArrowHeadLeft, c});
    if (contains(kArrowHeadsRight, c)) return punct(p, p + len, {PunctKind::ArrowHeadRight, c});
    if (contains(kArrowLines, c)) return punct(p, p + len, {PunctKind::ArrowLine, c});
    if (is_ident_start(c)) return identifier(p + len);
    if (is_lex_whitespace(c)) return whitespace(p + len);
    push(LexKind::Unsupported, p, p + len).ch = c;
    return true;
  }

  // Everything an ASCII byte can start once comments, "..", numbers and
  // strings are ruled out: punctuation, a backquoted or plain name,
  // whitespace or an unsupported character.
  bool ascii_token(std::size_t p, char b) {
    for (const TwoCharMark& mark : kTwoCharMarks) {
      if (b == mark.first && at(p + 1) == mark.second) return punct(p, p + 2, {mark.kind, 0});
    }
    const auto u = static_cast<unsigned char>(b);
    if (kOneCharMarks[u] != kNoMark) return punct(p, p + 1, {static_cast<PunctKind>(kOneCharMarks[u]), 0});
    if (b == '`') return backquoted(p);
    const auto c = static_cast<char32_t>(u);
    if (is_ident_start(c)) return identifier(p + 1);
    if (is_lex_whitespace(c)) return whitespace(p + 1);
    push(LexKind::Unsupported, p, p + 1).ch = c;
    return true;
  }

  bool punct(std::size_t p, std::size_t end, Punct value) {
    LexToken& t = push(LexKind::Punct, p, end);
    t.punct_kind = static_cast<std::uint8_t>(value.kind);
    t.ch = value.ch;
    return true;
  }

  void block_comment(std::size_t p) {
    std::size_t close = s_.find("*/", p + 2);
    bool unterminated = close == std::string_view::npos;
    LexToken& t = push(LexKind::Comment, p, unterminated ? n_ : close + 2);
    t.flags = LexToken::kBlock | (unterminated ? LexToken::kUnterminated : 0);
  }

  // The body runs to a line feed, or to a carriage return directly before
  // one; a lone carriage return stays in the body. The line end is not part
  // of the token: it begins the next (whitespace) token.
  void line_comment(std::size_t p) {
    std::size_t body = p + 2;
    std::size_t end = s_.find('\n', body);
    if (end == std::string_view::npos) {
      end = n_;
    } else if (end > body && s_[end - 1] == '\r') {
      --end;
    }
    push(LexKind::Comment, p, end);
  }

  // The end of the run of `is_in` characters from i.
  std::size_t digits_from(std::size_t i, bool (*is_in)(char) = is_digit) const {
    while (i < n_ && is_in(s_[i])) ++i;
    return i;
  }

  void number(std::size_t p) {
    const std::size_t int_end = digits_from(p);
    const bool has_point = at(int_end) == '.' && is_digit(at(int_end + 1));
    const std::size_t mantissa_end = has_point ? digits_from(int_end + 1) : int_end;

    // Exponent form: mantissa, "e" or "E", optional "-", at least one digit.
    if (at(mantissa_end) == 'e' || at(mantissa_end) == 'E') {
      std::size_t k = mantissa_end + 1;
      const bool negative = at(k) == '-';
      if (negative) ++k;
      const std::size_t exp_end = digits_from(k);
      if (exp_end > k) {
        literal(LexLiteralKind::RealExponent, p, exp_end);
        return;
      }
    }
    if (has_point) {
      literal(LexLiteralKind::RealRegular, p, mantissa_end);
      return;
    }
    if (s_[p] == '0') {
      if (at(p + 1) == 'x' && is_hex_digit(at(p + 2))) {
        literal(LexLiteralKind::HexInteger, p, digits_from(p + 2, is_hex_digit));
        return;
      }
      if (at(p + 1) == 'o' && is_octal_digit(at(p + 2))) {
        literal(LexLiteralKind::OctalInteger, p, digits_from(p + 2, is_octal_digit));
        return;
      }
      literal(LexLiteralKind::DecimalInteger, p, p + 1);  // a leading zero ends the literal
      return;
    }
    literal(LexLiteralKind::DecimalInteger, p, int_end);
  }

  LexToken& literal(LexLiteralKind kind, std::size_t p, std::size_t end) {
    LexToken& t = push(LexKind::Literal, p, end);
    t.literal = kind;
    return t;
  }

  // A quoted string: runs of characters other than the quote and backslash,
  // and escapes. Fails (producing nothing) only when a backslash is the last
  // character of the text.
  bool string(std::size_t p, char quote) {
    const std::size_t first_piece = pieces_.size();
    std::size_t k = p + 1;
    bool unterminated = false;
    while (true) {
      if (k >= n_) {
        unterminated = true;
        break;
      }
      const char c = s_[k];
      if (c == quote) break;
      if (c == '\\') {
        if (k + 1 >= n_) {
          pieces_.resize(first_piece);
          return false;
        }
        k = escape(k);
        continue;
      }
      std::size_t e = k + 1;
      while (e < n_ && s_[e] != quote && s_[e] != '\\') ++e;
      pieces_.push_back({{k, e}, 0, LexPieceKind::Run});
      k = e;
    }
    LexToken& t = literal(LexLiteralKind::String, p, unterminated ? n_ : k + 1);
    t.flags = (quote == '"' ? LexToken::kDoubleQuoted : 0) | (unterminated ? LexToken::kUnterminated : 0);
    set_pieces(t, first_piece);
    return true;
  }

  // An escape at the backslash k (a character follows it); returns its end.
  std::size_t escape(std::size_t k) {
    const char kind = s_[k + 1];
    if (kind == 'u' || kind == 'U') {
      for (std::size_t digits : {8u, 4u}) {
        std::size_t d = k + 2;
        while (d < k + 2 + digits && d < n_ && is_hex_digit(s_[d])) ++d;
        if (d == k + 2 + digits) {
          auto piece_kind = digits == 8 ? LexPieceKind::UnicodeEscape8 : LexPieceKind::UnicodeEscape4;
          pieces_.push_back({{k, d}, 0, piece_kind});
          return d;
        }
      }
    }
    char32_t c;
    std::size_t len = decode_utf8(s_, k + 1, c);
    if (len == 0) len = 1;  // unreachable on validated text; keeps the cursor moving
    pieces_.push_back({{k, k + 1 + len}, c, LexPieceKind::SimpleEscape});
    return k + 1 + len;
  }

  void set_pieces(LexToken& t, std::size_t first_piece) {
    t.first_piece = static_cast<std::uint32_t>(first_piece);
    t.piece_count = static_cast<std::uint32_t>(pieces_.size() - first_piece);
  }

  // A plain identifier whose first character ends at `end`.
  bool identifier(std::size_t end) { return character_run(LexKind::Ident, end, is_ident_part); }

  bool backquoted(std::size_t p) {
    const std::size_t first_piece = pieces_.size();
    std::size_t k = p + 1;
    bool unterminated = false;
    while (true) {
      if (k >= n_) {
        unterminated = true;
        break;
      }
      if (s_[k] == '`') {
        if (at(k + 1) != '`') {
          ++k;  // the closing backquote
          break;
        }
        pieces_.push_back({{k, k + 2}, 0, LexPieceKind::Backquote});
        k += 2;
        continue;
      }
      std::size_t close = s_.find('`', k);
      std::size_t e = close == std::string_view::npos ? n_ : close;
      pieces_.push_back({{k, e}, 0, LexPieceKind::Run});
      k = e;
    }
    LexToken& t = push(LexKind::Ident, p, k);
    t.flags = LexToken::kBackquoted | (unterminated ? LexToken::kUnterminated : 0);
    set_pieces(t, first_piece);
    return true;
  }

  // A whitespace run whose first character ends at `end`.
  bool whitespace(std::size_t end) { return character_run(LexKind::Whitespace, end, is_lex_whitespace); }

  // A token of `kind` from pos_ over the characters `in_run` accepts, the
  // first of which ends at `end`; false on bytes that are not UTF-8.
  bool character_run(LexKind kind, std::size_t end, bool (*in_run)(char32_t) noexcept) {
    const std::size_t p = pos_;
    while (end < n_) {
      auto b = static_cast<unsigned char>(s_[end]);
      if (b < 0x80) {
        if (!in_run(b)) break;
        ++end;
        continue;
      }
      char32_t c;
      std::size_t len = decode_utf8(s_, end, c);
      if (len == 0) return false;
      if (!in_run(c)) break;
      end += len;
    }
    push(kind, p, end);
    return true;
  }

  std::string_view s_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::vector<LexPiece>& pieces_;
  LexToken* slot_ = nullptr;
};

LexerStream::LexerStream(std::string_view text, std::vector<LexPiece>& pieces)
    : impl_(std::make_unique<Impl>(text, pieces)) {}

LexerStream::~LexerStream() = default;

LexStep LexerStream::next(LexToken& out) { return impl_->next(out); }

bool lexable(std::string_view text) noexcept { return text.size() <= kMaxTextBytes && is_utf8(text); }

std::optional<LexOutput> run_lexer(std::string_view text) {
  if (!lexable(text)) return std::nullopt;
  LexOutput out;
  out.source = text;
  out.tokens.reserve(text.size() / 4 + 4);
  LexerStream stream(text, out.pieces);
  LexToken token;
  while (true) {
    switch (stream.next(token)) {
      case LexStep::Token: out.tokens.push_back(token); break;
      case LexStep::End: return out;
      case LexStep::Failed: return std::nullopt;
    }
  }
}

}  // namespace zarn::ql
