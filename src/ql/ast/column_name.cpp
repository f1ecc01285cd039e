/*
 * Renders expression trees as Cypher-like text and derives result column names from it. Both
 * public renderers give a root node to render_tree, which calls back one function per node:
 * write_parse_expr for parse trees, write_simple for analysed ones. These write text, pass nested
 * nodes to the writer in output order, and call fail() on a node without a text form, which leaves
 * the whole result absent. derive_column_name first tries the text of the parse tree, then two
 * shapes that compare the parse tree with the analysed one.
 */
#include "ql/ast/column_name.h"

#include <cctype>
#include <charconv>
#include <string_view>
#include <vector>

#include "ql/ast/parse_expression_children.h"
#include "ql/ast/tree_writer.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::ql {

namespace {

using types::Overload;
using ParseWriter = TreeWriter<ParseExpr>;
using ExprWriter = TreeWriter<Expression>;

// Word and comparison operators carry a space on each side, arithmetic ones none.
constexpr std::string_view kInfixText[] = {
    " OR ", " XOR ", " AND ", " = ", " <> ", " < ", " > ", " <= ", " >= ",
    " STARTS WITH ", " ENDS WITH ", " CONTAINS ", " IN ", "+", "-", "*", "/", "%", "^",
};
// Operators are looked up by enumerator value, so the entries must stand in InfixOperator order
// with Power last. The check catches a changed count but not two swapped entries, which would
// print the wrong operator.
static_assert(std::size(kInfixText) == static_cast<std::size_t>(InfixOperator::Power) + 1);

// Indexed by enumerator value, for prefix operations and for the sign of a literal list item
// alike. NOT brings its own space while a sign touches its operand: NOT a, but -a.
constexpr std::string_view kPrefixText[] = {"NOT ", "+", "-"};

// Doubles each quote and leaves other bytes alone, so a backslash or a newline passes through
// unchanged. An empty text gives just the two quotes.
std::string quote_string(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
  return out;
}

std::string integer_text(const IntegerLiteral& literal) {
  // Large enough for the longest case: a 64-bit value takes at most 22 octal digits, so to_chars
  // cannot run out of room and its error code is not consulted.
  char digits[32];
  const auto print = [&digits](std::uint64_t value, int base) {
    const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    return std::string(digits, end);
  };
  switch (literal.radix) {
    case IntegerRadix::Hexadecimal: {
      std::string hex = print(literal.value, 16);
      // to_chars writes lower-case digits, so 31 arrives here as 1f and leaves as 0x1F.
      for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return "0x" + hex;
    }
    case IntegerRadix::Octal: return "0o" + print(literal.value, 8);
    case IntegerRadix::Decimal: break;
  }
  return print(literal.value, 10);
}

std::string literal_text(const LiteralValue& literal) {
  return std::visit(Overload{
                        [](bool b) { return std::string(b ? "true" : "false"); },
                        [](NullLiteral) { return std::string("null"); },
                        [](const TokenText& s) { return quote_string(s.view()); },
                        [](const IntegerLiteral& i) { return integer_text(i); },
                        [](double d) { return types::numeric_literal_text(d); },
                    },
                    literal);
}

// The separator goes only between items, so an empty vector writes nothing and the caller's
// brackets close up as [] or {}.
template <class T, class Each>
void write_joined(ParseWriter& w, const std::vector<T>& items, std::string_view separator, Each each) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) w.text(separator);
    each(items[i]);
  }
}

// Nested expressions go to w.child instead of back into write_parse_expr, so nesting does not
// deepen the call stack here. One atom of a kind that calls fail(), anywhere in the tree, makes
// expression_text absent even when the rest could be written.
void write_atom(const ParseAtom& atom, ParseWriter& w) {
  std::visit(Overload{
                 [&](const LiteralValue& v) { w.text(literal_text(v)); },
                 [&](const ParseListLiteral& l) {
                   w.text("[");
                   write_joined(w, l.items, ", ", [&](const ParseListItem& item) {
                     // An item is either a full expression or a literal with an optional sign kept
                     // beside it. For -5 that is a minus sign and the value 5, so the sign has to
                     // be written first.
                     if (const auto* node = std::get_if<SharedBox<ParseExpr>>(&item)) {
                       w.child(**node);
                       return;
                     }
                     const auto& literal = std::get<ParseLiteralItem>(item);
                     if (literal.sign) w.text(kPrefixText[static_cast<std::size_t>(*literal.sign)]);
                     w.text(literal_text(literal.value));
                   });
                   w.text("]");
                 },
                 [&](const ParseMapLiteral& m) {
                   w.text("{");
                   write_joined(w, m.entries, ", ", [&](const ParseMapEntry& entry) {
                     w.text(entry.key);
                     w.text(": ");
                     w.child(entry.value);
                   });
                   w.text("}");
                 },
                 [&](const ParseParameter& p) {
                   w.text("$");
                   w.text(p.name);
                 },
                 [&](const ParseCase&) { w.fail(); },
                 [&](const ParseCountStar&) { w.text("count(*)"); },
                 [&](const ParseListComprehension&) { w.fail(); },
                 [&](const ParsePatternComprehension&) { w.fail(); },
                 [&](const ParseQuantifier&) { w.fail(); },
                 [&](const ParsePatternPredicate&) { w.fail(); },
                 [&](const ParseParenthesized& p) {
                   w.text("(");
                   w.child(*p.inner);
                   w.text(")");
                 },
                 [&](const ParseFunctionInvocation& f) {
                   for (const auto& part : f.namespace_) {
                     w.text(part);
                     w.text(".");
                   }
                   w.text(f.name);
                   w.text(f.distinct ? "(DISTINCT " : "(");
                   write_joined(w, f.args, ", ", [&](const ParseExpr& e) { w.child(e); });
                   w.text(")");
                 },
                 [&](const ParseExistentialSubquery&) { w.fail(); },
                 [&](const ParseVariable& v) { w.text(v.name); },
             },
             atom.node);
}

// Precedence needs no test here because the parse tree keeps written parentheses as atoms of their
// own: (a + b) * 2 comes out as (a+b)*2, and a + b * 2 as a+b*2.
void write_parse_expr(const ParseExpr& expr, ParseWriter& w) {
  std::visit(Overload{
                 [&](const InfixOperation& e) {
                   w.child(*e.left);
                   w.text(kInfixText[static_cast<std::size_t>(e.op)]);
                   w.child(*e.right);
                 },
                 [&](const PrefixOperation& e) {
                   w.text(kPrefixText[static_cast<std::size_t>(e.op)]);
                   w.child(*e.operand);
                 },
                 [&](const NullCheck& e) {
                   w.child(*e.operand);
                   w.text(e.negated ? " IS NOT NULL" : " IS NULL");
                 },
                 [&](const PostfixOperation& e) {
                   w.child(*e.subject);
                   std::visit(Overload{
                                  [&](const ParseListIndex& p) {
                                    w.text("[");
                                    w.child(*p.index);
                                    w.text("]");
                                  },
                                  [&](const ParseListSlice& p) {
                                    w.text("[");
                                    // Either bound may be missing, which gives [..3], [1..] or
                                    // [..]; the dots are written regardless.
                                    if (p.lower) w.child(**p.lower);
                                    w.text("..");
                                    if (p.upper) w.child(**p.upper);
                                    w.text("]");
                                  },
                                  [&](const PropertyLookup& p) {
                                    w.text(".");
                                    w.text(p.key);
                                  },
                              },
                              e.postfix);
                 },
                 [&](const LabelPredicate& e) {
                   w.child(*e.subject);
                   for (const auto& label : e.labels) {
                     w.text(":");
                     w.text(label);
                   }
                 },
                 [&](const SharedBox<ParseAtom>& atom) { write_atom(*atom, w); },
             },
             expr.node);
}

// The list and index of a subscript come back through this same function, so a[b][0] has a text
// while a[b + 1] fails. Integers are printed in decimal from their analysed value, whatever radix
// the source used.
void write_simple(const Expression& expr, ExprWriter& w) {
  if (const auto* value = std::get_if<PrimV>(&expr.node)) {
    std::visit(Overload{
                   [&](NullV) { w.text("null"); },
                   [&](bool b) { w.text(b ? "true" : "false"); },
                   [&](std::int64_t i) { w.text(std::to_string(i)); },
                   [&](double d) { w.text(types::numeric_literal_text(d)); },
                   [&](const std::string& s) { w.text(quote_string(s)); },
                   [&](const std::vector<bool>&) { w.fail(); },
                   [&](const std::vector<std::int64_t>&) { w.fail(); },
                   [&](const std::vector<double>&) { w.fail(); },
                   [&](const std::vector<std::string>&) { w.fail(); },
               },
               *value);
  } else if (const auto* var = std::get_if<VarE>(&expr.node)) {
    w.text(var->name);
  } else if (const auto* parameter = std::get_if<ParameterE>(&expr.node)) {
    w.text("$");
    w.text(parameter->name);
  } else if (const auto* general = std::get_if<GeneralExpr>(&expr.node);
             general != nullptr && std::holds_alternative<ListAccess>(*general)) {
    const auto& access = std::get<ListAccess>(*general);
    w.child(*access.list);
    w.text("[");
    w.child(*access.index);
    w.text("]");
  } else {
    w.fail();
  }
}

// Peels one pair of parentheses, or returns null when expr is not a parenthesised atom. The
// pointer refers into expr's own tree and must not outlive it.
const ParseExpr* parenthesised_inner(const ParseExpr& expr) {
  const ParseAtom* atom = expr.atom();
  if (atom == nullptr) return nullptr;
  const auto* parenthesized = std::get_if<ParseParenthesized>(&atom->node);
  return parenthesized != nullptr ? &*parenthesized->inner : nullptr;
}

// Step 2 of the naming rule: (s).key with x = PropertyAccess(s, key).
std::optional<std::string> parenthesised_property_name(const ParseExpr& e, const Expression& x) {
  const auto* postfix = std::get_if<PostfixOperation>(&e.node);
  // Only the parse tree can show that the subject was written in parentheses, so this test comes
  // before any look at x.
  if (postfix == nullptr || parenthesised_inner(*postfix->subject) == nullptr) return std::nullopt;
  const auto* lookup = std::get_if<PropertyLookup>(&postfix->postfix);
  const auto* general = std::get_if<GeneralExpr>(&x.node);
  if (lookup == nullptr || general == nullptr) return std::nullopt;
  const auto* access = std::get_if<PropertyAccess>(general);
  if (access == nullptr) return std::nullopt;
  // The subject is rendered from the analysed base and the key is taken from the parse tree. A
  // base outside the simple subset, such as a + b, ends this step without a name.
  auto subject = simple_expression_text(*access->base);
  if (!subject) return std::nullopt;
  return "(" + *subject + ")." + lookup->key;
}

// Step 3 of the naming rule: (v:L1:L2) with x = AddLabels(VarE v, labels).
std::optional<std::string> parenthesised_labels_name(const ParseExpr& e, const Expression& x) {
  if (parenthesised_inner(e) == nullptr) return std::nullopt;
  const auto* general = std::get_if<GeneralExpr>(&x.node);
  const auto* add = general != nullptr ? std::get_if<AddLabels>(general) : nullptr;
  if (add == nullptr || add->labels.empty()) return std::nullopt;
  const auto* var = std::get_if<VarE>(&add->target->node);
  if (var == nullptr) return std::nullopt;
  std::string name = "(" + var->name;
  // For the variable n and the labels A and B the name grows from (n to (n:A to (n:A:B, and then
  // the bracket closes.
  for (const auto& label : add->labels) name += ":" + label;
  return name + ")";
}

}  // namespace

std::optional<std::string> expression_text(const ParseExpr& expr) {
  return render_tree<ParseExpr>([&](ParseWriter& w) { w.child(expr); }, write_parse_expr);
}

std::optional<std::string> simple_expression_text(const Expression& expr) {
  return render_tree<Expression>([&](ExprWriter& w) { w.child(expr); }, write_simple);
}

bool contains_parenthesised(const ParseExpr& expr) {
  // An explicit stack replaces recursion, so deep nesting cannot exhaust the call stack. The
  // pointers refer into expr, which stays unchanged during the walk, and visiting order is
  // irrelevant because one hit settles the answer.
  std::vector<const ParseExpr*> pending{&expr};
  while (!pending.empty()) {
    const ParseExpr& current = *pending.back();
    pending.pop_back();
    if (const ParseAtom* atom = current.atom()) {
      const ParseAtomKind kind = atom->kind();
      if (kind == ParseAtomKind::Parenthesized) return true;
      // The naming rule does not look into these.
      if (kind == ParseAtomKind::PatternComprehension || kind == ParseAtomKind::QuantifiedFilterExpression ||
          kind == ParseAtomKind::PatternPredicate || kind == ParseAtomKind::ExistentialSubquery) {
        continue;
      }
    }
    for_each_child(current, [&pending](const ParseExpr& child) { pending.push_back(&child); });
  }
  return false;
}

std::optional<std::string> derive_column_name(const ParseExpr& e, const Expression& x) {
  // A failed rendering is not final: when e holds parentheses but also a part without text, such
  // as CASE, control moves on to the two shape tests. Both of those need a parenthesised atom too,
  // so an item without one, such as a + b, ends with no name.
  if (contains_parenthesised(e)) {
    if (auto text = expression_text(e)) return text;
  }
  if (auto name = parenthesised_property_name(e, x)) return name;
  return parenthesised_labels_name(e, x);
}

}  // namespace zarn::ql
