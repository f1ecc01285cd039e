// The predicates of ExpressionGrammar: comparisons, connectives, null and
// membership tests, text predicates, label tests, pattern predicates,
// EXISTS subqueries, quantifiers and conditions that read no variable.

#include "expression_grammar.h"

#include "grammar_choice.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"

namespace querycheck {

std::string ExpressionGrammar::comparison(int depth) {
  const int d = depth + 1;
  // Both sides are asked for this one type, so the operator chosen below has to suit only that
  // type.
  const Type type = comparable_type();
  const std::string left = value(type, d);
  std::string op;
  // These types are compared for equality only. In the other list " = " stands twice, to come up
  // more often than each ordering operator.
  if (type == Type::Bool || type == Type::NumberList || type == Type::Duration) {
    op = random_.pick({" = ", " <> "});
  } else {
    op = random_.pick({" = ", " <> ", " < ", " <= ", " > ", " >= ", " = "});
  }
  const std::string right = random_.chance(55) ? literal(type) : value(type, d);
  return seq({operand(left), op, operand(right)});
}

std::string ExpressionGrammar::pattern_predicate() {
  const std::string n = entity_of(VarKind::Node);
  // With no node in scope a constant keeps the surrounding query valid.
  if (n.empty()) return "true";
  const std::string rel = random_.pick({"-[:R]->", "<-[:S]-", "--", "-->", "<--", "-[:R|T]-", "-[:T*1..2]->"});
  std::string other = random_.pick({"()", "(:A)", "(:B)", "({i: 1})"});
  // A second bound node turns the pattern into a test of whether two known nodes are connected.
  // Nothing here keeps the ends apart, so "(a)-->(a)" is possible.
  if (const std::string m = entity_of(VarKind::Node); !m.empty() && random_.chance(30)) other = "(" + m + ")";
  return seq({"(", n, ")", rel, other});
}

// Builds a list of neighbours, such as "[(a)-->(y) WHERE y.i > 0 | y]". The inner name never
// enters scope_, so its condition is written out here instead of coming from predicate().
std::string ExpressionGrammar::pattern_comprehension(const std::string& node) {
  const std::string other = fresh_local();
  const std::string rel = random_.pick({"-->", "<--", "-[:R]->", "-[:S|T]-", "-[:R*1..2]->"});
  const std::string where = random_.chance(40) ? seq({" WHERE ", other, ".i > ", random_.pick({"0", "1"})}) : "";
  return seq({"[(", node, ")", rel, "(", other, ")", where, " | ", other, "]"});
}

std::string ExpressionGrammar::exists_predicate(int depth) {
  const std::string n = entity_of(VarKind::Node);
  if (n.empty()) return "true";
  const std::string inner = fresh_local();
  const std::string rel = random_.pick({"-[:R]->", "<-[:S]-", "--", "-->", "<--", "-[:R|T]->", "-[*1..2]->"});
  const std::string label = random_.pick({"", "", ":A", ":B"});
  // The engine answers subquery conditions on the subquery's own variables;
  // other outer variables are tried now and then.
  const Scope outer = scope_;
  // The inner node is pushed after the clearing, so the condition can read it whether or not the
  // outer variables are kept.
  if (random_.chance(75)) scope_.clear();
  scope_.push_back({inner, VarKind::Node, Type::Any, false});
  const std::string where = random_.chance(70) ? " WHERE " + predicate(depth + 1) : "";
  // Has to happen before either return, or the inner name would leak into predicates outside the
  // braces.
  scope_ = outer;
  if (where.empty() && random_.chance(50)) return seq({"EXISTS { (", n, ")", rel, "(", inner, label, ") }"});
  return seq({"EXISTS { MATCH (", n, ")", rel, "(", inner, label, ")", where, " }"});
}

std::string ExpressionGrammar::predicate(int depth) {
  // Ends the recursion: at this depth no connective, quantifier or subquery is picked, only a
  // Boolean property or a comparison.
  if (depth >= kMaxDepth) {
    if (std::string p = property(Type::Bool); !p.empty() && random_.chance(30)) return p;
    return comparison(depth);
  }
  const int d = depth + 1;
  // The builders hold d and depth by reference, which works because choose() uses them before this
  // function returns.
  Choices choices = {
      {8, [&] { return comparison(depth); }},
      {2, [&] { return seq({"(", predicate(d), random_.pick({" AND ", " OR ", " AND ", " OR ", " AND ", " OR ", " XOR "}), predicate(d), ")"}); }},
      {1, [&] { return seq({"NOT (", predicate(d), ")"}); }},
      {2, [&] { return seq({operand(value(random_type(), d)), random_.pick({" IS NULL", " IS NOT NULL"})}); }},
      {2, [&] { return seq({operand(value(Type::Int, d)), " IN ", random_.chance(60) ? literal(Type::NumberList) : operand(value(Type::NumberList, d))}); }},
      {1, [&] { return seq({operand(value(Type::Text, d)), " IN ", random_.chance(60) ? literal(Type::TextList) : operand(value(Type::TextList, d))}); }},
      {1, [&] { return seq({operand(value(Type::Any, d)), " IN [", literal(Type::Any), ", ", literal(Type::Any), "]"}); }},
      {1, [&] { return seq({operand(value(Type::Date, d)), " IN [", literal(Type::Date), ", ", literal(Type::Date), "]"}); }},
      {2, [&] { return seq({operand(value(Type::Text, d)), random_.pick({" STARTS WITH ", " ENDS WITH ", " CONTAINS "}), random_.chance(70) ? literal(Type::Text) : operand(value(Type::Text, d))}); }},
      {1, [&] { return property(Type::Bool).empty() ? comparison(depth) : property(Type::Bool); }},
      // Reads no variable and fails on any row that reaches it, or holds.
      {1, [&] { return seq({"[{name: 1}, 'a'][", random_.pick({"0", "1"}), "].name = 1"}); }},
      {1, [&] {
         const std::string y = fresh_local();
         // The list is built before y enters the scope, as it cannot read the variable that ranges
         // over it. After the body y is popped again, since it has no meaning past the closing
         // bracket.
         const std::string list = list_operand(Type::NumberList);
         scope_.push_back({y, VarKind::Value, Type::Int, true});
         const std::string body = random_.chance(50) ? seq({y, " > ", literal(Type::Int)}) : predicate(d);
         scope_.pop_back();
         return seq({random_.pick({"any(", "all(", "none(", "single("}), y, " IN ", list, " WHERE ", body, ")"});
       }},
  };
  if (const std::string n = entity_of(VarKind::Node); !n.empty()) {
    // n is captured by copy because it ends with this if, while the builder runs later, in
    // choose(). A reference would dangle by then.
    choices.push_back({3, [n, this] {
                         // Two labels, as in "a:A:B", hold only for a node that has both.
                         const std::string test = seq({n, ":", random_.pick(node_labels()), random_.chance(20) ? ":" + random_.pick(node_labels()) : ""});
                         return random_.chance(25) ? "NOT " + test : test;
                       }});
    choices.push_back({2, [&] { const std::string p = pattern_predicate(); return random_.chance(30) ? "NOT " + p : p; }});
    choices.push_back({2, [&] { const std::string e = exists_predicate(d); return random_.chance(25) ? "NOT " + e : e; }});
  }
  if (!graph_variable(true).empty()) choices.push_back({2, [&] { return entity_predicate(); }});
  // Adds to the same list, so it must come before choose().
  add_function_choices(Type::Bool, depth, choices);
  return choose(random_, choices);
}

}  // namespace querycheck
