/*
 * Turns query text into a parenthesized dump of its parse tree, or into a text that starts with
 * ERR. An input is checked for the pattern marker, tokenized, parsed as an expression or a
 * pattern, and then printed; a failure at one stage keeps the later ones from running. The printer
 * asks each node for its pieces, which are texts and pointers to child nodes, and works them off
 * in order, so the tree must outlive the printing. Several name tables are indexed by enum value
 * and must keep the order of their enums. A text with several inputs can be cut at its separator
 * lines beforehand.
 */
#include "tools/parse_dump/dump_format.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <span>
#include <type_traits>
#include <variant>

#include "ql/ast/parse_construction.h"
#include "ql/ast/parse_tree.h"
#include "ql/lexer/token_pass.h"
#include "ql/parser/compliant/expression_grammar.h"
#include "ql/parser/kernel/parse_error.h"

namespace zarn::tools {

namespace {

using namespace zarn::ql;
using namespace zarn::ql::parser;

// Counts only as the first thing in the input after blanks, and only when a blank or the end
// follows it.
constexpr std::string_view kPatternMarker = "#pattern";

// ---- small texts ------------------------------------------------------------------------

std::string quoted(std::string_view text, char quote) {
  // Parentheses matter here: one copy of the quote. Braces would make a string of two characters,
  // the first with the value 1.
  std::string out(1, quote);
  for (const char c : text) {
    // The quote and the backslash get a backslash in front and are then added by the last branch:
    // a"b becomes "a\"b". Bytes other than these and the three controls below pass unchanged, so
    // UTF-8 text stays readable.
    if (c == quote || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  out += quote;
  return out;
}

// Tells whether a name can stand without backticks. The ranges are ASCII only, so a name with an
// accented letter is not plain, and neither is an empty one.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return !(name[0] >= '0' && name[0] <= '9');
}

// A backtick inside the name is doubled, so the quoted form stays unambiguous: a`b becomes `a``b`.
// An empty name prints as two backticks.
std::string name_text(std::string_view name) {
  if (plain_name(name)) return std::string(name);
  std::string out = "`";
  for (const char c : name) {
    out += c;
    if (c == '`') out += '`';
  }
  return out + "`";
}

// $name; a numbered parameter keeps its digits.
std::string parameter_text(std::string_view name) {
  // Without this test $0 would print with backticks, because a name that starts with a digit is
  // not plain.
  const bool digits = !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
  return "$" + (digits ? std::string(name) : name_text(name));
}

std::string literal_text(const LiteralValue& value) {
  switch (literal_kind(value)) {
    case LiteralKind::Boolean:
      return std::get<bool>(value) ? "true" : "false";
    case LiteralKind::Null:
      return "null";
    case LiteralKind::String:
      return quoted(std::get<TokenText>(value).view(), '"');
    case LiteralKind::Integer: {
      const IntegerLiteral& integer = std::get<IntegerLiteral>(value);
      // 32 characters hold a 64-bit value even in octal, where it needs up to 22 digits.
      char buf[32];
      // The radix of the source is kept, so 255 written in hexadecimal prints as 0xff. The digits
      // come out in lower case and without leading zeros, however they were written.
      const int base = integer.radix == IntegerRadix::Hexadecimal ? 16 : integer.radix == IntegerRadix::Octal ? 8 : 10;
      const auto end = std::to_chars(buf, buf + sizeof buf, integer.value, base).ptr;
      const std::string_view prefix = base == 16 ? "0x" : base == 8 ? "0o" : "";
      return std::string(prefix) + std::string(buf, end);
    }
    case LiteralKind::Float: {
      char buf[64];
      // Without a format or precision, to_chars gives the shortest text that reads back as the
      // same double.
      const auto end = std::to_chars(buf, buf + sizeof buf, std::get<double>(value)).ptr;
      std::string text(buf, end);
      // Keeps a float distinct from an integer: 1.0 comes out as "1" and gets ".0" added. A text
      // with a point or an exponent stays as it is, and the n in the search set covers inf and
      // nan.
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    }
  }
  return "?";
}

std::string span_text(std::uint64_t start, std::uint64_t end) {
  return std::to_string(start) + ".." + std::to_string(end);
}

std::string_view infix_name(InfixOperator op) {
  // Position is the operator's enum value. A new operator needs its name at the same place here,
  // or the names after it shift.
  constexpr std::array<std::string_view, 19> kNames = {
      "Or",         "Xor",      "And",      "Eq", "Ne",  "Lt",  "Gt",  "Le",  "Ge",  "StartsWith",
      "EndsWith",   "Contains", "In",       "Add", "Sub", "Mul", "Div", "Mod", "Pow"};
  return kNames[static_cast<std::size_t>(op)];
}

std::string_view direction_code(Direction d) {
  constexpr std::array<std::string_view, 4> kCodes = {"0", "1", "2", "3"};
  return kCodes[static_cast<std::size_t>(d)];
}

// The dots are recorded apart from the bounds, so *2 (exactly two) and *2.. (two or more) print
// differently. With neither bound nor dots the result is a plain *.
std::string range_text(const ParseRange& range) {
  std::string out = "*";
  if (range.start) out += std::to_string(range.start->value);
  if (range.dots) out += "..";
  if (range.end) out += std::to_string(range.end->value);
  return out;
}

// ---- the printer --------------------------------------------------------------------------

// Works off an explicit stack, so no depth of the tree reaches the machine
// stack: left-deep operator chains of any length print safely.
class Printer {
 public:
  explicit Printer(bool spans) : spans_(spans) {}

  using Item = std::variant<std::string, const ParseExpr*, const ParseAtom*, const ParsePatternElement*,
                            const ParsePatternChain*, const ParseNodePattern*, const ParseRelationshipPattern*,
                            const ParsePatternPart*, const std::vector<ParsePatternPart>*, const ParseMatchBody*,
                            const ParseMapEntry*, const ParseProperties*>;

  // Takes the top item, adds it to the output if it is text, and otherwise replaces it by its
  // pieces. For 1 + 2 the pieces are "(Add", " ", the left node, " ", the right node and ")",
  // which gives (Add 1 2).
  std::string run(Item root) {
    std::string out;
    std::vector<Item> stack{std::move(root)};
    // One buffer serves all nodes; it is cleared before each expansion, as the expand overloads
    // only append.
    std::vector<Item> parts;
    while (!stack.empty()) {
      // Moved out before the pop, because the slot is gone by the time the pieces are pushed.
      Item item = std::move(stack.back());
      stack.pop_back();
      if (auto* text = std::get_if<std::string>(&item)) {
        out += *text;
        continue;
      }
      parts.clear();
      std::visit(
          [&](const auto& node) {
            // The string alternative was handled above, but visit still compiles this body for it;
            // the condition keeps out a call to expand that does not exist.
            if constexpr (std::is_pointer_v<std::decay_t<decltype(node)>>) expand(*node, parts);
          },
          item);
      // Pushed last to first, so that the first piece is on top and is printed next, with its
      // whole subtree before its right neighbour.
      for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(std::move(*it));
    }
    return out;
  }

 private:
  // Appends the items of one node in order.
  struct Seq {
    std::vector<Item>& items;
    void text(std::string s) { items.emplace_back(std::move(s)); }
    void word(std::string_view s) { items.emplace_back(" " + std::string(s)); }
    // Stores the node's address, not a copy. It must refer into the tree: a local would be gone
    // when the printer reaches it.
    template <class T>
    void child(const T& node) {
      items.emplace_back(std::string(" "));
      items.emplace_back(&node);
    }
    void close() { items.emplace_back(std::string(")")); }
  };

  // Opens a parenthesis that the caller has to match with close(). With spans on, the name is
  // followed by @start..end.
  std::string head(std::string_view name, TokenSpan span) const {
    std::string out = "(" + std::string(name);
    if (spans_) out += "@" + span_text(span.start, span.end);
    return out;
  }

  void expand(const ParseExpr& expr, std::vector<Item>& items) {
    Seq s{items};
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, InfixOperation>) {
            s.text(head(infix_name(node.op), node.span));
            s.child(*node.left);
            s.child(*node.right);
          } else if constexpr (std::is_same_v<T, PrefixOperation>) {
            // Indexed by the operator's enum value, like the infix names.
            constexpr std::array<std::string_view, 3> kNames = {"Not", "Plus", "Minus"};
            s.text(head(kNames[static_cast<std::size_t>(node.op)], node.span));
            s.child(*node.operand);
          } else if constexpr (std::is_same_v<T, NullCheck>) {
            s.text(head(node.negated ? "IsNotNull" : "IsNull", node.span));
            s.child(*node.operand);
          } else if constexpr (std::is_same_v<T, PostfixOperation>) {
            if (const auto* index = std::get_if<ParseListIndex>(&node.postfix)) {
              s.text(head("Index", node.span));
              s.child(*node.subject);
              s.child(*index->index);
            } else if (const auto* slice = std::get_if<ParseListSlice>(&node.postfix)) {
              s.text(head("Slice", node.span));
              s.child(*node.subject);
              // A missing bound prints as _ to keep the two places apart: x[..2] gives (Slice x _
              // 2) and x[2..] gives (Slice x 2 _).
              if (slice->lower) s.child(**slice->lower); else s.word("_");
              if (slice->upper) s.child(**slice->upper); else s.word("_");
            } else {
              s.text(head("Prop", node.span));
              s.child(*node.subject);
              s.word(name_text(std::get<PropertyLookup>(node.postfix).key));
            }
          } else if constexpr (std::is_same_v<T, LabelPredicate>) {
            s.text(head("Labels", node.span));
            s.child(*node.subject);
            for (const std::string& label : node.labels) s.word(name_text(label));
          } else {
            // What remains is an atom, whose overload writes to the same list and closes its own
            // parenthesis. Hence the return: falling through to s.close() would add one too many.
            expand(*node, items);
            return;
          }
          s.close();
        },
        expr.node);
  }

  // A leaf atom prints without parentheses: its text and, with spans, @span.
  void leaf(Seq& s, std::string text, TokenSpan span) const {
    if (spans_) text += "@" + span_text(span.start, span.end);
    s.text(std::move(text));
  }

  // Shared by list comprehensions and quantifiers. The caller has already opened the parenthesis
  // and closes it after adding its own parts.
  void filter_parts(Seq& s, const ParseFilter& filter) {
    s.word(name_text(filter.var));
    s.child(*filter.list);
    if (filter.where) {
      s.word("(Where");
      s.child(**filter.where);
      s.close();
    }
  }

  // Leaf atoms are complete in one text. The other kinds open with head() and share the single
  // close at the end of their branch.
  void expand(const ParseAtom& atom, std::vector<Item>& items) {
    Seq s{items};
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, LiteralValue>) {
            leaf(s, literal_text(node), atom.span);
          } else if constexpr (std::is_same_v<T, ParseVariable>) {
            leaf(s, name_text(node.name), atom.span);
          } else if constexpr (std::is_same_v<T, ParseParameter>) {
            leaf(s, parameter_text(node.name), atom.span);
          } else if constexpr (std::is_same_v<T, ParseCountStar>) {
            leaf(s, "CountStar", atom.span);
          } else {
            if constexpr (std::is_same_v<T, ParseListLiteral>) {
              s.text(head("List", atom.span));
              for (const ParseListItem& item : node.items) {
                if (const auto* expr = std::get_if<SharedBox<ParseExpr>>(&item)) {
                  s.child(**expr);
                } else {
                  // This expression lives only for this pass of the loop, so its address must not
                  // go on the stack. A nested printer turns it into text now; as it holds just a
                  // literal, the nesting stays shallow.
                  const ParseExpr rebuilt = list_item_expression(item);  // a literal: printed at once
                  s.text(" " + Printer(spans_).run(&rebuilt));
                }
              }
            } else if constexpr (std::is_same_v<T, ParseMapLiteral>) {
              s.text(head("Map", atom.span));
              for (const ParseMapEntry& entry : node.entries) s.child(entry);
            } else if constexpr (std::is_same_v<T, ParseCase>) {
              s.text(head("Case", atom.span));
              // The test is printed only if there is one. CASE x WHEN 1 THEN 2 ELSE 3 END gives
              // (Case x (When 1 2) (Else 3)).
              if (node.test) s.child(**node.test);
              for (const ParseWhenThen& alternative : node.alternatives) {
                s.word("(When");
                s.child(*alternative.when);
                s.child(*alternative.then);
                s.close();
              }
              if (node.else_) {
                s.word("(Else");
                s.child(**node.else_);
                s.close();
              }
            } else if constexpr (std::is_same_v<T, ParseListComprehension>) {
              s.text(head("ListComp", atom.span));
              filter_parts(s, node.filter);
              // The projection is optional here, whereas a pattern comprehension always has one.
              if (node.projection) {
                s.word("(Proj");
                s.child(**node.projection);
                s.close();
              }
            } else if constexpr (std::is_same_v<T, ParsePatternComprehension>) {
              s.text(head("PatternComp", atom.span));
              if (node.var) s.word(name_text(*node.var) + "=");
              s.child(node.pattern);
              if (node.where) {
                s.word("(Where");
                s.child(**node.where);
                s.close();
              }
              s.word("(Proj");
              s.child(*node.projection);
              s.close();
            } else if constexpr (std::is_same_v<T, ParseQuantifier>) {
              // The position is the quantifier kind's enum value.
              constexpr std::array<std::string_view, 4> kNames = {"All", "Any", "None", "Single"};
              s.text(head(kNames[static_cast<std::size_t>(node.kind)], atom.span));
              filter_parts(s, node.filter);
            } else if constexpr (std::is_same_v<T, ParsePatternPredicate>) {
              s.text(head("PatternPred", atom.span));
              s.child(node.pattern);
            } else if constexpr (std::is_same_v<T, ParseParenthesized>) {
              // Parentheses of the source are a node of their own, so (1) gives (Paren 1) and
              // differs from a bare 1.
              s.text(head("Paren", atom.span));
              s.child(*node.inner);
            } else if constexpr (std::is_same_v<T, ParseFunctionInvocation>) {
              s.text(head("Call", atom.span));
              std::string name;
              // Each part is quoted by itself, so a dot inside a name cannot be taken for a
              // separator. a.f(DISTINCT x) gives (Call a.f Distinct x).
              for (const std::string& part : node.namespace_) name += name_text(part) + ".";
              s.word(name + name_text(node.name));
              if (node.distinct) s.word("Distinct");
              for (const ParseExpr& arg : node.args) s.child(arg);
            } else if constexpr (std::is_same_v<T, ParseExistentialSubquery>) {
              s.text(head("Exists", atom.span));
              if (const auto* body = std::get_if<ParseMatchBody>(&node.body)) {
                s.child(*body);
              } else {
                // Only a match body is expanded. For another body the dump says no more than this
                // word, so a change within it does not show.
                s.word("Query");
              }
            }
            s.close();
          }
        },
        atom.node);
  }

  void expand(const ParseMapEntry& entry, std::vector<Item>& items) {
    Seq s{items};
    // The key takes the place of a node name, and no span is printed, even with spans on: {a: 1}
    // gives (Map (a 1)).
    s.text("(" + name_text(entry.key));
    s.child(entry.value);
    s.close();
  }

  // A property map prints in the same form as a map literal; a parameter in its place prints as a
  // leaf, with no parentheses.
  void expand(const ParseProperties& properties, std::vector<Item>& items) {
    Seq s{items};
    if (const auto* map = std::get_if<ParsePropertyMap>(&properties)) {
      s.text(head("Map", map->span));
      for (const ParseMapEntry& entry : map->entries) s.child(entry);
      s.close();
    } else {
      const auto& parameter = std::get<ParsePropertyParameter>(properties);
      leaf(s, parameter_text(parameter.name), parameter.span);
    }
  }

  void expand(const ParseNodePattern& node, std::vector<Item>& items) {
    Seq s{items};
    s.text(head("Node", node.span));
    if (node.var) s.word(name_text(node.var->name));
    // The colon sets labels apart from the variable, so a node with only the name A and one with
    // only the label A differ: (Node A) and (Node :A).
    if (node.labels) {
      for (const std::string& label : *node.labels) s.word(":" + name_text(label));
    }
    if (node.properties) s.child(*node.properties);
    s.close();
  }

  void expand(const ParseRelationshipPattern& relationship, std::vector<Item>& items) {
    Seq s{items};
    s.text(head("Rel", relationship.span));
    // The direction always comes first, as a digit, whether or not a detail follows.
    s.word(direction_code(relationship.direction));
    // A relationship without a detail prints nothing here, while one whose detail is empty prints
    // (Detail).
    if (relationship.detail) {
      const ParseRelationshipDetail& detail = *relationship.detail;
      s.word("(Detail");
      if (detail.var) s.word(name_text(*detail.var));
      if (detail.types) {
        std::string types = "(Types";
        for (const std::string& type : *detail.types) types += " " + name_text(type);
        s.word(types + ")");
      }
      if (detail.range) s.word(range_text(*detail.range));
      if (detail.properties) s.child(*detail.properties);
      s.close();
    }
    s.close();
  }

  void expand(const ParsePatternChain& chain, std::vector<Item>& items) {
    Seq s{items};
    s.text("(Chain");
    s.child(chain.first);
    // Each link adds a relationship and the node it leads to, so nodes and relationships alternate
    // and the chain ends in a node.
    for (const ParseChainLink& link : chain.links) {
      s.child(link.relationship);
      s.child(link.node);
    }
    s.close();
  }

  void expand(const ParsePatternElement& element, std::vector<Item>& items) {
    Seq s{items};
    if (const auto* inner = std::get_if<SharedBox<ParsePatternElement>>(&element.node)) {
      s.text("(Parenthesized");
      s.child(**inner);
      s.close();
    } else {
      // Added without a space or a parenthesis of its own: the parent has already put the space,
      // and the chain brings its own parentheses.
      items.emplace_back(&std::get<ParsePatternChain>(element.node));
    }
  }

  void expand(const ParsePatternPart& part, std::vector<Item>& items) {
    Seq s{items};
    s.text(head("Part", part.span));
    if (part.var) s.word(name_text(part.var->name) + "=");
    s.child(part.element);
    s.close();
  }

  // The root for input parsed as a pattern: its comma-separated parts under one head.
  void expand(const std::vector<ParsePatternPart>& parts, std::vector<Item>& items) {
    Seq s{items};
    s.text("(Pattern");
    for (const ParsePatternPart& part : parts) s.child(part);
    s.close();
  }

  void expand(const ParseMatchBody& body, std::vector<Item>& items) {
    Seq s{items};
    s.text("(Match");
    for (const ParsePatternPart& part : body.pattern) s.child(part);
    if (body.where) {
      s.word("(Where");
      s.child(**body.where);
      s.close();
    }
    s.close();
  }

  bool spans_;
};

// ---- errors ---------------------------------------------------------------------------------

std::string token_text(const Token& token) {
  switch (token.kind()) {
    case TokenKind::Identifier:
      return "identifier " + name_text(token.text());
    case TokenKind::Keyword:
      return "keyword " + std::string(token.source_text());
    case TokenKind::Punctuation: {
      const std::string_view text = punct_text(token.punct_kind());
      // Some punctuation has no fixed text; its name is used instead, so that the quotes are not
      // left empty.
      return "'" + (text.empty() ? punct_name(token.punct()) : std::string(text)) + "'";
    }
    case TokenKind::Literal:
      return "literal " + literal_text(token.literal());
    case TokenKind::None:
      break;
  }
  return "no token";
}

std::string error_text(const ParseError& error) {
  std::string prefix;
  // Walks inwards while the prefix grows, so the outermost rule is named first: "in A 0..9: in B
  // 4..9: expected ...". It points into the error and copies nothing.
  const ParseError* current = &error;
  // Context errors nest; follow them in a loop.
  while (const auto* wrapped = current->as<Wrapped>()) {
    prefix += "in " + std::string(grammar_rule_name(wrapped->rule)) + " " +
              span_text(wrapped->span.start, wrapped->span.end) + ": ";
    current = &*wrapped->inner;
  }
  if (const auto* ef = current->as<ExpectedFound>()) {
    std::string expected = "nothing";
    // Stays when the parser recorded no expectation. A missing found token, further down, means
    // that the input ended.
    if (ef->expected) {
      switch (ef->expected->kind) {
        case ExpectedPatternKind::Token:
          expected = token_text(ef->expected->token);
          break;
        case ExpectedPatternKind::Any:
          expected = "any token";
          break;
        case ExpectedPatternKind::SomethingElse:
          expected = "something else";
          break;
        case ExpectedPatternKind::EndOfInput:
          expected = "end of input";
          break;
      }
    }
    const std::string found = ef->found ? token_text(*ef->found) : "end of input";
    return prefix + "expected " + expected + ", found " + found + " at " + span_text(ef->span.start, ef->span.end);
  }
  if (const auto* pseudo = current->as<ExpectedPseudoToken>()) {
    return prefix + "expected " + pseudo_token_name(pseudo->token) + " at " +
           span_text(pseudo->span.start, pseudo->span.end);
  }
  if (const auto* internal = current->as<InternalError>()) {
    return prefix + "internal fault " + query_error_kind_name(internal->kind);
  }
  // The one kind left after the tests above, so the pointer is used unchecked. A new kind of error
  // needs its own branch before this line.
  const auto& deep = *current->as<NestingTooDeep>();
  return prefix + nesting_too_deep_message(deep.limit) + " at " + span_text(deep.span.start, deep.span.end);
}

std::string errors_text(const std::vector<ParseError>& errors) {
  std::string out;
  for (const ParseError& error : errors) {
    if (!out.empty()) out += "; ";
    out += error_text(error);
  }
  return out;
}

std::string lexical_text(const std::vector<LexDiagnostic>& diagnostics) {
  // Indexed by the diagnostic's kind, so the order has to follow that enum.
  constexpr std::array<std::string_view, 6> kNames = {"MissingEndDelimiter", "UnsupportedCharacters",
                                                      "InvalidInteger",      "InvalidEscape",
                                                      "MissingGroupEnd",     "SuperfluousGroupEnd"};
  std::string out;
  for (const LexDiagnostic& d : diagnostics) {
    if (!out.empty()) out += "; ";
    out += "lexical error: " + std::string(kNames[static_cast<std::size_t>(d.kind)]) + " at byte " +
           span_text(d.span.start, d.span.end);
  }
  return out;
}

// Serves both parsers: the address of an expression and that of a list of pattern parts are each
// an item the printer accepts. The output is read only when the outcome is ok.
template <class Output>
std::string outcome_text(const ParseOutcome<Output>& outcome, const DumpOptions& options) {
  if (!outcome.ok()) return "ERR " + errors_text(outcome.errors);
  return "OK " + Printer(options.spans).run(&*outcome.output);
}

}  // namespace

std::string dump_input(std::string_view input, const DumpOptions& options) {
  bool pattern = false;
  const std::size_t first = input.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && input.substr(first).starts_with(kPatternMarker)) {
    const std::string_view rest = input.substr(first + kPatternMarker.size());
    // "#pattern (a)" is a pattern, but "#patterns" is not: the marker must end at a blank or at
    // the end of the input.
    if (rest.empty() || rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r') {
      pattern = true;
      // Spans now count from just after the marker: in "#pattern (a)" the parenthesis is at byte
      // 1. Without a marker the input keeps its leading blanks and spans count from its start.
      input = rest;
    }
  }
  TokenPassOutput tokens = tokenize(input);
  if (tokens.status == TokenPassStatus::Failed) return "ERR lexing failed: " + std::string(lex_fault_name(tokens.fault));
  // Any diagnostic ends the dump here, even if tokens were produced, so lexical errors are never
  // mixed with parse errors.
  if (tokens.status == TokenPassStatus::LexicalErrors || !tokens.diagnostics.empty()) {
    return "ERR " + lexical_text(tokens.diagnostics);
  }
  // Only a view: the tokens stay owned by the local above, which lives until the result has been
  // printed.
  const std::span<const Token> view(tokens.tokens);
  return pattern ? outcome_text(parse_pattern(view), options) : outcome_text(parse_expression(view), options);
}

// For a tree that is already parsed: it gives the bare dump, without the OK that dump_input puts
// in front.
std::string dump_expression(const ParseExpr& expr, const DumpOptions& options) {
  return Printer(options.spans).run(&expr);
}

std::string dump_pattern_part(const ParsePatternPart& part, const DumpOptions& options) {
  return Printer(options.spans).run(&part);
}

// Cuts at lines that are exactly ----, so n separators give n + 1 inputs, some of them possibly
// empty.
std::vector<std::string> split_inputs(std::string_view text) {
  std::vector<std::string> inputs;
  std::string current;
  bool any = false;
  // The flag lets the loop run once for an empty text. After that an empty rest means the text
  // ended in a line feed, which adds no further line.
  while (!text.empty() || !any) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // A carriage return is ignored only for recognizing the separator; the line added to the input
    // keeps it.
    const std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
    if (bare == "----") {
      inputs.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next input is
      // collected.
      current.clear();
    } else {
      // The line feed goes between lines, never at the front. Empty lines at the start of an input
      // therefore vanish, while those after its first text are kept.
      if (!current.empty()) current += '\n';
      current += line;
    }
    any = true;
    // Must come before the removal below: npos + 1 wraps to 0, so nothing would be removed and the
    // loop would not end.
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  // The last input has no separator after it. It is added even when empty, so "a", a separator and
  // nothing more gives "a" and "".
  inputs.push_back(std::move(current));
  return inputs;
}

}  // namespace zarn::tools
