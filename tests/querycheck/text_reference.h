#pragma once
// Text values as Cypher defines them, computed by the checker over code
// points: the answers a text function must give for any text, U+0000 and
// characters outside the Basic Multilingual Plane included.

#include <string>
#include <vector>

namespace querycheck {

using CodePoints = std::u32string;

std::string utf8_of(const CodePoints& text);

// One value of a text expression.
struct TextValue {
  enum class Kind { Null, Text, Integer, Boolean, TextList };
  Kind kind = Kind::Null;
  CodePoints text;
  long long integer = 0;
  bool boolean = false;
  std::vector<CodePoints> list;

  static TextValue of_text(CodePoints text);
  static TextValue of_integer(long long value);
  static TextValue of_boolean(bool value);
  static TextValue of_list(std::vector<CodePoints> list);
  // The canonical text of the cell that holds the value (engine_session.h).
  std::string canonical() const;
};

CodePoints reversed(CodePoints text);
// Upper and lower case of the checker's alphabet: ASCII letters and é/É.
CodePoints upper(CodePoints text);
CodePoints lower(CodePoints text);
// substring(text, start, length) with start, length >= 0; a length past the
// end stops at the end.
CodePoints substring_of(const CodePoints& text, std::size_t start, std::size_t length = CodePoints::npos);
// Every occurrence of a non-empty `from`, left to right, without overlaps.
CodePoints replaced(const CodePoints& text, const CodePoints& from, const CodePoints& to);
// The pieces between occurrences of a non-empty delimiter, empty ones kept.
std::vector<CodePoints> split_text(const CodePoints& text, const CodePoints& delimiter);
// Spaces cut at either end, the start or the end.
CodePoints trimmed(const CodePoints& text, bool start, bool end);

}  // namespace querycheck
