#include "ql/lexer/keywords.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "ql/lexer/unicode_classes.h"

namespace zarn::ql {

namespace {

constexpr std::size_t kLongestKeyword = 16;  // "ALLSHORTESTPATHS"

// Open-addressing hash table over the table words (upper case): one probe
// for most lookups. The words are distinct, so this finds the same id as a
// scan in table order.
class KeywordTable {
 public:
  KeywordTable() {
    slots_.fill(kEmpty);
    for (std::size_t i = 0; i < kKeywordCount; ++i) {
      std::size_t slot = hash(keyword_text(static_cast<KeywordId>(i))) & kMask;
      while (slots_[slot] != kEmpty) slot = (slot + 1) & kMask;
      slots_[slot] = static_cast<std::uint16_t>(i);
    }
  }

  std::optional<KeywordId> find(std::string_view upper) const {
    for (std::size_t slot = hash(upper) & kMask; slots_[slot] != kEmpty; slot = (slot + 1) & kMask) {
      auto id = static_cast<KeywordId>(slots_[slot]);
      if (keyword_text(id) == upper) return id;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kSlots = 1024;  // a quarter full
  static constexpr std::size_t kMask = kSlots - 1;
  static constexpr std::uint16_t kEmpty = 0xFFFF;

  static std::size_t hash(std::string_view word) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  }

  std::array<std::uint16_t, kSlots> slots_;
};

std::optional<KeywordId> find_upper(std::string_view upper) {
  static const KeywordTable table;
  return table.find(upper);
}

}  // namespace

std::optional<KeywordId> keyword_id_of(std::string_view word) {
  bool ascii = std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    if (word.size() > kLongestKeyword || word.empty()) return std::nullopt;
    char buffer[kLongestKeyword];
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return find_upper({buffer, word.size()});
  }
  // Upper-casing never shortens a word by characters, and every table word is
  // ASCII, so a word of more characters than the longest keyword cannot match.
  std::size_t chars = 0;
  for (char c : word)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  if (chars > kLongestKeyword) return std::nullopt;
  std::string upper = full_upper_case(word);
  if (upper.size() > kLongestKeyword) return std::nullopt;
  return find_upper(upper);
}

}  // namespace zarn::ql
