#pragma once
// Concatenation in a fixed order. A braced list evaluates its elements left
// to right, where the operands of `+` and a call's arguments may be evaluated
// in any order: text built from several random draws goes through here, so
// that one seed gives one query with every compiler.

#include <initializer_list>
#include <string>

namespace querycheck {

inline std::string seq(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

}  // namespace querycheck
