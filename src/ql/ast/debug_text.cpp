/*
 * Turns an expression, clause, path pattern or pattern atom into one string by feeding a Writer
 * literal text and child expressions in output order. The functions that take a tree node go
 * through render_debug, which pairs a root writer with write_expression, the routine for a single
 * expression node. Nested expressions are handed to w.child instead of being printed by a direct
 * call, so call depth here does not follow the depth of the tree. Literal values hold no
 * expressions, so debug_prim_v builds them in a plain string. Names come from tables looked up by
 * position, so a table's order must follow the declaration it mirrors.
 */
#include "ql/ast/debug_text.h"

#include <array>
#include <variant>

#include "ql/ast/debug_writer.h"
#include "ql/lexer/debug_quoted.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::ql {

namespace {

using namespace debug;
using types::Overload;

// Looked up by the numeric value of ExpressionKind, so an entry's position matters as much as its
// spelling.
constexpr std::array<std::string_view, 19> kExpressionKindNames = {
    "StringOpE", "ListOpE", "ValueE", "ListE", "ListComprehensionE", "PatternComprehensionE",
    "CaseE", "AliasE", "ComparisonOpE", "BooleanOpE", "ArithmeticE", "VarE", "FunctionE",
    "GeneralOpE", "ParameterE", "ErrorE", "MapE", "PatternPredicateE", "ExistentialSubqueryE",
};
// Compares counts only: a new alternative without a name stops the build, but two swapped names
// would compile and mislabel nodes.
static_assert(kExpressionKindNames.size() == std::variant_size_v<Expression::Variant>);

// The operator's value is ignored here and for ListOp: each has one fixed name. The overloads
// exist so that write_operator can call op_name for whatever Op it is instantiated with.
std::string_view op_name(StringOp) noexcept { return "ConcatString"; }
std::string_view op_name(ListOp) noexcept { return "ConcatList"; }
std::string_view op_name(BooleanOp op) noexcept {
  // The enum value is the index, and no assertion ties the two together. A new operator needs its
  // name at the matching position in the same change; this holds for the arithmetic and comparison
  // tables too.
  constexpr std::array<std::string_view, 8> kNames = {"And", "Or", "Xor", "Not", "In",
                                                      "StartsWith", "EndsWith", "Contains"};
  return kNames[static_cast<std::size_t>(op)];
}
std::string_view op_name(ArithmeticOp op) noexcept {
  constexpr std::array<std::string_view, 7> kNames = {"Neg", "Plus", "Minus", "Mul", "Div", "Mod", "Pow"};
  return kNames[static_cast<std::size_t>(op)];
}
std::string_view op_name(ComparisonOp op) noexcept {
  constexpr std::array<std::string_view, 8> kNames = {
      "Equals", "NotEquals", "LessThan", "LessThanOrEqual", "GreaterThan", "GreaterThanOrEqual",
      "IsNull", "IsNotNull"};
  return kNames[static_cast<std::size_t>(op)];
}

// PrimV alternatives in order; all but NullV carry their payload in parentheses.
constexpr std::array<std::string_view, 9> kPrimVNames = {
    "NullV", "BoolV", "IntV", "FloatV", "StringV", "BoolListV", "IntListV", "FloatListV", "StringListV",
};
// As with the kind names, this guards the number of entries and not their order, which
// debug_prim_v relies on through value.index().
static_assert(kPrimVNames.size() == std::variant_size_v<PrimV>);

// These overloads are chosen by the exact type stored in the PrimV. Pass a std::string for text: a
// bare string literal would convert to bool and print true.
void append_scalar(std::string& out, bool b) { out += b ? "true" : "false"; }
void append_scalar(std::string& out, std::int64_t i) { out += std::to_string(i); }
void append_scalar(std::string& out, double d) { types::append_debug_float(out, d); }
void append_scalar(std::string& out, const std::string& s) { append_debug_quoted(out, s); }

template <class Op>
void write_operator(Writer& w, const OperatorExpr<Op>& e) {
  write_call(w, op_name(e.op), [&] {
    w.child(*e.left);
    // Unary operators carry no right operand and print one argument. Neg applied to x gives
    // Neg(VarE("x")), which write_expression wraps as ArithmeticE(Neg(VarE("x"))).
    if (e.right) {
      w.text(", ");
      w.child(**e.right);
    }
  });
}

// A template because AddLabels and RemoveLabels are separate types that share the members target
// and labels. The target is an expression and goes to w.child, while labels are plain strings and
// are quoted on the spot.
template <class Labels>
void write_labels_item(Writer& w, std::string_view name, const Labels& item) {
  write_call(w, name, [&] {
    w.child(*item.target);
    w.text(", ");
    write_strings(w, item.labels);
  });
}

void write_pair(Writer& w, std::string_view name, const Expression& a, const Expression& b) {
  write_call(w, name, [&] {
    w.child(a);
    w.text(", ");
    w.child(b);
  });
}

void write_general(Writer& w, const GeneralExpr& general) {
  // A property key is printed as a child even when it is a plain name, unlike in for_each_child,
  // which leaves named keys out. A key stored as VarE("name") on n therefore gives
  // PropertyAccess(VarE("n"), VarE("name")).
  std::visit(Overload{
                 [&](const PlusPrime& g) { write_pair(w, "PlusPrime", *g.left, *g.right); },
                 [&](const PropertyAccess& g) { write_pair(w, "PropertyAccess", *g.base, *g.key); },
                 [&](const ListAccess& g) { write_pair(w, "ListAccess", *g.list, *g.index); },
                 [&](const ListSlice& g) {
                   // Not a write_pair, since the second part is a Range record whose ends may be
                   // missing. Slicing xs from 1 with no end gives ListSlice(VarE("xs"), Range {
                   // start: Bound(ValueE(IntV(1))), end: Unbound }).
                   write_call(w, "ListSlice", [&] {
                     w.child(*g.list);
                     w.text(", ");
                     write_range(w, g.range);
                   });
                 },
                 [&](const Assign& g) { write_pair(w, "Assign", *g.target, *g.value); },
                 [&](const PlusAssign& g) { write_pair(w, "PlusAssign", *g.target, *g.value); },
                 [&](const AddLabels& g) { write_labels_item(w, "AddLabels", g); },
                 [&](const RemoveLabels& g) { write_labels_item(w, "RemoveLabels", g); },
             },
             general);
}

void write_when(Writer& w, const std::vector<When>& when) {
  write_list(w, when, [&](const When& x) {
    w.text("When { predicate_or_value: ");
    w.child(*x.predicate_or_value);
    w.text(", result: ");
    w.child(*x.result);
    w.text(" }");
  });
}

void write_case(Writer& w, const CaseExpr& c) {
  // SCase compares a test expression with each When, so its predicate_or_value is a value; GCase
  // has no test, and there it is a predicate. In both, else_ is dereferenced and printed without
  // Some or None, so it must be set.
  std::visit(Overload{
                 [&](const SCase& s) {
                   w.text("SCase { test: ");
                   w.child(*s.test);
                   w.text(", when: ");
                   write_when(w, s.when);
                   w.text(", else_: ");
                   w.child(*s.else_);
                   w.text(" }");
                 },
                 [&](const GCase& g) {
                   w.text("GCase { when: ");
                   write_when(w, g.when);
                   w.text(", else_: ");
                   w.child(*g.else_);
                   w.text(" }");
                 },
             },
             c);
}

void write_existential(Writer& w, const ExistentialBody& body) {
  std::visit(Overload{
                 [&](const ExistentialPatternWhere& p) {
                   // Two names appear because the variant's name, PatternWhere, differs from that
                   // of the record inside it.
                   w.text("PatternWhere(ExistentialPatternWhere { pattern: ");
                   write_paths(w, p.pattern);
                   w.text(", where_: ");
                   write_where(w, p.where_);
                   w.text(" })");
                 },
                 [&](const RegularQuery& q) {
                   // The clauses of a subquery are written by direct calls to write_clause, but
                   // the expressions inside them go back through w.child, so subqueries nested in
                   // subqueries do not deepen the call stack.
                   write_call(w, "RegularQuery",
                              [&] { write_list(w, q.clauses, [&](const Clause& c) { write_clause(w, c); }); });
                 },
             },
             body.node);
}

// One node: its own fields, with child expressions left to the caller.
void write_expression(const Expression& e, Writer& w) {
  // Has to come before the visit: std::visit throws on a variant left without a value, and this
  // text promises not to fail.
  if (e.node.valueless_by_exception()) {
    w.text("<valueless>");
    return;
  }
  // Most variants render as Name(payload).
  const auto named = [&](const auto& write_payload) { write_call(w, expression_kind_name(e.kind()), write_payload); };
  // The templated first lambda takes every OperatorExpr instantiation, with write_operator picking
  // the name through op_name. There is no catch-all, so a new alternative fails to compile until
  // its text is defined.
  std::visit(
      Overload{
          [&]<class Op>(const OperatorExpr<Op>& op) { named([&] { write_operator(w, op); }); },
          [&](const PrimV& v) { named([&] { w.text(debug_prim_v(v)); }); },
          [&](const ListV& l) {
            // The kind and the payload type each add a layer: an empty list gives
            // ListE(ListV([])).
            named([&] { write_call(w, "ListV", [&] { write_children(w, l.elements); }); });
          },
          [&](const ListComprehension& c) {
            named([&] {
              w.text("ListComprehension { iterator: Iterator { var: ");
              write_quoted(w, c.iterator.var);
              w.text(", expression: ");
              w.child(*c.iterator.expression);
              w.text(" }, condition: ");
              // Both optional parts are always printed, so a comprehension with neither ends in
              // condition: None, transform: None instead of dropping the fields.
              write_optional_child(w, c.condition);
              w.text(", transform: ");
              write_optional_child(w, c.transform);
              w.text(" }");
            });
          },
          [&](const Box<PatternComprehension>& p) {
            named([&] {
              w.text("PatternComprehension { var_assign: ");
              write_optional_string(w, p->var_assign);
              w.text(", pattern: ");
              write_atoms(w, p->pattern);
              w.text(", where_: ");
              write_where(w, p->where_);
              w.text(", expr: ");
              w.child(*p->expr);
              w.text(" }");
            });
          },
          [&](const CaseExpr& c) { named([&] { write_case(w, c); }); },
          [&](const Alias& a) {
            named([&] {
              write_call(w, "Alias", [&] {
                w.child(*a.expr);
                w.text(", ");
                write_quoted(w, a.name);
              });
            });
          },
          [&](const VarE& v) { named([&] { write_quoted(w, v.name); }); },
          [&](const FunctionE& f) {  // the one record-shaped variant
            // Skips `named`, which would add a second FunctionE and parentheses around the record.
            w.text("FunctionE { name: ");
            write_quoted(w, f.name);
            w.text(", args: ");
            write_children(w, f.args);
            w.text(", distinct: ");
            write_bool(w, f.distinct);
            w.text(" }");
          },
          [&](const GeneralExpr& g) { named([&] { write_general(w, g); }); },
          [&](const ParameterE& p) { named([&] { write_quoted(w, p.name); }); },
          [&](const ArithFoldError& error) {
            named([&] {
              std::visit(Overload{
                             [&](const TypcheckError& t) {
                               // The spelling is part of the fixed output, so correcting it
                               // changes the text that tests compare.
                               write_call(w, "TypcheckError", [&] { write_quoted(w, t.message); });
                             },
                             [&](const DivisionByZero&) { w.text("DivisionByZero"); },
                         },
                         error);
            });
          },
          [&](const MapE& m) { named([&] { write_map_entries(w, m.entries); }); },
          [&](const PatternPredicate& p) {
            named([&] {
              w.text("PatternPredicate { pattern: ");
              write_atoms(w, p.pattern);
              w.text(" }");
            });
          },
          [&](const Box<ExistentialBody>& b) { named([&] { write_existential(w, *b); }); },
      },
      e.node);
}

template <class WriteRoot>
std::string render_debug(WriteRoot&& write_root) {
  // The result is dereferenced without a test, so render_tree must yield a text for these
  // arguments. write_root supplies the outermost text, and write_expression is the callback for
  // expression nodes.
  return *render_tree<Expression>(write_root, write_expression);
}

}  // namespace

std::string_view expression_kind_name(ExpressionKind kind) noexcept {
  return kExpressionKindNames[static_cast<std::size_t>(kind)];
}

std::string debug_prim_v(const PrimV& value) {
  // Starting from the name alone lets NullV finish as it is, while the other alternatives append
  // their parentheses.
  std::string out(kPrimVNames[value.index()]);
  // Overload resolution does the sorting: the exact NullV lambda beats the generic one, and the
  // std::vector<T> lambda is more specialised than const auto&, so lists do not land in the scalar
  // case. The integers 1 and 2 give IntListV([1, 2]), and an empty list keeps its type, as in
  // IntListV([]).
  std::visit(Overload{
                 [](NullV) {},
                 [&](const auto& scalar) {
                   out += '(';
                   append_scalar(out, scalar);
                   out += ')';
                 },
                 [&]<class T>(const std::vector<T>& list) {
                   out += '(';
                   append_list(out, list, [&](const T& item) { append_scalar(out, item); });
                   out += ')';
                 },
             },
             value);
  return out;
}

std::string debug_expression(const Expression& expression) {
  // The root is handed over as a child, so it takes the same path through write_expression as any
  // nested node.
  return render_debug([&](Writer& w) { w.child(expression); });
}

std::string debug_clause(const Clause& clause) {
  // A clause is not an Expression and cannot be a child, so it is written directly as the root
  // text; path patterns and atoms below work the same way.
  return render_debug([&](Writer& w) { write_clause(w, clause); });
}

std::string debug_path_pattern(const PathPattern& path) {
  return render_debug([&](Writer& w) { write_path_pattern(w, path); });
}

std::string debug_pattern_atom(const PatternAtom& atom) {
  return render_debug([&](Writer& w) { write_pattern_atom(w, atom); });
}

}  // namespace zarn::ql
