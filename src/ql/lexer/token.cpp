/*
 * Implements the storage behind parser tokens and the name tables for keywords and punctuation. A
 * TokenText keeps short text inside the object and longer text in a heap block it owns. A Token
 * holds one payload, selected by kind_: the factories construct it in place, copy_payload and
 * move_payload construct it from another token, and destroy ends it. This is done by hand with
 * placement new, so kind_ and the live payload must change together.
 */
#include "ql/lexer/token.h"

#include <array>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {

// ---- TokenText ----------------------------------------------------------------

TokenText::TokenText(std::string_view text) : raw_{} {
  // Inline form: the characters sit at the front of raw_ and the length in raw_[15], so "abc" puts
  // 3 in that byte. No terminator is stored.
  if (text.size() <= kInlineCapacity) {
    if (!text.empty()) std::memcpy(raw_, text.data(), text.size());
    raw_[15] = static_cast<unsigned char>(text.size());
    return;
  }
  char* data = new char[text.size()];
  std::memcpy(data, text.data(), text.size());
  // Heap form: the pointer comes first, then at byte 8 a word with the length in its low 56 bits
  // and the tag in its top byte. On a little-endian machine that top byte is raw_[15], which holds
  // the length in the inline form.
  std::uint64_t size_and_tag = static_cast<std::uint64_t>(text.size()) | (std::uint64_t{kHeapTag} << 56);
  std::memcpy(raw_, &data, sizeof data);
  std::memcpy(raw_ + 8, &size_and_tag, sizeof size_and_tag);
}

TokenText::TokenText(TokenText&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  // All zero bytes are the inline form of the empty text, so the source lets go of the block and
  // only the new object will delete it.
  std::memset(other.raw_, 0, sizeof other.raw_);
}

TokenText& TokenText::operator=(const TokenText& other) {
  // The copy is complete before the old text is released, so a failed allocation leaves this
  // object as it was.
  if (this != &other) *this = TokenText(other.view());
  return *this;
}

TokenText& TokenText::operator=(TokenText&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memset(other.raw_, 0, sizeof other.raw_);
  }
  return *this;
}

std::string_view TokenText::view() const noexcept {
  // An inline view points into this object, so it lasts only until the object is changed, moved
  // from or destroyed.
  if (!on_heap()) return {reinterpret_cast<const char*>(raw_), raw_[15]};
  const char* data;
  std::uint64_t size_and_tag;
  std::memcpy(&data, raw_, sizeof data);
  std::memcpy(&size_and_tag, raw_ + 8, sizeof size_and_tag);
  return {data, static_cast<std::size_t>(size_and_tag & ((std::uint64_t{1} << 56) - 1))};
}

void TokenText::release() noexcept {
  if (!on_heap()) return;
  char* data;
  std::memcpy(&data, raw_, sizeof data);
  delete[] data;
  // Back to the empty inline form, so a second release finds nothing to delete.
  std::memset(raw_, 0, sizeof raw_);
}

// ---- keywords and punctuation ---------------------------------------------------

namespace {

// keyword_text indexes this by KeywordId, so the order of ZARN_QL_KEYWORDS must match the
// enumerators.
constexpr std::array<std::string_view, kKeywordCount> kKeywordWords = {
#define ZARN_QL_KEYWORD_WORD(name, word) word,
    ZARN_QL_KEYWORDS(ZARN_QL_KEYWORD_WORD)
#undef ZARN_QL_KEYWORD_WORD
};

struct PunctInfo {
  std::string_view name;
  std::string_view text;
};

// Indexed by PunctKind in punct_name and punct_text; an entry out of step with the enumerators
// would mislabel its kind.
constexpr std::array<PunctInfo, kPunctKindCount> kPuncts = {{
    {"LessThanGreaterThan", "<>"},
    {"LessThanEqual", "<="},
    {"LessThan", "<"},
    {"GreaterThanEqual", ">="},
    {"GreaterThan", ">"},
    {"EqualTilde", "=~"},
    {"Tilde", "~"},
    {"Equal", "="},
    {"PlusEqual", "+="},
    {"Plus", "+"},
    {"Minus", "-"},
    {"Asterisk", "*"},
    {"Slash", "/"},
    {"Caret", "^"},
    {"Percent", "%"},
    {"Exclamation", "!"},
    {"Ampersand", "&"},
    {"Question", "?"},
    {"Bar", "|"},
    {"BarBar", "||"},
    {"BarColon", "|:"},
    {"Dot", "."},
    {"Comma", ","},
    {"Colon", ":"},
    {"ColonColon", "::"},
    {"SemiColon", ";"},
    {"Dollar", "$"},
    {"LParen", "("},
    {"RParen", ")"},
    {"LBracket", "["},
    {"RBracket", "]"},
    {"LCurly", "{"},
    {"RCurly", "}"},
    {"ArrowHeadLeft", ""},
    {"ArrowHeadRight", ""},
    {"ArrowLine", ""},
}};

// A character inside single quotes, escaped the way a debug rendering does.
std::string debug_char(char32_t c) {
  switch (c) {
    case U'\'': return "\\'";
    case U'\\': return "\\\\";
    case U'\n': return "\\n";
    case U'\r': return "\\r";
    case U'\t': return "\\t";
    case U'\0': return "\\0";
    default: break;
  }
  // Other control characters (and the soft hyphen, which renders invisibly)
  // are written as \u{..}.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD)
    return fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  std::string out;
  append_utf8(out, c);
  return out;
}

}  // namespace

std::string_view keyword_text(KeywordId id) noexcept {
  auto i = static_cast<std::size_t>(id);
  return i < kKeywordCount ? kKeywordWords[i] : std::string_view{};
}

std::string punct_name(Punct punct) {
  auto i = static_cast<std::size_t>(punct.kind);
  if (i >= kPunctKindCount) return "Unknown";
  std::string name(kPuncts[i].name);
  if (punct_keeps_char(punct.kind)) name += "('" + debug_char(punct.ch) + "')";
  return name;
}

std::string_view punct_text(PunctKind kind) noexcept {
  auto i = static_cast<std::size_t>(kind);
  return i < kPunctKindCount ? kPuncts[i].text : std::string_view{};
}

// ---- Token ----------------------------------------------------------------------

Token Token::identifier(std::string_view name, bool quoted, bool space_before, bool space_after) {
  Token t(TokenKind::Identifier, space_before, space_after);
  t.quoted_ = quoted;
  // Starts the lifetime of the payload member that goes with the kind; destroy() picks the
  // destructor by that same kind.
  new (&t.payload_.text) TokenText(name);
  return t;
}

Token Token::keyword(KeywordId id, std::string_view source_text, bool space_before, bool space_after) {
  Token t(TokenKind::Keyword, space_before, space_after);
  t.keyword_ = id;
  new (&t.payload_.text) TokenText(source_text);
  return t;
}

Token Token::punctuation(Punct punct, bool space_before, bool space_after, GroupRole role, std::uint32_t group_id) {
  Token t(TokenKind::Punctuation, space_before, space_after);
  new (&t.payload_.punctuation) PunctuationData{punct, role, group_id};
  return t;
}

Token Token::literal(LiteralValue value, bool space_before, bool space_after) {
  Token t(TokenKind::Literal, space_before, space_after);
  new (&t.payload_.literal) LiteralValue(std::move(value));
  return t;
}

void Token::set_group(GroupRole role, std::uint32_t group_id) noexcept {
  // The token must already be punctuation: kind_ is not checked before its payload is written.
  payload_.punctuation.group_role = role;
  payload_.punctuation.group_id = group_id;
}

void Token::destroy() noexcept {
  switch (kind_) {
    case TokenKind::Identifier:
    case TokenKind::Keyword: payload_.text.~TokenText(); break;
    case TokenKind::Literal: payload_.literal.~LiteralValue(); break;
    case TokenKind::Punctuation:
    case TokenKind::None: break;
  }
  // With None, a repeated call destroys nothing.
  kind_ = TokenKind::None;
}

void Token::copy_payload(const Token& other) {
  // Precondition: this token has no live payload, since nothing is destroyed here. The switch
  // reads the source's kind, and the caller sets kind_ afterwards.
  switch (other.kind_) {
    case TokenKind::Identifier:
    case TokenKind::Keyword: new (&payload_.text) TokenText(other.payload_.text); break;
    case TokenKind::Punctuation: new (&payload_.punctuation) PunctuationData(other.payload_.punctuation); break;
    case TokenKind::Literal: new (&payload_.literal) LiteralValue(other.payload_.literal); break;
    case TokenKind::None: break;
  }
}

void Token::move_payload(Token&& other) noexcept {
  switch (other.kind_) {
    case TokenKind::Identifier:
    case TokenKind::Keyword: new (&payload_.text) TokenText(std::move(other.payload_.text)); break;
    case TokenKind::Punctuation: new (&payload_.punctuation) PunctuationData(other.payload_.punctuation); break;
    case TokenKind::Literal: new (&payload_.literal) LiteralValue(std::move(other.payload_.literal)); break;
    case TokenKind::None: break;
  }
}

Token::Token(const Token& other)
    : kind_(TokenKind::None),
      quoted_(other.quoted_),
      space_before_(other.space_before_),
      space_after_(other.space_after_),
      keyword_(other.keyword_) {
  // kind_ stays None until the payload exists, so it does not name a member that was never
  // constructed.
  copy_payload(other);
  kind_ = other.kind_;
}

Token::Token(Token&& other) noexcept
    : kind_(TokenKind::None),
      quoted_(other.quoted_),
      space_before_(other.space_before_),
      space_after_(other.space_after_),
      keyword_(other.keyword_) {
  // The source keeps its kind and a live, moved-from payload, which still has to be destroyed.
  move_payload(std::move(other));
  kind_ = other.kind_;
}

Token& Token::operator=(const Token& other) {
  if (this != &other) {
    // Copying can throw, so it happens before this token is touched; the move that follows cannot.
    Token copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Token& Token::operator=(Token&& other) noexcept {
  // Without this test, destroy() would end the payload that is about to be moved.
  if (this != &other) {
    destroy();
    quoted_ = other.quoted_;
    space_before_ = other.space_before_;
    space_after_ = other.space_after_;
    keyword_ = other.keyword_;
    move_payload(std::move(other));
    kind_ = other.kind_;
  }
  return *this;
}

bool operator==(const Token& a, const Token& b) noexcept {
  if (a.kind_ != b.kind_ || a.space_before_ != b.space_before_ || a.space_after_ != b.space_after_) return false;
  // The kinds are equal here, so one switch serves both sides. Quoting counts only for
  // identifiers, and one keyword spelled in two letter cases compares unequal because the source
  // text is compared too.
  switch (a.kind_) {
    case TokenKind::Identifier: return a.quoted_ == b.quoted_ && a.text() == b.text();
    case TokenKind::Keyword: return a.keyword_ == b.keyword_ && a.source_text() == b.source_text();
    case TokenKind::Punctuation:
      return a.punct() == b.punct() && a.group_role() == b.group_role() && a.group_id() == b.group_id();
    case TokenKind::Literal: return a.literal() == b.literal();
    case TokenKind::None: return true;
  }
  return false;
}

}  // namespace zarn::ql
