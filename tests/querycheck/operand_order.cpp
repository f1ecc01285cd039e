/*
 * Rewrites a statement's text so that the operands of its parenthesised AND and OR are tested in a
 * chosen order. One scan finds the connectives and their offsets, then a recursive writer copies
 * the text and replaces each connective by a CASE. The connective's position in the scan's result
 * is its bit number in the choice, so the same vector must serve both steps.
 */
#include "operand_order.h"

#include <cctype>
#include <map>

namespace querycheck {
namespace {

// "(P AND Q)" or "(P OR Q)": the offsets of its parentheses and operator.
struct Connective {
  std::size_t open = 0;
  std::size_t op = 0;
  std::size_t op_length = 0;
  std::size_t close = 0;
  bool is_and = false;
};

// An open bracket and the operators found directly inside it.
struct Group {
  std::size_t open = 0;
  char bracket = '(';
  std::vector<std::size_t> operators;  // offsets of " AND ", " OR ", " XOR "
};

// compare clips at the end of the text, so a word that would run past it simply does not match.
// `at` must not exceed the text's size.
bool operator_at(const std::string& text, std::size_t at, const char* word) {
  return text.compare(at, std::char_traits<char>::length(word), word) == 0;
}

// Scans once with a stack of open brackets, skipping quoted text. Connectives are recorded when
// they close, so inner ones come first: in "((a AND b) OR c)" the AND is number 0 and the OR
// number 1.
std::vector<Connective> connectives(const std::string& text) {
  std::vector<Connective> found;
  std::vector<Group> open;
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      // Skips the character after a backslash, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      open.push_back({i, c, {}});
    } else if (c == ')' || c == ']' || c == '}') {
      // A closing bracket without an opening one means the offsets cannot be relied on, so
      // everything found so far is dropped.
      if (open.empty()) return {};
      const Group group = open.back();
      open.pop_back();
      // A letter, digit or underscore directly before the parenthesis counts as a call, which also
      // leaves out "NOT(P AND Q)" written without a space.
      const bool call = group.open > 0 && (std::isalnum(static_cast<unsigned char>(text[group.open - 1])) != 0 ||
                                           text[group.open - 1] == '_');
      // Exactly one operator may stand directly inside: "(a AND b AND c)" is left as it is. A lone
      // XOR passes this test but matches neither line below.
      if (c != ')' || group.bracket != '(' || call || group.operators.size() != 1) continue;
      const std::size_t op = group.operators.front();
      if (operator_at(text, op, " AND ")) found.push_back({group.open, op, 5, i, true});
      if (operator_at(text, op, " OR ")) found.push_back({group.open, op, 4, i, false});
    } else if (c == ' ' && !open.empty() &&
               (operator_at(text, i, " AND ") || operator_at(text, i, " OR ") || operator_at(text, i, " XOR "))) {
      // The offset is that of the leading space, so the left operand ends just before it and the
      // right one starts at op + op_length.
      open.back().operators.push_back(i);
    }
  }
  return found;
}

class VariantWriter {
 public:
  VariantWriter(const std::string& text, const std::vector<Connective>& found) : text_(text) {
    for (std::size_t i = 0; i < found.size(); ++i) at_open_[found[i].open] = {found[i], i};
  }

  // `right_first` has bit i set when connective i tests its right operand first.
  std::string write(unsigned right_first) const { return span(0, text_.size(), right_first); }

 private:
  // Copies text from `from` up to `to`, replacing each connective that opens there. Operands go
  // through span again, so nested connectives are rewritten under the same choice in every copy.
  std::string span(std::size_t from, std::size_t to, unsigned right_first) const {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
      const auto it = at_open_.find(i);
      if (it == at_open_.end()) {
        out += text_[i];
        continue;
      }
      const Connective& c = it->second.first;
      const std::string left = span(c.open + 1, c.op, right_first);
      const std::string right = span(c.op + c.op_length, c.close, right_first);
      const std::string& first = ((right_first >> it->second.second) & 1U) != 0 ? right : left;
      const std::string both = "(" + left + (c.is_and ? " AND " : " OR ") + right + ")";
      // A null first operand decides nothing: the WHEN is not true, so ELSE evaluates the whole
      // connective and the result keeps its three-valued meaning.
      out += c.is_and ? "(CASE WHEN NOT (" + first + ") THEN false ELSE " + both + " END)"
                      : "(CASE WHEN " + first + " THEN true ELSE " + both + " END)";
      // Jumps to the closing parenthesis; the loop's own increment then steps past it.
      i = c.close;
    }
    return out;
  }

  const std::string& text_;
  std::map<std::size_t, std::pair<Connective, std::size_t>> at_open_;
};

}  // namespace

std::vector<std::string> operand_order_variants(const std::string& statement) {
  const std::vector<Connective> found = connectives(statement);
  if (found.empty() || found.size() > kMaxOrderedConnectives) return {};
  const VariantWriter writer(statement, found);
  std::vector<std::string> variants;
  // Each number is one set of bits: 0 tests the left operand first everywhere, and six connectives
  // give 64 variants.
  for (unsigned choice = 0; choice < (1U << found.size()); ++choice) variants.push_back(writer.write(choice));
  return variants;
}

}  // namespace querycheck
