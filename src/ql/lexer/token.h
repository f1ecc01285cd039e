#pragma once
// Parser tokens: the vocabulary every stage after the lexer speaks. The token
// pass (token_pass.h) builds them; parsers copy them freely, so a Token is a
// compact 32-byte value that owns its text.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ql/lexer/keyword_list.h"

namespace zarn::ql {

static_assert(std::endian::native == std::endian::little, "TokenText packs its heap tag little-endian");

// Owned UTF-8 text in 16 bytes: up to 15 bytes inline, longer texts on the
// heap. Keeps Token at 32 bytes where std::string alone would fill it.
class TokenText {
 public:
  TokenText() noexcept : raw_{} {}
  explicit TokenText(std::string_view text);
  TokenText(const TokenText& other) : TokenText(other.view()) {}
  TokenText(TokenText&& other) noexcept;
  TokenText& operator=(const TokenText& other);
  TokenText& operator=(TokenText&& other) noexcept;
  ~TokenText() { release(); }

  std::string_view view() const noexcept;
  std::string str() const { return std::string(view()); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const TokenText& a, const TokenText& b) noexcept { return a.view() == b.view(); }

 private:
  static constexpr std::size_t kInlineCapacity = 15;
  static constexpr unsigned char kHeapTag = 0x80;  // in the last byte; inline texts keep their length there
  bool on_heap() const noexcept { return raw_[15] == kHeapTag; }
  void release() noexcept;

  alignas(8) unsigned char raw_[16];
};
static_assert(sizeof(TokenText) == 16);

// ---- keywords ---------------------------------------------------------------

// Index of a word in the keyword table (keyword_list.h): KeywordId::Match is 128.
enum class KeywordId : std::uint16_t {
#define ZARN_QL_KEYWORD_ENUMERATOR(name, word) name,
  ZARN_QL_KEYWORDS(ZARN_QL_KEYWORD_ENUMERATOR)
#undef ZARN_QL_KEYWORD_ENUMERATOR
};
inline constexpr std::size_t kKeywordCount = 261;
static_assert(static_cast<std::size_t>(KeywordId::Zoned) + 1 == kKeywordCount);
static_assert(static_cast<int>(KeywordId::Match) == 128 && static_cast<int>(KeywordId::Is) == 114);

// The table word, upper case ("MATCH" for 128). Ids past the table give "".
std::string_view keyword_text(KeywordId id) noexcept;

// ---- punctuation ------------------------------------------------------------

// Punctuation kinds, numbered as the expected-item ids 0 to 35 that name them.
enum class PunctKind : std::uint32_t {
  LessThanGreaterThan = 0,  // <>
  LessThanEqual = 1,        // <=
  LessThan = 2,             // <
  GreaterThanEqual = 3,     // >=
  GreaterThan = 4,          // >
  EqualTilde = 5,           // =~
  Tilde = 6,                // ~
  Equal = 7,                // =
  PlusEqual = 8,            // +=
  Plus = 9,                 // +
  Minus = 10,               // -
  Asterisk = 11,            // *
  Slash = 12,               // /
  Caret = 13,               // ^
  Percent = 14,             // %
  Exclamation = 15,         // !
  Ampersand = 16,           // &
  Question = 17,            // ?
  Bar = 18,                 // |
  BarBar = 19,              // ||
  BarColon = 20,            // |:
  Dot = 21,                 // .
  Comma = 22,               // ,
  Colon = 23,               // :
  ColonColon = 24,          // ::
  SemiColon = 25,           // ;
  Dollar = 26,              // $
  LParen = 27,              // (
  RParen = 28,              // )
  LBracket = 29,            // [
  RBracket = 30,            // ]
  LCurly = 31,              // {
  RCurly = 32,              // }
  ArrowHeadLeft = 33,       // a non-ASCII left arrow head, kept in Punct::ch
  ArrowHeadRight = 34,      // a non-ASCII right arrow head, kept in Punct::ch
  ArrowLine = 35,           // a non-ASCII dash, kept in Punct::ch
};
inline constexpr std::size_t kPunctKindCount = 36;

constexpr bool punct_keeps_char(PunctKind kind) noexcept {
  return kind == PunctKind::ArrowHeadLeft || kind == PunctKind::ArrowHeadRight || kind == PunctKind::ArrowLine;
}

// One punctuation mark: its kind and, for the three look-alike kinds, the
// character written (0 for every other kind).
struct Punct {
  PunctKind kind = PunctKind::LessThanGreaterThan;
  char32_t ch = 0;

  friend constexpr bool operator==(Punct a, Punct b) noexcept {
    return a.kind == b.kind && (!punct_keeps_char(a.kind) || a.ch == b.ch);
  }
};
static_assert(sizeof(Punct) == 8);

// Display name: "Comma"; the look-alike kinds add the character, as in
// "ArrowHeadLeft('⟨')" (quote, backslash and control characters escaped).
std::string punct_name(Punct punct);

// The ASCII text a kind stands for ("<>" for LessThanGreaterThan); "" for the
// three look-alike kinds, whose text is their character.
std::string_view punct_text(PunctKind kind) noexcept;

// Group delimiters: an opener pairs only with its own closer.
constexpr bool punct_opens_group(PunctKind k) noexcept {
  return k == PunctKind::LParen || k == PunctKind::LBracket || k == PunctKind::LCurly;
}
constexpr bool punct_closes_group(PunctKind k) noexcept {
  return k == PunctKind::RParen || k == PunctKind::RBracket || k == PunctKind::RCurly;
}

// ---- literals ---------------------------------------------------------------

enum class IntegerRadix : std::uint8_t { Hexadecimal = 0, Decimal = 1, Octal = 2 };

struct NullLiteral {
  friend constexpr bool operator==(NullLiteral, NullLiteral) noexcept { return true; }
};

// An integer as written: the full unsigned 64-bit range, and its radix.
struct IntegerLiteral {
  std::uint64_t value = 0;
  IntegerRadix radix = IntegerRadix::Decimal;
  friend constexpr bool operator==(const IntegerLiteral&, const IntegerLiteral&) noexcept = default;
};

// The value of a literal token; alternatives in LiteralKind order. The token
// pass makes only String (decoded text), Integer and Float.
using LiteralValue = std::variant<bool, NullLiteral, TokenText, IntegerLiteral, double>;
enum class LiteralKind : std::uint8_t { Boolean = 0, Null = 1, String = 2, Integer = 3, Float = 4 };
inline LiteralKind literal_kind(const LiteralValue& v) noexcept { return static_cast<LiteralKind>(v.index()); }
static_assert(sizeof(LiteralValue) == 24);

// ---- tokens -----------------------------------------------------------------

enum class TokenKind : std::uint8_t { Identifier = 0, Keyword = 1, Punctuation = 2, Literal = 3, None = 255 };

// Group fields of a punctuation token. Matched pairs share a positive id; ids
// count pairs in the order they close, over the whole text. 0 is no group.
enum class GroupRole : std::uint32_t { Open = 0, Close = 1, Ungrouped = 2 };

// One parser token. Kind-specific accessors may be called only for their kind.
// A default-constructed Token has kind None: "no token" where one is optional
// (the end of the input, for instance).
//
// space_before: no lexer token before it, or whitespace directly before it.
// space_after: no lexer token after it, or whitespace directly after it.
// A comment next to a token is not whitespace.
class Token {
 public:
  Token() noexcept {}
  static Token identifier(std::string_view name, bool quoted, bool space_before, bool space_after);
  static Token keyword(KeywordId id, std::string_view source_text, bool space_before, bool space_after);
  static Token punctuation(Punct punct, bool space_before, bool space_after, GroupRole role = GroupRole::Ungrouped,
                           std::uint32_t group_id = 0);
  static Token literal(LiteralValue value, bool space_before, bool space_after);

  Token(const Token& other);  // deep copy
  Token(Token&& other) noexcept;
  Token& operator=(const Token& other);
  Token& operator=(Token&& other) noexcept;
  ~Token() { destroy(); }

  TokenKind kind() const noexcept { return kind_; }
  bool is_none() const noexcept { return kind_ == TokenKind::None; }
  bool space_before() const noexcept { return space_before_ != 0; }
  bool space_after() const noexcept { return space_after_ != 0; }

  // Identifier: the name (backquoted names with doubled backquotes reduced),
  // and whether it was written between backquotes.
  bool quoted() const noexcept { return quoted_ != 0; }
  std::string_view text() const noexcept { return payload_.text.view(); }

  // Keyword: its id and the word exactly as written ("mAtCh").
  KeywordId keyword() const noexcept { return keyword_; }
  std::string_view source_text() const noexcept { return payload_.text.view(); }

  // Punctuation.
  Punct punct() const noexcept { return payload_.punctuation.punct; }
  PunctKind punct_kind() const noexcept { return payload_.punctuation.punct.kind; }
  GroupRole group_role() const noexcept { return payload_.punctuation.group_role; }
  std::uint32_t group_id() const noexcept { return payload_.punctuation.group_id; }
  void set_group(GroupRole role, std::uint32_t group_id) noexcept;

  // Literal.
  const LiteralValue& literal() const noexcept { return payload_.literal; }

  bool is_keyword(KeywordId id) const noexcept { return kind_ == TokenKind::Keyword && keyword_ == id; }
  bool is_punct(PunctKind k) const noexcept { return kind_ == TokenKind::Punctuation && punct_kind() == k; }

  // Every field equal (kind, flags, payload).
  friend bool operator==(const Token& a, const Token& b) noexcept;

 private:
  struct PunctuationData {
    Punct punct;
    GroupRole group_role;
    std::uint32_t group_id;
  };
  union Payload {
    Payload() noexcept {}
    ~Payload() {}
    TokenText text;  // Identifier name or Keyword source text
    PunctuationData punctuation;
    LiteralValue literal;
  };

  Token(TokenKind kind, bool space_before, bool space_after) noexcept
      : kind_(kind), space_before_(space_before), space_after_(space_after) {}
  void destroy() noexcept;
  void copy_payload(const Token& other);
  void move_payload(Token&& other) noexcept;

  TokenKind kind_ = TokenKind::None;
  std::uint8_t quoted_ = 0;
  std::uint8_t space_before_ = 0;
  std::uint8_t space_after_ = 0;
  KeywordId keyword_{};
  Payload payload_;
};
static_assert(sizeof(Token) == 32, "parser tokens are 32 bytes");

}  // namespace zarn::ql
