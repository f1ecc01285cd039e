#include "core/backends/default/sql/operand_binding.h"

#include <fmt/format.h>

#include <cctype>

#include "core/backends/default/sql/expect.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::sql {

namespace operand_binding_detail {

// 0xFF never occurs in UTF-8, and every text a query contributes is UTF-8.
constexpr char kMark = '\xFF';
constexpr std::size_t kMaxRepeatableBytes = 64;

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Where the quoted part opening at text[open] ends (one past its closing
// quote, a doubled quote standing for one), or npos when it does not.
std::size_t quoted_end(std::string_view text, std::size_t open) {
  const char quote = text[open];
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    if (i + 1 < text.size() && text[i + 1] == quote) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string_view::npos;
}

// A name, a dotted column name, a number, a text or blob literal or a
// parameter, perhaps in parentheses: words, dots and quoted parts only.
bool is_simple_term(std::string_view text) {
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  if (text.empty()) return false;
  std::size_t i = text.find_first_of("?:$@-") == 0 ? 1 : 0;
  while (i < text.size()) {
    if (text[i] == '"' || text[i] == '\'') {
      i = quoted_end(text, i);
      if (i == std::string_view::npos) return false;
    } else if (is_word_char(text[i]) || text[i] == '.') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace operand_binding_detail

using namespace operand_binding_detail;

std::string operand_placeholder(std::size_t frame, std::size_t index) {
  return fmt::format("{0}{1}:{2}{0}", kMark, frame, index);
}

bool operand_is_repeatable(std::string_view sql) {
  return sql.size() <= kMaxRepeatableBytes && sql.find(kMark) == std::string_view::npos && is_simple_term(sql);
}

std::string bind_operands(std::string_view form, const std::vector<std::string>& operands, std::size_t frame,
                          std::string_view alias) {
  if (operands.empty()) return std::string(form);
  const std::string prefix = fmt::format("{}{}:", kMark, frame);
  // Calls on_text for the text between the frame's placeholders and
  // on_operand for each of them.
  const auto for_each_placeholder = [&](auto&& on_text, auto&& on_operand) {
    std::size_t at = 0;
    for (std::size_t open = form.find(prefix); open != std::string_view::npos; open = form.find(prefix, at)) {
      const std::size_t close = form.find(kMark, open + prefix.size());
      if (close == std::string_view::npos) fail_expectation("operand placeholder is not closed");
      std::size_t index = 0;
      for (std::size_t i = open + prefix.size(); i < close; ++i) {
        index = index * 10 + static_cast<std::size_t>(form[i] - '0');
      }
      if (index >= operands.size()) fail_expectation("operand placeholder out of range");
      on_text(form.substr(at, open - at));
      on_operand(index);
      at = close + 1;
    }
    on_text(form.substr(at));
  };
  std::vector<std::size_t> uses(operands.size(), 0);
  for_each_placeholder([](std::string_view) {}, [&](std::size_t index) { ++uses[index]; });
  const std::string table = quote_ident(alias);
  std::string out;
  out.reserve(form.size());
  for_each_placeholder([&](std::string_view text) { out.append(text); },
                       [&](std::size_t index) {
                         if (uses[index] == 1) {
                           out.append(operands[index]);
                         } else {
                           out.append(fmt::format("{}.v{}", table, index));
                         }
                       });
  std::string columns;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (uses[i] < 2) continue;
    if (!columns.empty()) columns.append(", ");
    columns.append(fmt::format("({}) AS v{}", operands[i], i));
  }
  if (columns.empty()) return out;
  return fmt::format("(SELECT {} FROM (SELECT {}) AS {})", out, columns, table);
}

}  // namespace zarn::sql
