#include "answer_compare.h"

#include <algorithm>
#include <regex>

namespace querycheck {
namespace {

std::vector<std::string> row_texts(const Answer& answer, NumberMode mode, const std::vector<bool>& unordered_lists) {
  std::vector<std::string> rows;
  for (const Row& row : answer.rows) {
    std::string text;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const bool unordered = c < unordered_lists.size() && unordered_lists[c];
      text += (unordered ? sorted_list(row[c].text(mode)) : row[c].text(mode)) + "\x1f";
    }
    rows.push_back(std::move(text));
  }
  return rows;
}

// Rows of a group a page may cut (see Comparison) stand as their order key,
// marked so that they never equal a whole row.
void loosen_cut_groups(std::vector<std::string>& rows, const std::vector<std::string>& keys, const Comparison& how) {
  if (!how.ordered || keys.empty()) return;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if ((how.skipped && keys[i] == keys.front()) || (how.limited && keys[i] == keys.back())) rows[i] = "\x1e" + keys[i];
  }
}

}  // namespace

std::string error_kind(const std::string& message) {
  static const std::regex category(R"(^([A-Za-z]+Error|Invalid query|Internal error|I/O error):)");
  std::smatch match;
  const std::string line = first_line(message);
  if (std::regex_search(line, match, category)) return match[1];
  return line;
}

bool is_refusal(const Answer& answer) {
  if (answer.ok) return false;
  const std::string kind = error_kind(answer.error);
  // A parse report starts "Error: " and shows the text under a frame.
  return kind == "Invalid query" || (answer.error.rfind("Error: ", 0) == 0 && answer.error.find('\n') != std::string::npos);
}

bool is_internal_fault(const Answer& answer) {
  if (answer.ok) return false;
  static const std::regex fault(
      R"(Internal error|SQLite|SQL logic error|no such (column|table|function)|syntax error|ambiguous column|too many terms|unexpected tag|misuse|constraint failed|database error|out of memory)");
  return std::regex_search(answer.error, fault);
}

std::string refusal_class(const std::string& message) {
  std::string line = first_line(message);
  // Names quoted or in parentheses and structural renderings say which
  // query, not why: cut them.
  const std::size_t cut = line.find_first_of("'\"([{`");
  if (cut != std::string::npos) line = line.substr(0, cut);
  if (line.size() > 90) line = line.substr(0, 90);
  while (!line.empty() && (line.back() == ' ' || line.back() == ':')) line.pop_back();
  return line;
}

std::string disagreement(const Answer& a, const Answer& b, const Comparison& how) {
  if (a.ok != b.ok) return a.ok ? "rows against an error" : "an error against rows";
  if (!a.ok) {
    const std::string ka = error_kind(a.error), kb = error_kind(b.error);
    return ka == kb ? "" : "different errors";
  }
  if (how.compare_columns && a.columns != b.columns) return "different columns";
  if (a.rows.size() != b.rows.size()) {
    return "different row counts (" + std::to_string(a.rows.size()) + " and " + std::to_string(b.rows.size()) + ")";
  }
  std::vector<std::string> ra = row_texts(a, how.mode, how.unordered_lists), rb = row_texts(b, how.mode, how.unordered_lists);
  // Rows equal as numbers tie under the ORDER BY.
  const std::vector<std::string> keys_a = row_texts(a, NumberMode::Numeric, how.unordered_lists);
  const std::vector<std::string> keys_b = row_texts(b, NumberMode::Numeric, how.unordered_lists);
  loosen_cut_groups(ra, keys_a, how);
  loosen_cut_groups(rb, keys_b, how);
  std::sort(ra.begin(), ra.end());
  std::sort(rb.begin(), rb.end());
  if (ra != rb) return "different rows";
  // Tied rows may come in either order.
  if (how.ordered && keys_a != keys_b) return "different row order";
  return "";
}

}  // namespace querycheck
