#pragma once
// Random expressions of a given type over the variables in scope: literals
// and properties, arithmetic, text and list functions, comprehensions,
// temporal values and their accessors, path functions, maps, CASE, and
// predicates (comparisons, AND/OR/XOR/NOT, IS NULL, IN, STARTS WITH, label
// tests, pattern predicates, EXISTS, quantifiers), and now and then integers
// at the 64-bit bounds with operations that overflow at them. Nodes,
// relationships and paths also stand inside list and map literals and lists
// bound by WITH, are read back out of them, and are compared and tested for
// null as bare variables.

#include <string>

#include "grammar_choice.h"
#include "query_model.h"
#include "random_source.h"

namespace querycheck {

class ExpressionGrammar {
 public:
  ExpressionGrammar(RandomSource& random, Scope scope) : random_(random), scope_(std::move(scope)) {}

  std::string value(Type type, int depth = 0);
  std::string predicate(int depth = 0);
  // A projection item of a random type; sometimes an accessor item (n.d.year).
  ProjectionItem item(int depth = 0);
  ProjectionItem aggregate_item();
  // A list to UNWIND; `element` receives the type of its elements.
  std::string unwind_list(Type& element, VarKind& element_kind);
  // A literal of the type (for property maps and comparisons), marked.
  std::string literal(Type type);
  // A type a value may be generated for.
  Type random_type();
  Type comparable_type();
  // A list literal of one node, relationship or path variable bound in
  // every row, once or twice ([p], [n, n]), with its type and the kind of
  // variable it binds (a list of relationships binds like r*1..2); false
  // when there is none.
  bool graph_list(ProjectionItem& item, VarKind& kind);
  // A list or map literal holding nodes, relationships or paths ([b], {k: p});
  // an empty expression when none is in scope.
  ProjectionItem graph_container();

 private:
  std::string leaf(Type type);
  std::string property(Type type);  // empty when no variable in scope has such a key
  std::string variable_of(Type type);
  std::string entity_of(VarKind kind, bool allow_nullable = true);
  std::string comparison(int depth);
  std::string exists_predicate(int depth);
  // [(node)-->(y) WHERE ... | y] over a node in scope; the engine takes a
  // pattern comprehension as the argument of size() only.
  std::string pattern_comprehension(const std::string& node);
  std::string pattern_predicate();
  std::string comprehension(Type element, Type result, int depth);
  std::string int_value(int depth);
  std::string float_value(int depth);
  std::string text_value(int depth);
  std::string number_list(int depth);
  std::string text_list(int depth);
  std::string temporal_value(Type type, int depth);
  std::string any_value(int depth);
  std::string fresh_local();
  std::string list_operand(Type type);

  // function_grammar.cpp: adds producers of values of `type`.
  void add_function_choices(Type type, int depth, Choices& choices);

  // bound_grammar.cpp
  // Adds a producer of values of `type` around integers at the 64-bit bounds.
  void add_bound_choices(Type type, int depth, Choices& choices);
  // An integer at the bounds, or any integer expression.
  std::string bound_operand(int depth);

  // entity_value_grammar.cpp
  // The variable read back out of a value: [v][0], head([v]), {k: v}.k, ...
  std::string held(const std::string& name);
  // The name, now and then held.
  std::string ref(const std::string& name);
  // A path: a path variable (maybe held) or an element of a list of one
  // path bound by WITH; empty when there is none.
  std::string path_value();
  // A path read out of a value, never the bare variable; empty when there
  // is none.
  std::string held_path_value();
  // A read of a property of a path, bare or held, which is a type error
  // (p.name of a bare path variable before the statement runs).
  std::string path_property();
  std::string graph_variable(bool allow_nullable);
  // Bare variables tested for null, compared and looked up in lists.
  std::string entity_predicate();
  // length() of a list, which is a type error.
  std::string length_of_list();

  RandomSource& random_;
  Scope scope_;
  int locals_ = 0;
};

}  // namespace querycheck
