#pragma once
// A generated query as clauses the oracles can take apart and put together
// again: WHERE conjuncts, projection items, ORDER BY keys and the variables in
// scope after each clause are kept separately until the text is rendered.

#include <string>
#include <vector>

namespace querycheck {

// Value types the grammar tracks for variables and expressions.
// PathList is a list literal holding one path (once or more), so that any
// element of it is that path whatever the order.
enum class Type { Int, Float, Text, Bool, NumberList, TextList, Date, DateTime, LocalDateTime, LocalTime, Duration, Map, NodeList, PathList, Any };

enum class VarKind { Node, Relationship, RelationshipList, Path, Value };

struct Variable {
  std::string name;
  VarKind kind = VarKind::Value;
  Type type = Type::Any;  // for values
  bool nullable = false;  // bound by OPTIONAL MATCH, or a value that may be null
};

using Scope = std::vector<Variable>;

// Union and UnionAll stand between the parts of a combined query.
enum class ClauseKind { Match, OptionalMatch, Unwind, With, Return, Create, Merge, Set, Remove, Delete, DetachDelete, Union, UnionAll };

struct ProjectionItem {
  std::string expression;
  std::string alias;  // empty: the item is written as the bare expression
  bool aggregate = false;
  Type type = Type::Any;
  VarKind kind = VarKind::Value;
  // For an accessor item such as n.d.year: the value it is applied to (n.d)
  // and the accessor (".year"); empty otherwise.
  std::string accessed;
  std::string accessor;
};

// An item written as `expression AS alias` (a bare expression when alias is empty).
ProjectionItem projection_item(std::string expression, std::string alias, bool aggregate = false);

struct Clause {
  ClauseKind kind = ClauseKind::Match;
  std::string body;                // patterns, "list AS x", write items
  std::vector<std::string> where;  // conjuncts, joined with AND
  bool star = false;               // WITH * / RETURN *
  bool distinct = false;
  std::vector<ProjectionItem> items;
  std::vector<std::string> order_by;  // keys with their direction
  std::string skip;
  std::string limit;
  bool order_is_total = false;  // equal ORDER BY keys mean equal rows
  Scope scope_after;            // the variables visible after the clause
};

struct Query {
  std::vector<Clause> clauses;
  // Rows bound as the parameter $rows (JSON), for row-driven writes; empty
  // when the query reads no parameter.
  std::string rows_json;

  // The text with literal marks removed (see mark_literal).
  std::string text() const;
  // The text with the marks kept, for the substitution of equal literals.
  std::string marked_text() const;
  bool writes() const;
  bool has_aggregation_in(std::size_t clause) const;
};

std::string render_clause(const Clause& clause);

// A literal the grammar wrote where any equal value may stand instead (in a
// comparison, an IN list or a property map) is marked, so that the
// canonical-equality oracle can swap it for an equal literal written apart.
std::string mark_literal(const std::string& literal);
std::string strip_marks(const std::string& text);

bool is_entity(VarKind kind);

// The variable read back out of a value that holds it: [v][0], head([v]),
// {k: v}.k, last([null, v]) or [v, v][1] for `form` 0 to kHeldForms - 1.
constexpr int kHeldForms = 5;
std::string held_in_value(const std::string& name, int form);

// A clause with a body (patterns, "list AS x", write items).
Clause clause_of(ClauseKind kind, std::string body, Scope scope_after = {});

// Where `name` stands as a whole name in an expression's text: not inside a
// longer name, not a property key (n.name) and not a parameter ($name).
std::vector<std::size_t> name_readings(const std::string& text, const std::string& name);

}  // namespace querycheck
