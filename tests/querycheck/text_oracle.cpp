/*
 * Builds random Cypher expressions together with the values they must have, then runs them on each
 * route and compares. The steps of TextCaseBuilder return a pair of expression text and TextValue,
 * so a nested call computes its value from the value of its argument. Leaves may add to the
 * parameter and stored lists on the way, and build turns those lists into rows_json and setup once
 * the items exist. text_probe runs setup and then the statement on a new database per route and
 * returns the first finding.
 */
#include "text_oracle.h"

#include <cstdio>

#include "answer_compare.h"
#include "text_reference.h"

namespace querycheck {
namespace {

// The alphabet: ASCII (hex digits among it, which must not run into an
// escape), a space, a comma, U+0000, é and two characters outside the BMP.
const std::vector<char32_t>& alphabet() {
  // U+0000 takes two of the ten places, which doubles its share in a uniform pick. There is no
  // quote or backslash here, and both json_text and literal rely on that: they escape neither.
  static const std::vector<char32_t> letters = {U'a', U'b', U'C', U',', U' ', U'\0', U'\0', U'\u00E9', U'\U0001F600', U'\U0001D11E'};
  return letters;
}

bool is_hex_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F'); }

// The width is a minimum, so four_digits is only for values below 0x10000; a larger one would
// print five or more digits.
std::string hex_escape(char32_t c, bool four_digits) {
  char text[16];
  if (four_digits) {
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(c));
  } else {
    std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(c));
  }
  return text;
}

// A JSON string; characters outside the BMP as they are or as a surrogate pair.
std::string json_text(RandomSource& random, const CodePoints& text) {
  std::string json = "\"";
  for (const char32_t c : text) {
    // JSON does not allow raw control characters inside a string, so U+0000 is escaped here
    // without a random choice.
    if (c < 0x20) {
      json += hex_escape(c, true);
    } else if (c >= 0x10000 && random.chance(50)) {
      const char32_t v = c - 0x10000;
      json += hex_escape(0xD800 + (v >> 10), true) + hex_escape(0xDC00 + (v & 0x3FF), true);
    } else {
      append_utf8(json, c);
    }
  }
  return json + "\"";
}

bool has_null(const CodePoints& text) { return text.find(U'\0') != CodePoints::npos; }

class TextCaseBuilder {
 public:
  explicit TextCaseBuilder(RandomSource& random) : random_(random) {}

  TextCase build() {
    const bool in_where = random_.chance(25);
    std::vector<std::pair<std::string, TextValue>> items;
    const int count = in_where ? 1 : random_.between(1, 3);
    for (int i = 0; i < count; ++i) items.push_back(in_where ? predicate() : item());
    TextCase built;
    built.expected.ok = true;
    // Must come after the items are built, since building them fills stored_. Without stored texts
    // there is no node to match, and a MATCH would give no rows.
    const std::string match = stored_.empty() ? "" : "MATCH (t:T) ";
    if (in_where) {
      const std::string where = items[0].first;
      // One row reaches WHERE in both forms, from UNWIND [1] or from the single :T node, so the
      // count is 1 when the predicate holds and 0 when it does not.
      built.statement = match.empty() ? "UNWIND [1] AS x WITH x WHERE " + where + " RETURN count(*) AS c"
                                      : match + "WHERE " + where + " RETURN count(*) AS c";
      const std::string count_text = items[0].second.boolean ? "1" : "0";
      built.expected.rows.push_back({Cell{count_text, count_text}});
    } else {
      std::string returned;
      Row row;
      for (std::size_t i = 0; i < items.size(); ++i) {
        returned += (i > 0 ? ", " : "") + items[i].first + " AS c" + std::to_string(i);
        const std::string canonical = items[i].second.canonical();
        row.push_back(Cell{canonical, canonical});
      }
      built.statement = match + "RETURN " + returned;
      built.expected.rows.push_back(row);
    }
    for (std::size_t i = 0; i < stored_.size(); ++i) {
      built.setup += (i > 0 ? ", " : "") + std::string("s") + std::to_string(i) + ": " + stored_[i];
    }
    if (!built.setup.empty()) built.setup = "CREATE (:T {" + built.setup + "})";
    for (std::size_t i = 0; i < parameters_.size(); ++i) built.rows_json += (i > 0 ? ", " : "") + parameters_[i];
    // Leaves refer to the parameters by position, so the array keeps the order in which they were
    // added. With no parameter the text stays empty, which text_probe takes as no $rows to
    // mention.
    if (!built.rows_json.empty()) built.rows_json = "[" + built.rows_json + "]";
    return built;
  }

 private:
  using Expr = std::pair<std::string, TextValue>;

  CodePoints random_text(int min, int max) {
    CodePoints text;
    const int length = random_.between(min, max);
    for (int i = 0; i < length; ++i) text += random_.pick(alphabet());
    return text;
  }

  // A Cypher literal: escapes for U+0000 (and now and then for the other
  // characters), 4 hex digits only where no hex digit follows.
  std::string literal(const CodePoints& text) {
    std::string out = "'";
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (c == U'\0' || (c > 0x7F && random_.chance(40))) {
        const bool hex_follows = i + 1 < text.size() && is_hex_digit(text[i + 1]);
        // Characters from 0x10000 up need the eight-digit form. U+0000 before an a also gets it
        // and becomes \U00000000a, as a is a hex digit.
        out += hex_escape(c, c < 0x10000 && !hex_follows && random_.chance(50));
      } else {
        append_utf8(out, c);
      }
    }
    return out + "'";
  }

  // The text as a literal, the parameter $rows[i] or the stored t.si.
  Expr leaf_of(const CodePoints& text) {
    // The two remaining values both give a literal.
    const int form = random_.between(0, 3);
    if (form == 0) {
      parameters_.push_back(json_text(random_, text));
      return {"$rows[" + std::to_string(parameters_.size() - 1) + "]", TextValue::of_text(text)};
    }
    if (form == 1) {
      stored_.push_back(literal(text));
      // The index is that of the entry just added: the first stored text is t.s0, the key build
      // writes for it.
      return {"t.s" + std::to_string(stored_.size() - 1), TextValue::of_text(text)};
    }
    return {literal(text), TextValue::of_text(text)};
  }

  Expr text(int depth) {
    // Texts at depth 2 are leaves, which ends the recursion: starting from depth 0, at most two
    // calls nest around a leaf.
    if (depth >= 2 || random_.chance(30)) return leaf_of(random_text(0, 5));
    const Expr x = text(depth + 1);
    const CodePoints& v = x.second.text;
    switch (random_.between(0, 10)) {
      case 0: return {"reverse(" + x.first + ")", TextValue::of_text(reversed(v))};
      case 1: return {"toUpper(" + x.first + ")", TextValue::of_text(upper(v))};
      case 2: return {"toLower(" + x.first + ")", TextValue::of_text(lower(v))};
      case 3: {
        const int start = random_.between(0, 3);
        if (random_.chance(50)) return {"substring(" + x.first + ", " + std::to_string(start) + ")", TextValue::of_text(substring_of(v, start))};
        const int length = random_.between(0, 3);
        return {"substring(" + x.first + ", " + std::to_string(start) + ", " + std::to_string(length) + ")",
                TextValue::of_text(substring_of(v, start, length))};
      }
      case 4: {
        const int n = random_.between(0, 3);
        const bool left = random_.chance(50);
        // For right, five characters and n = 2 start at 3. When n is not below the size the start
        // is 0 and the whole text remains; subtracting then could wrap around, as sizes are
        // unsigned.
        const CodePoints piece = left ? substring_of(v, 0, n) : substring_of(v, v.size() > static_cast<std::size_t>(n) ? v.size() - n : 0);
        return {std::string(left ? "left(" : "right(") + x.first + ", " + std::to_string(n) + ")", TextValue::of_text(piece)};
      }
      case 5: {
        // At least one character, because replaced would not advance past an empty match. The
        // replacement may be empty and then deletes.
        const Expr from = leaf_of(random_text(1, 2));
        const Expr to = leaf_of(random_text(0, 2));
        return {"replace(" + x.first + ", " + from.first + ", " + to.first + ")",
                TextValue::of_text(replaced(v, from.second.text, to.second.text))};
      }
      case 6: {
        // Whether U+0000 is white space is left open: trim texts without it.
        if (has_null(v)) return x;
        const int which = random_.between(0, 2);
        const char* names[] = {"trim(", "ltrim(", "rtrim("};
        // 0 cuts both ends, 1 only the start and 2 only the end, matching the order of names.
        return {names[which] + x.first + ")", TextValue::of_text(trimmed(v, which != 2, which != 1))};
      }
      case 7: {
        const Expr y = text(depth + 1);
        return {"(" + x.first + " + " + y.first + ")", TextValue::of_text(v + y.second.text)};
      }
      case 8: {
        const Expr d = leaf_of(random_text(1, 1));
        const std::vector<CodePoints> pieces = split_text(v, d.second.text);
        const bool head = random_.chance(50);
        // split_text returns at least one piece, so front and back exist even when the delimiter
        // does not occur.
        return {std::string(head ? "head(" : "last(") + "split(" + x.first + ", " + d.first + "))",
                TextValue::of_text(head ? pieces.front() : pieces.back())};
      }
      case 9: return {"toString(" + x.first + ")", x.second};
      default: return x;
    }
  }

  Expr predicate() {
    const Expr x = text(0);
    // Reusing the value of x makes true comparisons more frequent. The form is drawn anew, so a
    // literal may meet a parameter or a stored property holding the same text.
    const Expr y = random_.chance(30) ? leaf_of(x.second.text) : text(1);
    const CodePoints& a = x.second.text;
    const CodePoints& b = y.second.text;
    switch (random_.between(0, 4)) {
      case 0: {
        const int op = random_.between(0, 5);
        const char* ops[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
        // The order goes by code point, and a text comes before any longer text it begins: a alone
        // is less than a followed by U+0000.
        const bool results[] = {a == b, a != b, a < b, a <= b, a > b, a >= b};
        return {"(" + x.first + ops[op] + y.first + ")", TextValue::of_boolean(results[op])};
      }
      // compare takes at most b.size() characters of a, so a longer b is simply unequal. ENDS WITH
      // needs its size check first, since its start position would wrap around.
      case 1: return {"(" + x.first + " STARTS WITH " + y.first + ")", TextValue::of_boolean(a.compare(0, b.size(), b) == 0)};
      case 2:
        return {"(" + x.first + " ENDS WITH " + y.first + ")",
                TextValue::of_boolean(a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0)};
      case 3: return {"(" + x.first + " CONTAINS " + y.first + ")", TextValue::of_boolean(a.find(b) != CodePoints::npos)};
      default: {
        const Expr z = text(1);
        return {"(" + x.first + " IN [" + y.first + ", " + z.first + "])", TextValue::of_boolean(a == b || a == z.second.text)};
      }
    }
  }

  Expr item() {
    switch (random_.between(0, 7)) {
      case 0: {
        const Expr x = text(0);
        // The size counts code points: U+1F600 adds 1, not its four UTF-8 bytes or two UTF-16
        // units.
        return {"size(" + x.first + ")", TextValue::of_integer(static_cast<long long>(x.second.text.size()))};
      }
      case 1: return predicate();
      case 2:
      case 3: {
        const Expr x = text(0);
        const Expr d = leaf_of(random_text(1, 1));
        const std::vector<CodePoints> pieces = split_text(x.second.text, d.second.text);
        if (random_.chance(30)) {
          return {"size(split(" + x.first + ", " + d.first + "))", TextValue::of_integer(static_cast<long long>(pieces.size()))};
        }
        return {"split(" + x.first + ", " + d.first + ")", TextValue::of_list(pieces)};
      }
      default: return text(0);
    }
  }

  RandomSource& random_;
  std::vector<std::string> parameters_;  // JSON texts, $rows in order
  std::vector<std::string> stored_;      // literals of t.s0, t.s1, ...
};

}  // namespace

// A builder serves one case, as build does not clear the parameter and stored lists.
TextCase random_text_case(RandomSource& random) { return TextCaseBuilder(random).build(); }

Probe text_probe(TextCase text_case) {
  // The probe holds its own copy of the case and ignores the fixture and query it is given.
  return {"text.functions", [text_case](Fixture&, const Query&) -> std::optional<Finding> {
            for (const Route route : all_routes()) {
              // A new database per route keeps a single :T node in reach of MATCH; a second one
              // would double the rows.
              Database db;
              const std::string label = std::string(route_name(route)) +
                                        (text_case.rows_json.empty() ? "" : ", $rows = " + text_case.rows_json);
              if (!text_case.setup.empty()) {
                const Answer built = db.run(text_case.setup, route);
                // Failing to store the texts is a finding in itself, set against an empty
                // successful answer, and the statement is not run.
                if (!built.ok) {
                  Answer stored;
                  stored.ok = true;
                  return Finding{"text.functions", "the texts cannot be stored", "", text_case.setup, label, built,
                                 "(a node holding the texts)", "expected", stored};
                }
              }
              const Answer answer = db.run(text_case.statement, route, text_case.rows_json);
              if (auto finding = compare_pair("text.functions", text_case.statement, label, answer,
                                              "(the values the checker computes)", "expected", text_case.expected,
                                              Comparison{})) {
                if (is_internal_fault(answer)) finding->oracle = "internal";
                // The parameter belongs to the report, and to the known list's patterns.
                finding->setup = text_case.rows_json.empty() ? text_case.setup : "$rows = " + text_case.rows_json +
                                                                                      (text_case.setup.empty() ? "" : "; " + text_case.setup);
                return finding;
              }
            }
            return std::nullopt;
          }};
}

}  // namespace querycheck
