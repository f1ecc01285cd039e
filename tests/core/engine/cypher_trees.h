/*
 * Small functions that nest into one another: expressions go into patterns and clauses, and
 * clauses into a statement. Parts are taken by value and moved into the new node, so a test can
 * pass temporaries, or a copy of a tree it uses again. Fields that a builder has no parameter for
 * get a fixed or empty value; a test that needs another value there fills in the struct itself.
 */
#pragma once
// Builders of syntax trees for engine tests: the shapes analysis produces,
// written directly so that tests do not depend on what the grammar accepts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ql/ast/statement.h"

namespace zarn::trees {

using namespace zarn::ql;

inline Expression var(std::string name) { return Expression(VarE{std::move(name)}); }
// Callers write integers as std::int64_t{1}, so that the conversion to PrimV starts from exactly
// that type.
inline Expression lit(PrimV value) { return Expression(std::move(value)); }
inline Expression str(std::string text) { return lit(PrimV(std::move(text))); }
inline Expression param(std::string name) { return Expression(ParameterE{std::move(name)}); }
// The key is stored as a variable expression too, so prop("b", "x") is b.x with a VarE on both
// sides of the access.
inline Expression prop(std::string v, std::string key) {
  return Expression(GeneralExpr(PropertyAccess{var(std::move(v)), var(std::move(key))}));
}
inline Expression boolean(BooleanOp op, Expression l, Expression r) {
  return Expression(BooleanExpr{op, std::move(l), std::move(r)});
}
// NOT shares the node type of the binary connectives: its operand is the left one and the right
// one stays empty.
inline Expression not_(Expression e) { return Expression(BooleanExpr{BooleanOp::Not, std::move(e), std::nullopt}); }
inline Expression plus(Expression l, Expression r) {
  return Expression(ArithmeticExpr{ArithmeticOp::Plus, std::move(l), std::move(r)});
}
inline Expression eq(Expression l, Expression r) {
  return Expression(ComparisonExpr{ComparisonOp::Equals, std::move(l), std::move(r)});
}
inline Expression alias(Expression e, std::string name) { return Expression(Alias{std::move(e), std::move(name)}); }
inline Expression call(std::string name, std::vector<Expression> args) {
  return Expression(FunctionE{std::move(name), std::move(args), false});
}
inline Expression list(std::vector<Expression> elements) { return Expression(ListV{std::move(elements)}); }
// The filter has no default, so a caller that wants only a projection passes std::nullopt for it.
// list_comp("x", var("list"), lit(std::int64_t{3})) is [x IN list WHERE 3].
inline Expression list_comp(std::string v, Expression source, std::optional<Expression> where,
                            std::optional<Expression> projection = std::nullopt) {
  ListComprehension lc{ComprehensionIterator{std::move(v), std::move(source)}, std::nullopt, std::nullopt};
  if (where) lc.condition = std::move(*where);
  if (projection) lc.transform = std::move(*projection);
  return Expression(std::move(lc));
}
// The body is a clause list like that of a top-level query, not a bare pattern, so it can hold its
// own MATCH, WHERE and RETURN.
inline Expression exists(std::vector<Clause> clauses) {
  return Expression(Box<ExistentialBody>(ExistentialBody{RegularQuery{std::move(clauses)}}));
}

inline PatternAtom node(std::optional<std::string> v = std::nullopt) { return NodePattern{std::move(v), {}, {}}; }
// Direction and type are fixed: edge("a", "r", "b") is (a)-[r:R]->(b). Two edges built from the
// same names therefore compare equal.
inline PatternAtom rel(std::optional<std::string> v = std::nullopt) {
  return RelationPattern{Direction::RightD, std::move(v), {"R"}, std::nullopt, {}};
}
// Takes the atoms in the order given and does not check that nodes and relationships alternate.
inline PathPattern path(std::vector<PatternAtom> atoms) { return PathPattern{std::nullopt, std::move(atoms)}; }
// (a) or (a)-[r]->(b).
inline PathPattern n(std::string a) { return path({node(std::move(a))}); }
inline PathPattern edge(std::string a, std::string r, std::string b) {
  return path({node(std::move(a)), rel(std::move(r)), node(std::move(b))});
}

// A missing condition gives no Where at all, so match({n("a")}) equals a MATCH written without
// WHERE.
inline std::optional<Where> where_of(std::optional<Expression> e) {
  if (!e) return std::nullopt;
  return Where{std::move(*e)};
}
inline Clause match(std::vector<PathPattern> paths, std::optional<Expression> where = std::nullopt) {
  return MatchClause{std::move(paths), where_of(std::move(where))};
}
inline Clause optional_match(std::vector<PathPattern> paths, std::optional<Expression> where = std::nullopt) {
  return OptionalMatchClause{MatchClause{std::move(paths), where_of(std::move(where))}};
}
inline Clause create(std::vector<PathPattern> paths) { return CreateClause{std::move(paths)}; }
// Takes one path, where match and create take a list.
inline Clause merge(PathPattern p) { return MergeClause{std::move(p), {}, {}}; }
inline Clause set(std::vector<Expression> items) { return SetClause{std::move(items)}; }
inline Clause del(std::vector<Expression> items) { return DeleteClause{std::move(items)}; }
inline Clause unwind(Expression e, std::string v) { return UnwindClause{std::move(e), std::move(v)}; }
// Returns the concrete type, for tests that need the struct itself; ret wraps the same value as a
// Clause. with_of and with are paired in the same way.
inline ReturnClause return_of(std::vector<Expression> items) {
  return ReturnClause{std::move(items), false, {}, std::nullopt, std::nullopt};
}
// The third field is the WHERE of the WITH and stays empty here; a test that needs one builds
// WithClause directly.
inline WithClause with_of(std::vector<Expression> items) {
  return WithClause{std::move(items), false, std::nullopt, {}, std::nullopt, std::nullopt};
}
inline Clause ret(std::vector<Expression> items) { return return_of(std::move(items)); }
inline Clause with(std::vector<Expression> items) { return with_of(std::move(items)); }
// The index name and the search text are string literal expressions, while "node" and "score" are
// plain names.
inline Clause fulltext_call() {
  return FulltextQueryNodesClause{EntityKind::Node, str("idx"), str("q"), std::nullopt, "node", "score", std::nullopt};
}

inline Statement query(std::vector<Clause> clauses) { return QueryStatement{std::move(clauses)}; }

}  // namespace zarn::trees
