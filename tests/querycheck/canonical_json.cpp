/*
 * Rewrites JSON into one canonical spelling, so that answers with the same meaning can be compared
 * as plain strings. canonical_json makes a single pass with CanonicalReader, which decodes each
 * string and quotes it again through quoted_text, and spells numbers as the NumberMode asks.
 * Object members are sorted while arrays keep their order. sorted_list and stored_list_text work
 * afterwards on text that is already canonical, and rely on its having no spaces between tokens.
 */
#include "canonical_json.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace querycheck {
namespace {

// A recursive-descent reader that writes the canonical text as it goes; an
// object's members are rendered first, then sorted by key.
class CanonicalReader {
 public:
  CanonicalReader(std::string_view text, NumberMode mode) : text_(text), mode_(mode) {}

  // Picks the reader by the first character and appends to out. On false, out may already hold
  // part of the value, so the caller must discard it.
  bool value(std::string& out, int depth) {
    skip_space();
    // The outermost value has depth 0, so 201 nested arrays are read and a 202nd is refused. The
    // limit keeps hostile or broken nesting from exhausting the stack.
    if (pos_ >= text_.size() || depth > 200) return false;
    const char c = text_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      std::string raw;
      if (!string(raw)) return false;
      out += quoted_text(raw);
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) return number(out);
    for (const char* word : {"true", "false", "null"}) {
      const std::string_view w(word);
      // Only the prefix is compared: for "truex" this succeeds and leaves the x, which then fails
      // the caller's check for a comma, a bracket or the end.
      if (text_.substr(pos_, w.size()) == w) {
        pos_ += w.size();
        out += w;
        return true;
      }
    }
    return false;
  }

  // Must follow a successful value(): it is what rejects trailing content such as the 2 in "1 2".
  bool at_end() {
    skip_space();
    return pos_ == text_.size();
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\t' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool object(std::string& out, int depth) {
    ++pos_;
    std::vector<std::pair<std::string, std::string>> members;
    skip_space();
    // The empty object is settled before the loop, since the loop insists on a key; for the same
    // reason a comma before the closing brace is refused.
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      out += "{}";
      return true;
    }
    while (true) {
      skip_space();
      std::string key;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !string(key)) return false;
      skip_space();
      if (pos_ >= text_.size() || text_[pos_] != ':') return false;
      ++pos_;
      std::string member;
      if (!value(member, depth + 1)) return false;
      members.emplace_back(std::move(key), std::move(member));
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        break;
      }
      return false;
    }
    // Pairs sort by decoded key, then by canonical value, so duplicate keys are kept and still get
    // a fixed order: {"a":2,"a":1} becomes {"a":1,"a":2}.
    std::sort(members.begin(), members.end());
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i > 0) out += ',';
      out += quoted_text(members[i].first) + ":" + members[i].second;
    }
    out += '}';
    return true;
  }

  bool array(std::string& out, int depth) {
    ++pos_;
    out += '[';
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      out += ']';
      return true;
    }
    for (bool first = true;; first = false) {
      if (!first) out += ',';
      // After a comma another element is required, so "[1,]" fails here on the bracket.
      if (!value(out, depth + 1)) return false;
      skip_space();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        out += ']';
        return true;
      }
      return false;
    }
  }

  // Four hex digits after "\\u" at the cursor, or -1.
  long hex4() {
    if (pos_ + 4 > text_.size()) return -1;
    const std::string digits(text_.substr(pos_, 4));
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 16);
    // Conversion stopping before the fourth character means a non-hex digit, as in "12g4". The
    // cursor advances only on success.
    if (end != digits.c_str() + 4) return -1;
    pos_ += 4;
    return value;
  }

  // A "\\u" escape (the cursor after the u), a surrogate pair as one
  // character, decoded to UTF-8: a route writing the character itself and
  // one escaping it give the same text.
  bool unicode_escape(std::string& raw) {
    long code = hex4();
    if (code < 0) return false;
    if (code >= 0xD800 && code <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const std::size_t at = pos_;
      pos_ += 2;
      const long low = hex4();
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits: for D83D and DE00 this is 0x10000 + 0xF400 + 0x200 =
        // 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else {
        // The second escape was no low half, so the cursor returns to its backslash and string()
        // reads it on its own, failing there if it is malformed.
        pos_ = at;
      }
    }
    append_utf8(raw, static_cast<char32_t>(code));
    return true;
  }

  // Decodes the escapes of a JSON string.
  bool string(std::string& raw) {
    // Steps over the opening quote, so the cursor must stand on it when this is called.
    ++pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        raw += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case 'n': raw += '\n'; break;
        case 't': raw += '\t'; break;
        case 'r': raw += '\r'; break;
        case 'b': raw += '\b'; break;
        case 'f': raw += '\f'; break;
        case 'u':
          if (!unicode_escape(raw)) return false;
          break;
        // Covers the escaped quote, backslash and slash, which stand for themselves.
        default: raw += e;
      }
    }
    return false;
  }

  bool number(std::string& out) {
    const std::size_t start = pos_;
    bool is_float = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '.' || c == 'e' || c == 'E') is_float = true;
      if (!(c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9'))) break;
      ++pos_;
    }
    const std::string literal(text_.substr(start, pos_ - start));
    // Floats mode sends integers this way too. In Typed mode an integer keeps its digits as
    // written, so 1 and 1.0 stay different; in Numeric mode both become 1.
    if (is_float || mode_ == NumberMode::Floats) {
      out += canonical_float(std::strtod(literal.c_str(), nullptr), mode_);
    } else if (mode_ == NumberMode::Numeric) {
      out += canonical_integer(std::strtoll(literal.c_str(), nullptr, 10), mode_);
    } else {
      out += literal;
    }
    return true;
  }

  // A view, not a copy: the caller's text must outlive the reader.
  std::string_view text_;
  NumberMode mode_;
  std::size_t pos_ = 0;
};

}  // namespace

// The lead byte marks the length and each following byte carries six bits: U+00E9 becomes C3 A9.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Only the backslash is added here; the character itself follows at the end of the loop body.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    // Other control characters (U+0000 among them) as escapes, so that a
    // report shows them.
    if (static_cast<unsigned char>(c) < 0x20) {
      // Six characters and the terminating zero fit in eight bytes.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += escape;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string canonical_float(double value, NumberMode mode) {
  // These words stand without quotes, so they cannot equal a string with the same letters. An
  // infinity can arise from a literal too large for a double, such as 1e999.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) value = 0;  // -0.0 is 0.0
  char buffer[40];
  // Twelve significant digits hide rounding in the last bits: 0.30000000000000004 and 0.3 both
  // give 0.3.
  std::snprintf(buffer, sizeof buffer, "%.12g", value);
  std::string text(buffer);
  if (text == "-0") text = "0";
  // A whole float prints without a point, so Typed mode adds one to tell 3.0 from the integer 3. A
  // text with an exponent, like 1e+20, is already distinct.
  if (mode == NumberMode::Typed && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string canonical_integer(long long value, NumberMode mode) {
  // Past 2^53 a double no longer holds every integer, and 12 digits would
  // make integers near the 64-bit bounds equal: those keep their digits.
  constexpr long long kExactInDouble = 1LL << 53;
  if (mode == NumberMode::Numeric && value >= -kExactInDouble && value <= kExactInDouble) {
    return canonical_float(static_cast<double>(value), mode);
  }
  return std::to_string(value);
}

// Sorts the top-level elements as text, so the order is not numeric but is the same for equal
// multisets: [1,[2,3],"a,b"] becomes ["a,b",1,[2,3]]. Nested lists keep their own order, and
// anything but a list returns unchanged.
std::string sorted_list(const std::string& canonical) {
  if (canonical.size() < 2 || canonical.front() != '[') return canonical;
  std::vector<std::string> elements;
  std::size_t start = 1;
  int depth = 0;
  bool in_text = false;
  for (std::size_t i = 1; i + 1 < canonical.size(); ++i) {
    const char c = canonical[i];
    if (in_text) {
      // Skips the escaped character, so that an escaped quote does not end the string and expose
      // its commas as separators.
      if (c == '\\') ++i;
      else if (c == '"') in_text = false;
    } else if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      elements.push_back(canonical.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last element has no comma after it. For [3,1] start is 3 and the length 5 - 1 - 3 = 1,
  // which yields 1.
  if (canonical.size() > 2) elements.push_back(canonical.substr(start, canonical.size() - 1 - start));
  std::sort(elements.begin(), elements.end());
  std::string text = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) text += (i > 0 ? "," : "") + elements[i];
  return text + "]";
}

// Takes two renderings of one cell. If it is a flat list of numbers with at least one float, all
// its elements are respelled as floats; otherwise the numeric rendering stands. In
// [9007199254740993,0.5] the integer thus becomes 9.00719925474e+15 instead of keeping its digits.
std::string stored_list_text(const std::string& cell_typed, const std::string& cell_numeric) {
  if (cell_typed.size() < 2 || cell_typed.front() != '[' || cell_typed.back() != ']') return cell_numeric;
  bool any_float = false;
  std::size_t start = 1;
  while (start < cell_typed.size()) {
    std::size_t end = cell_typed.find(',', start);
    // Without a further comma the element ends at the closing bracket, and the next start lies
    // past the text, which ends the loop.
    if (end == std::string::npos) end = cell_typed.size() - 1;
    const std::string element = cell_typed.substr(start, end - start);
    char* rest = nullptr;
    std::strtod(element.c_str(), &rest);
    // An empty list, or an element that is not wholly a number, such as a string, null or nested
    // list, falls back to the numeric rendering.
    if (element.empty() || rest == element.c_str() || *rest != '\0') return cell_numeric;
    // Only the typed text can show this, because Numeric mode writes 2.0 as 2.
    any_float = any_float || element.find_first_of(".eE") != std::string::npos;
    start = end + 1;
  }
  return any_float ? canonical_json(cell_typed, NumberMode::Floats) : cell_numeric;
}

std::string canonical_json(std::string_view json, NumberMode mode) {
  CanonicalReader reader(json, mode);
  std::string out;
  if (reader.value(out, 0) && reader.at_end()) return out;
  // Partial output is dropped and the whole input quoted behind a marker. Unreadable texts thus
  // agree only when identical, and never with a canonical value, since none starts with an angle
  // bracket.
  return "<not JSON>" + quoted_text(json);
}

}  // namespace querycheck
