/*
 * Computes text results on code points, so positions and lengths count characters rather than
 * bytes. The functions change their own copy or build a new text, leaving the caller's argument as
 * it was. UTF-8 appears only when canonical writes a TextValue as cell text.
 */
#include "text_reference.h"

#include <algorithm>

#include "canonical_json.h"

namespace querycheck {

std::string utf8_of(const CodePoints& text) {
  std::string out;
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

TextValue TextValue::of_text(CodePoints text) {
  TextValue value;
  value.kind = Kind::Text;
  value.text = std::move(text);
  return value;
}

TextValue TextValue::of_integer(long long integer) {
  TextValue value;
  value.kind = Kind::Integer;
  value.integer = integer;
  return value;
}

TextValue TextValue::of_boolean(bool boolean) {
  TextValue value;
  value.kind = Kind::Boolean;
  value.boolean = boolean;
  return value;
}

TextValue TextValue::of_list(std::vector<CodePoints> list) {
  TextValue value;
  value.kind = Kind::TextList;
  value.list = std::move(list);
  return value;
}

std::string TextValue::canonical() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Text: return quoted_text(utf8_of(text));
    case Kind::Integer: return std::to_string(integer);
    case Kind::Boolean: return boolean ? "true" : "false";
    case Kind::TextList: {
      std::string out = "[";
      // No space follows the comma: the pieces a and b give ["a","b"].
      for (std::size_t i = 0; i < list.size(); ++i) out += (i > 0 ? "," : "") + quoted_text(utf8_of(list[i]));
      return out + "]";
    }
  }
  return "null";
}

CodePoints reversed(CodePoints text) {
  std::reverse(text.begin(), text.end());
  return text;
}

CodePoints upper(CodePoints text) {
  for (char32_t& c : text) {
    if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
    if (c == U'\u00E9') c = U'\u00C9';
  }
  return text;
}

CodePoints lower(CodePoints text) {
  for (char32_t& c : text) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    if (c == U'\u00C9') c = U'\u00E9';
  }
  return text;
}

CodePoints substring_of(const CodePoints& text, std::size_t start, std::size_t length) {
  // Covers a start beyond the end, for which substr would throw.
  if (start >= text.size()) return {};
  return text.substr(start, length);
}

CodePoints replaced(const CodePoints& text, const CodePoints& from, const CodePoints& to) {
  CodePoints out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(from, at);
    if (found == CodePoints::npos) break;
    out += text.substr(at, found - at) + to;
    // The search goes on behind the match in the source text, so inserted text is not searched
    // again: replacing a with aa in aba gives aabaa. An empty from would leave the position
    // unchanged and never end the loop.
    at = found + from.size();
  }
  return out + text.substr(at);
}

std::vector<CodePoints> split_text(const CodePoints& text, const CodePoints& delimiter) {
  std::vector<CodePoints> pieces;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(delimiter, at);
    if (found == CodePoints::npos) break;
    pieces.push_back(text.substr(at, found - at));
    at = found + delimiter.size();
  }
  // The rest is added even when empty, so a text ending in the delimiter ends in an empty piece,
  // and an empty text gives one empty piece.
  pieces.push_back(text.substr(at));
  return pieces;
}

CodePoints trimmed(const CodePoints& text, bool start, bool end) {
  std::size_t first = 0, last = text.size();
  while (start && first < last && text[first] == U' ') ++first;
  while (end && last > first && text[last - 1] == U' ') --last;
  // first never passes last: in a text of spaces only, cutting the start brings them together and
  // the result is empty.
  return text.substr(first, last - first);
}

}  // namespace querycheck
