#pragma once
// A forward scanner over JSON array text for the bodies that read arrays of
// numbers in place (canonical numeric lists, cosine over JSON text) instead
// of building a JSON value.

#include <cstddef>
#include <optional>
#include <string_view>

namespace zarn::types::sql_functions {

class JsonScanner {
 public:
  explicit JsonScanner(std::string_view text) : text_(text) {}

  // JSON white space: tab, line feed, form feed, carriage return, space.
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool at_end() const { return pos_ == text_.size(); }

  // One JSON number token: "-"?, "0" or a non-zero digit and digits, then
  // optionally "." digits+, then optionally e|E, a sign, digits+. Nothing
  // (and no input consumed) when the text does not start with one; is_float
  // tells whether the token has a fraction or an exponent.
  std::optional<std::string_view> number_token(bool& is_float) {
    const std::size_t start = pos_;
    is_float = false;
    eat('-');
    if (!eat('0') && digits() == 0) return rewind(start);
    if (eat('.')) {
      is_float = true;
      if (digits() == 0) return rewind(start);
    }
    if (eat('e') || eat('E')) {
      is_float = true;
      if (!eat('+')) eat('-');
      if (digits() == 0) return rewind(start);
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  static bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
  std::size_t digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ - start;
  }
  std::optional<std::string_view> rewind(std::size_t start) {
    pos_ = start;
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace zarn::types::sql_functions
