/*
 * Writes an analysed expression back as Cypher, adding parentheses only where binding strength
 * asks for them. render_tree calls CypherWriter once per node; the writer emits that node's own
 * text and passes its operands on as children, in output order. A child does not know its
 * surroundings, so the parent compares level_of the operand with the level its place needs and
 * writes the brackets itself. Patterns, maps and the clauses inside EXISTS are written by helpers
 * of the same class, which return to the expression path for each embedded expression.
 */
#include "ql/ast/cypher_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "ql/ast/tree_writer.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::ql {

namespace {

using types::Overload;
using Writer = TreeWriter<Expression>;

// Binding strength, weakest first: an operand weaker than its place needs
// parentheses.
enum Level : int {
  // The numbering matters as well as the order: binary() asks for level + 1 on the right, so
  // kAdditive must be directly followed by kMultiplicative, and so on. kClause is weakest, so a
  // form such as x AS y is bracketed wherever it stands as an operand.
  kClause, kOr, kXor, kAnd, kNot, kComparison, kPredicate, kAdditive, kMultiplicative, kPower, kUnary, kPostfix,
  kAtom,
};

// In ComparisonOp order, which here puts <= before >, unlike the infix table used for column
// names. The two null checks have no entry, so they must be handled before this table is indexed.
constexpr std::string_view kComparisonText[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
// In BooleanOp order, not in order of binding strength. NOT has no leading space because it is
// written before its operand.
constexpr std::string_view kBooleanText[] = {" AND ", " OR ", " XOR ", "NOT ", " IN ",
                                             " STARTS WITH ", " ENDS WITH ", " CONTAINS "};
constexpr std::string_view kArithmeticText[] = {"-", " + ", " - ", " * ", " / ", " % ", " ^ "};

Level level_of(BooleanOp op) {
  switch (op) {
    case BooleanOp::And: return kAnd;
    case BooleanOp::Or: return kOr;
    case BooleanOp::Xor: return kXor;
    case BooleanOp::Not: return kNot;
    // IN, STARTS WITH, ENDS WITH and CONTAINS land here.
    default: return kPredicate;
  }
}

Level level_of(ArithmeticOp op) {
  switch (op) {
    case ArithmeticOp::Neg: return kUnary;
    case ArithmeticOp::Plus:
    case ArithmeticOp::Minus: return kAdditive;
    case ArithmeticOp::Pow: return kPower;
    default: return kMultiplicative;
  }
}

Level level_of(const Expression& e) {
  return std::visit(
      Overload{
          [](const StringOpExpr&) { return kAdditive; },
          [](const ListOpExpr&) { return kAdditive; },
          [](const PrimV& v) {
            // A negative number prints with a leading minus, so it binds like a unary minus and
            // not like an atom: negating the literal -5 gives -(-5) instead of two adjoining minus
            // signs. signbit also catches -0.0, which a test for < 0 would miss.
            const auto* i = std::get_if<std::int64_t>(&v);
            const auto* d = std::get_if<double>(&v);
            return (i != nullptr && *i < 0) || (d != nullptr && std::signbit(*d)) ? kUnary : kAtom;
          },
          [](const Alias&) { return kClause; },
          [](const ComparisonExpr& c) { return is_unary(c.op) ? kPredicate : kComparison; },
          [](const BooleanExpr& b) { return level_of(b.op); },
          [](const ArithmeticExpr& a) { return level_of(a.op); },
          [](const GeneralExpr& g) {
            return std::visit(Overload{
                                  [](const PlusPrime&) { return kAdditive; },
                                  [](const Assign&) { return kClause; },
                                  [](const PlusAssign&) { return kClause; },
                                  [](const RemoveLabels&) { return kClause; },
                                  [](const auto&) { return kPostfix; },
                              },
                              g);
          },
          [](const auto&) { return kAtom; },
      },
      e.node);
}

bool is_letter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Setting bit 0x20 folds ASCII upper case onto lower case, so Z (0x5A) becomes z (0x7A) and one
  // range test serves both. Bytes from 0x80 up count as letters, so names in UTF-8 outside ASCII
  // stay unquoted.
  const auto lower = static_cast<unsigned char>(u | 0x20);
  return u == '_' || u >= 0x80 || (lower >= 'a' && lower <= 'z');
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || !is_letter(name.front())) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return is_letter(c) || (c >= '0' && c <= '9'); });
}

// A variable, label, type or key as it must be written: in backquotes unless
// it is a plain identifier.
std::string name_text(std::string_view name) {
  // A name such as first name, 1st or the empty one falls through to the quoted form, where an
  // inner backquote is doubled so that it does not end the name early.
  if (is_plain_name(name)) return std::string(name);
  std::string out = "`";
  for (const char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  return out + "`";
}

// Escapes with backslashes, so the backslash itself must be escaped as well; a text holding a
// backslash and an n would otherwise read back as a newline.
std::string string_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "'";
}

std::string scalar_text(bool b) { return b ? "true" : "false"; }
std::string scalar_text(std::int64_t i) { return std::to_string(i); }
std::string scalar_text(double d) {
  if (!std::isfinite(d)) return types::numeric_literal_text(d);
  std::string out;
  types::append_sql_float(out, d);
  return out;
}
std::string scalar_text(const std::string& s) { return string_literal(s); }

std::string literal_text(const PrimV& value) {
  return std::visit(Overload{
                        [](NullV) { return std::string("null"); },
                        [](const auto& scalar) { return scalar_text(scalar); },
                        [&]<class T>(const std::vector<T>& list) {
                          std::string out = "[";
                          for (std::size_t i = 0; i < list.size(); ++i) {
                            if (i > 0) out += ", ";
                            // Element access on a vector<bool> may yield a proxy instead of a
                            // bool; the cast to T makes sure the overload for the element type is
                            // chosen.
                            out += scalar_text(static_cast<T>(list[i]));
                          }
                          return out + "]";
                        },
                    },
                    value);
}

// The internal calls analysis turns the list predicates into.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kQuantifierNames = {{
    {"__zarn_all", "all"}, {"__zarn_any", "any"}, {"__zarn_single", "single"}}};

// Holds no state besides the writer, and a fresh object serves each node. Whatever a child's text
// depends on must therefore be settled by the parent before it calls child(); only operand() adds
// precedence brackets, while a direct child() call is for places that keywords, commas or brackets
// already delimit.
class CypherWriter {
 public:
  explicit CypherWriter(Writer& w) : w_(w) {}

  void expression(const Expression& e) {
    std::visit(Overload{
                   [&](const StringOpExpr& op) { binary(op, kAdditive, " + "); },
                   [&](const ListOpExpr& op) { binary(op, kAdditive, " + "); },
                   [&](const PrimV& v) { w_.text(literal_text(v)); },
                   [&](const ListV& l) { bracketed(l.elements); },
                   [&](const ListComprehension& c) { comprehension(c); },
                   [&](const Box<PatternComprehension>& p) { pattern_comprehension(*p); },
                   [&](const CaseExpr& c) { case_expression(c); },
                   [&](const Alias& a) {
                     w_.child(*a.expr);
                     w_.text(" AS " + name_text(a.name));
                   },
                   [&](const ComparisonExpr& c) { comparison(c); },
                   [&](const BooleanExpr& b) { boolean(b); },
                   [&](const ArithmeticExpr& a) { arithmetic(a); },
                   [&](const VarE& v) { w_.text(v.name == "*" ? v.name : name_text(v.name)); },
                   [&](const FunctionE& f) { function(f); },
                   [&](const GeneralExpr& g) { general(g); },
                   [&](const ParameterE& p) { w_.text("$" + name_text(p.name)); },
                   [&](const ArithFoldError& error) {
                     // Constant folding that failed leaves an error node with no operands to
                     // print, so the reason is written as a Cypher block comment in its place.
                     std::visit(Overload{
                                    [&](const TypcheckError& t) { w_.text("/* " + t.message + " */"); },
                                    [&](DivisionByZero) { w_.text("/* division by zero */"); },
                                },
                                error);
                   },
                   [&](const MapE& m) { map(m.entries); },
                   [&](const PatternPredicate& p) { atoms(p.pattern); },
                   [&](const Box<ExistentialBody>& b) { existential(*b); },
               },
               e.node);
  }

 private:
  // e, in parentheses when it binds weaker than `at_least`.
  void operand(const Expression& e, Level at_least) {
    // With at_least set to kMultiplicative, a + b (kAdditive) gets brackets while a * b and a bare
    // variable do not. Equal strength passes, so a caller that must bracket equals has to ask for
    // the next level up.
    if (level_of(e) >= at_least) {
      w_.child(e);
      return;
    }
    w_.text("(");
    w_.child(e);
    w_.text(")");
  }

  // A left-associative operator: an equal operand stands unparenthesised on
  // the left only.
  template <class Op>
  void binary(const OperatorExpr<Op>& op, Level level, std::string_view text) {
    operand(*op.left, level);
    w_.text(text);
    // a - (b - c) keeps its brackets because the right side must reach kMultiplicative and b - c
    // is only kAdditive, while (a - b) - c is written a - b - c. Dropping the + 1 would change the
    // value of such an expression.
    if (op.right) operand(**op.right, static_cast<Level>(level + 1));
  }

  void comparison(const ComparisonExpr& c) {
    if (is_unary(c.op)) {
      // Asking for kAdditive brackets comparisons and other predicates, so a null check on a = b
      // reads (a = b) IS NULL and cannot be taken for a = (b IS NULL).
      operand(*c.left, kAdditive);
      w_.text(c.op == ComparisonOp::IsNull ? " IS NULL" : " IS NOT NULL");
      return;
    }
    // Comparisons do not chain: an operand that is one keeps its parentheses.
    operand(*c.left, kPredicate);
    w_.text(kComparisonText[static_cast<std::size_t>(c.op)]);
    if (c.right) operand(**c.right, kPredicate);
  }

  void boolean(const BooleanExpr& b) {
    const std::string_view text = kBooleanText[static_cast<std::size_t>(b.op)];
    if (b.op == BooleanOp::Not) {
      w_.text(text);
      // NOT accepts its own level, so NOT NOT a and NOT a = b stand bare, while NOT (a AND b)
      // keeps the brackets without which NOT would cover a alone.
      operand(*b.left, kNot);
      return;
    }
    const Level level = level_of(b.op);
    if (level == kPredicate) {
      // These operators do not chain, so unlike in binary() both sides need the level above: (a IN
      // b) IN c keeps its brackets on the left too.
      operand(*b.left, kAdditive);
      w_.text(text);
      if (b.right) operand(**b.right, kAdditive);
      return;
    }
    binary(b, level, text);
  }

  void arithmetic(const ArithmeticExpr& a) {
    const std::string_view text = kArithmeticText[static_cast<std::size_t>(a.op)];
    if (a.op == ArithmeticOp::Neg) {
      w_.text(text);
      // Only postfix forms and atoms may follow the minus directly. A nested negation or a power
      // is bracketed, as in -(a ^ b), since a bare -a ^ b would group the minus with a.
      operand(*a.left, kPostfix);
      return;
    }
    binary(a, level_of(a.op), text);
  }

  void function(const FunctionE& f) {
    // Must come first, because the internal quantifier names would otherwise print as plain calls.
    // It writes nothing before it has decided to accept, so a false result leaves the output
    // untouched for the code below.
    if (quantifier(f)) return;
    // count(*) is analysed into a call over the variable *, named COUNT.
    if (f.args.size() == 1 && f.args.front() == Expression(VarE{"*"})) {
      w_.text("count(*)");
      return;
    }
    w_.text(f.name + (f.distinct ? "(DISTINCT " : "("));
    joined(f.args);
    w_.text(")");
  }

  // all(x IN list WHERE p) and the others, as written; none(...) is the
  // all-call over NOT p.
  bool quantifier(const FunctionE& f) {
    const auto* named = std::find_if(kQuantifierNames.begin(), kQuantifierNames.end(),
                                     [&](const auto& entry) { return entry.first == f.name; });
    if (named == kQuantifierNames.end() || f.args.size() != 1) return false;
    const auto* filter = std::get_if<ListComprehension>(&f.args.front().node);
    // The predicate sits in the transform, not in the condition: all(x IN xs WHERE x > 0) arrives
    // as __zarn_all over [x IN xs | x > 0]. A call of another shape is refused and printed as an
    // ordinary function.
    if (filter == nullptr || filter->condition || !filter->transform) return false;
    std::string_view name = named->second;
    const Expression* predicate = &**filter->transform;
    // The NOT is dropped only under all, since any and single have no counterpart to none. A
    // source that said all(x IN xs WHERE NOT p) has the same shape and is written none(x IN xs
    // WHERE p), which means the same.
    if (const auto* negated = std::get_if<BooleanExpr>(&predicate->node);
        name == "all" && negated != nullptr && negated->op == BooleanOp::Not) {
      name = "none";
      predicate = &*negated->left;
    }
    w_.text(std::string(name) + "(" + name_text(filter->iterator.var) + " IN ");
    w_.child(*filter->iterator.expression);
    // A constant true predicate filters nothing, so WHERE is left out. The test runs after a NOT
    // has been removed and so sees the predicate that would be printed.
    if (*predicate != Expression(PrimV(true))) {
      w_.text(" WHERE ");
      w_.child(*predicate);
    }
    w_.text(")");
    return true;
  }

  void general(const GeneralExpr& g) {
    std::visit(Overload{
                   [&](const PlusPrime& p) {
                     operand(*p.left, kAdditive);
                     w_.text(" + ");
                     operand(*p.right, kMultiplicative);
                   },
                   [&](const PropertyAccess& p) {
                     operand(*p.base, kPostfix);
                     // A key held as a variable or as a string constant takes the dot form, as in
                     // n.name, with name_text quoting it where needed. Other keys are computed and
                     // go between brackets, which already delimit them, so no level test is
                     // needed.
                     if (const auto* key = std::get_if<VarE>(&p.key->node)) {
                       w_.text("." + name_text(key->name));
                     } else if (const auto* literal = std::get_if<PrimV>(&p.key->node);
                                literal != nullptr && std::holds_alternative<std::string>(*literal)) {
                       w_.text("." + name_text(std::get<std::string>(*literal)));
                     } else {
                       w_.text("[");
                       w_.child(*p.key);
                       w_.text("]");
                     }
                   },
                   [&](const ListAccess& a) {
                     operand(*a.list, kPostfix);
                     w_.text("[");
                     w_.child(*a.index);
                     w_.text("]");
                   },
                   [&](const ListSlice& s) {
                     operand(*s.list, kPostfix);
                     w_.text("[");
                     // A missing bound is simply left out around the dots, giving [..3] or [1..].
                     if (s.range.start) w_.child(**s.range.start);
                     w_.text("..");
                     if (s.range.end) w_.child(**s.range.end);
                     w_.text("]");
                   },
                   [&](const Assign& a) { assignment(*a.target, " = ", *a.value); },
                   [&](const PlusAssign& a) { assignment(*a.target, " += ", *a.value); },
                   [&](const AddLabels& a) { labelled(*a.target, a.labels); },
                   [&](const RemoveLabels& a) { labelled(*a.target, a.labels); },
               },
               g);
  }

  void assignment(const Expression& target, std::string_view op, const Expression& value) {
    w_.child(target);
    w_.text(op);
    w_.child(value);
  }

  // Adding and removing labels share the text n:A:B; the keyword SET or REMOVE in front, chosen by
  // is_removal, tells them apart.
  void labelled(const Expression& target, const std::vector<std::string>& labels) {
    operand(target, kPostfix);
    for (const auto& label : labels) w_.text(":" + name_text(label));
  }

  void case_expression(const CaseExpr& c) {
    const auto arms = [&](const std::vector<When>& when, const Expression& otherwise) {
      for (const When& arm : when) {
        w_.text(" WHEN ");
        w_.child(*arm.predicate_or_value);
        w_.text(" THEN ");
        w_.child(*arm.result);
      }
      // A CASE written without ELSE holds the null literal.
      if (otherwise != Expression()) {
        w_.text(" ELSE ");
        w_.child(otherwise);
      }
      w_.text(" END");
    };
    std::visit(Overload{
                   [&](const SCase& s) {
                     w_.text("CASE ");
                     w_.child(*s.test);
                     arms(s.when, *s.else_);
                   },
                   [&](const GCase& g) {
                     w_.text("CASE");
                     arms(g.when, *g.else_);
                   },
               },
               c);
  }

  void comprehension(const ListComprehension& c) {
    // The filter and the transform are independent, so the result ranges from [x IN xs] to [x IN
    // xs WHERE c | t].
    w_.text("[" + name_text(c.iterator.var) + " IN ");
    w_.child(*c.iterator.expression);
    if (c.condition) {
      w_.text(" WHERE ");
      w_.child(**c.condition);
    }
    if (c.transform) {
      w_.text(" | ");
      w_.child(**c.transform);
    }
    w_.text("]");
  }

  void pattern_comprehension(const PatternComprehension& p) {
    w_.text("[");
    if (p.var_assign) w_.text(name_text(*p.var_assign) + " = ");
    atoms(p.pattern);
    where(p.where_);
    w_.text(" | ");
    w_.child(*p.expr);
    w_.text("]");
  }

  void existential(const ExistentialBody& body) {
    w_.text("EXISTS { ");
    std::visit(Overload{
                   [&](const ExistentialPatternWhere& p) {
                     paths(p.pattern);
                     where(p.where_);
                   },
                   [&](const RegularQuery& q) {
                     for (std::size_t i = 0; i < q.clauses.size(); ++i) {
                       // Clauses start with their keyword and no space, so the separator is added
                       // here. Trailing parts such as WHERE and ORDER BY bring their own leading
                       // space instead.
                       if (i > 0) w_.text(" ");
                       clause(q.clauses[i]);
                     }
                   },
               },
               body.node);
    w_.text(" }");
  }

  // ---- patterns ----

  void map(const std::vector<MapEntry>& entries) {
    // A property map given as a parameter is its one entry's value.
    if (entries.size() == 1 && entries.front().key == kParameterPropertiesKey) {
      w_.child(entries.front().value);
      return;
    }
    w_.text("{");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      w_.text((i > 0 ? ", " : "") + name_text(entries[i].key) + ": ");
      w_.child(entries[i].value);
    }
    w_.text("}");
  }

  void properties(const std::vector<MapEntry>& entries) {
    // No properties means no text at all, so a node reads (n) and not (n {}). map() cannot decide
    // this, because an empty map as an expression must still print as {}.
    if (entries.empty()) return;
    w_.text(" ");
    map(entries);
  }

  void atoms(const std::vector<PatternAtom>& pattern) {
    // Nodes and relationships are stored in path order and touch each other in the text, so no
    // separator is written: (a)-[:R]->(b) is three atoms.
    for (const PatternAtom& atom : pattern) {
      std::visit(Overload{
                     [&](const NodePattern& n) {
                       w_.text("(" + (n.var ? name_text(*n.var) : std::string()));
                       for (const auto& label : n.labels) w_.text(":" + name_text(label));
                       properties(n.properties);
                       w_.text(")");
                     },
                     [&](const RelationPattern& r) { relationship(r); },
                 },
                 atom);
    }
  }

  void relationship(const RelationPattern& r) {
    // The arrowhead goes on one end only; a direction that is neither left nor right gets plain
    // dashes on both ends.
    w_.text(r.direction == Direction::LeftD ? "<-" : "-");
    // With nothing to put inside, the square brackets are left out, and the two ends meet as -->,
    // <-- or --.
    const bool bare = !r.var && r.type_.empty() && !r.range && r.properties.empty();
    if (!bare) {
      w_.text("[" + (r.var ? name_text(*r.var) : std::string()));
      // The first type follows a colon and later ones a bar, so A and B give :A|B.
      for (std::size_t i = 0; i < r.type_.size(); ++i) w_.text((i > 0 ? "|" : ":") + name_text(r.type_[i]));
      if (r.range) range(*r.range);
      properties(r.properties);
      w_.text("]");
    }
    w_.text(r.direction == Direction::RightD ? "->" : "-");
  }

  void range(const Range& r) {
    w_.text("*");
    if (r.start) w_.child(**r.start);
    // Equal bounds are an exact length, so 2 to 2 is written *2, and this return must come before
    // the dots. Otherwise bounds 1 and 3 give *1..3, a lone start *2.., a lone end *..3, and no
    // bounds just the star.
    if (r.start && r.end && **r.start == **r.end) return;
    if (r.start || r.end) w_.text("..");
    if (r.end) w_.child(**r.end);
  }

  void path(const PathPattern& p) {
    if (p.var) w_.text(name_text(*p.var) + " = ");
    atoms(p.pattern);
  }

  void paths(const std::vector<PathPattern>& pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (i > 0) w_.text(", ");
      path(pattern[i]);
    }
  }

  void where(const std::optional<Where>& w) {
    if (!w) return;
    w_.text(" WHERE ");
    w_.child(w->predicate);
  }

  // ---- the clauses of an EXISTS { ... } query ----

  void clause(const Clause& c) {
    std::visit(Overload{
                   [&](const MatchClause& m) { match("MATCH ", m); },
                   [&](const OptionalMatchClause& m) { match("OPTIONAL MATCH ", m.match_); },
                   [&](const MandatoryMatchClause& m) { match("MATCH ", m.match_); },
                   [&](const CreateClause& m) {
                     w_.text("CREATE ");
                     paths(m.patterns);
                   },
                   [&](const MergeClause& m) {
                     w_.text("MERGE ");
                     path(m.pattern);
                     // set_items writes nothing for an empty list, so a MERGE without these
                     // actions ends after its pattern.
                     set_items(" ON CREATE SET ", m.on_create_set);
                     set_items(" ON MATCH SET ", m.on_match_set);
                   },
                   [&](const SetClause& s) { set_items(is_removal(s) ? "REMOVE " : "SET ", s.items); },
                   [&](const WithClause& with) {
                     // In Cypher the WHERE of a WITH follows ORDER BY, SKIP and LIMIT, so it is
                     // written last.
                     projection("WITH ", with.distinct, with.exprs);
                     tail(with.order_by, with.skip, with.limit);
                     where(with.where_);
                   },
                   [&](const ReturnClause& ret) {
                     projection("RETURN ", ret.distinct, ret.exprs);
                     tail(ret.order_by, ret.skip, ret.limit);
                   },
                   [&](const UnwindClause& u) {
                     w_.text("UNWIND ");
                     w_.child(u.expr);
                     w_.text(" AS " + name_text(u.as_var));
                   },
                   [&](const FulltextQueryNodesClause& q) {
                     // The limit is an optional last argument, so its absence is passed on as a
                     // null pointer and the call is written with two arguments.
                     index_call("db.index.fulltext.query", q.target, {&q.index_name, &q.query},
                                q.limit ? &*q.limit : nullptr);
                     yield(q.node_var, q.score_var, q.where_);
                   },
                   [&](const VectorQueryNodesClause& q) {
                     index_call("db.index.vector.query", q.target, {&q.index_name, &q.k, &q.query}, nullptr);
                     yield(q.node_var, q.score_var, q.where_);
                   },
                   [&](const DeleteClause& d) {
                     w_.text("DELETE ");
                     joined(d.exprs);
                   },
                   [&](const DetachDeleteClause& d) {
                     w_.text("DETACH DELETE ");
                     joined(d.exprs);
                   },
               },
               c);
  }

  void match(std::string_view keyword, const MatchClause& m) {
    w_.text(keyword);
    paths(m.pattern);
    where(m.where_);
  }

  // One clause type stands for both SET and REMOVE, and the first item alone picks the keyword.
  // Label removals must therefore not be mixed with other items in one clause, or they would share
  // the wrong keyword.
  static bool is_removal(const SetClause& s) {
    if (s.items.empty()) return false;
    const auto* general = std::get_if<GeneralExpr>(&s.items.front().node);
    return general != nullptr && std::holds_alternative<RemoveLabels>(*general);
  }

  void set_items(std::string_view keyword, const std::vector<Expression>& items) {
    if (items.empty()) return;
    w_.text(keyword);
    joined(items);
  }

  void projection(std::string_view keyword, bool distinct, const std::vector<Expression>& items) {
    w_.text(keyword);
    if (distinct) w_.text("DISTINCT ");
    joined(items);
  }

  // ORDER BY, SKIP and LIMIT must appear in this order in Cypher. Ascending is the default
  // direction, so only DESC is spelled out.
  void tail(const std::vector<SortItem>& order_by, const std::optional<Skip>& skip, const std::optional<Limit>& limit) {
    for (std::size_t i = 0; i < order_by.size(); ++i) {
      w_.text(i == 0 ? " ORDER BY " : ", ");
      w_.child(order_by[i].expr);
      if (order_by[i].order == SortOrder::Desc) w_.text(" DESC");
    }
    if (skip) {
      w_.text(" SKIP ");
      w_.child(skip->count);
    }
    if (limit) {
      w_.text(" LIMIT ");
      w_.child(limit->count);
    }
  }

  void index_call(std::string_view procedure, EntityKind target, std::vector<const Expression*> args,
                  const Expression* last) {
    // args is a local copy, so appending leaves the caller's list alone. The pointers refer to
    // expressions in the tree, and it is those that go to the writer, not the vector's elements.
    if (last != nullptr) args.push_back(last);
    w_.text("CALL " + std::string(procedure) + (target == EntityKind::Node ? "Nodes(" : "Relationships("));
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i > 0) w_.text(", ");
      w_.child(*args[i]);
    }
    w_.text(")");
  }

  void yield(const std::string& entity, const std::string& score, const std::optional<Where>& filter) {
    w_.text(" YIELD node AS " + name_text(entity) + ", score AS " + name_text(score));
    where(filter);
  }

  // ---- lists ----

  void joined(const std::vector<Expression>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) w_.text(", ");
      w_.child(items[i]);
    }
  }

  void bracketed(const std::vector<Expression>& items) {
    w_.text("[");
    joined(items);
    w_.text("]");
  }

  Writer& w_;
};

}  // namespace

std::string cypher_text(const Expression& expression) {
  // The result is dereferenced unchecked, which holds only because no branch of CypherWriter calls
  // fail(). A new node kind must be given some text here, since failing would make this read an
  // empty optional.
  return *render_tree<Expression>([&](Writer& w) { w.child(expression); },
                                  [](const Expression& e, Writer& w) { CypherWriter(w).expression(e); });
}

std::string cypher_excerpt(const Expression& expression) {
  // The full text is built first and shortened afterwards, so the cost follows the size of the
  // expression and not that of the excerpt.
  return shortened_text(cypher_text(expression), kCypherExcerptBytes);
}

}  // namespace zarn::ql
