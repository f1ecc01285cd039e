/*
 * Checks parsed expressions and builds the AST expressions from them, each paired with an inferred
 * type and a source locator. analyze_expression is the recursive entry: it guards the nesting
 * depth and dispatches on the kind of node, and the handlers call back into it for their operands.
 * Fatal errors are returned and end the walk, while semantic errors are collected in ctx and
 * analysis carries on with a usable result. A type can carry a known constant value, which the
 * prefix and null checks use to work out the value of their own result. The context also holds the
 * variable scopes and the place that decides whether an aggregate may stand, so the order in which
 * parts are analyzed matters.
 */
#include "ql/analyzer/expression_analysis.h"

#include <cstdint>
#include <limits>
#include <set>

#include "ql/analyzer/aggregate_analysis.h"
#include "ql/analyzer/binary_infix_expression.h"
#include "ql/analyzer/function_names.h"
#include "ql/analyzer/list_literal_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "ql/analyzer/query_analysis.h"
#include "ql/ast/parse_construction.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

// Held unsigned because integer literals arrive as unsigned magnitudes, with the minus sign as a
// separate prefix operation.
constexpr std::uint64_t kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

Box<Expression> box_expr(Expression e) { return Box<Expression>(std::move(e)); }
Expression value(PrimV v) { return Expression(std::move(v)); }

SourceLocator locator(LocatorKind kind, TokenSpan span) { return SourceLocator{kind, span}; }

// ---- atoms -------------------------------------------------------------------------

Analysis<AnalyzedExpr> analyze_literal(const LiteralValue& literal, const SourceLocator& at) {
  // Each type is built with the literal's value, not just its kind, so that enclosing operators
  // can compute with it.
  return std::visit(
      types::Overload{
          [&](bool b) -> Analysis<AnalyzedExpr> { return AnalyzedExpr{bool_type(b), at, value(PrimV(b))}; },
          [&](const NullLiteral&) -> Analysis<AnalyzedExpr> { return AnalyzedExpr{null_type(), at, value(NullV{})}; },
          [&](const TokenText& t) -> Analysis<AnalyzedExpr> {
            return AnalyzedExpr{string_type(t.str()), at, value(PrimV(t.str()))};
          },
          [&](const IntegerLiteral& i) -> Analysis<AnalyzedExpr> {
            // The largest literal accepted here is 9223372036854775807. One more is valid only
            // directly after a minus, and analyze_prefix handles that case without coming here.
            if (i.value > kI64Max) return fatal(FatalAnalysisErrorKind::IntegerOverflow, at.span);
            const auto v = static_cast<std::int64_t>(i.value);
            return AnalyzedExpr{integer_type(v), at, value(PrimV(v))};
          },
          [&](double d) -> Analysis<AnalyzedExpr> { return AnalyzedExpr{real_type(d), at, value(PrimV(d))}; },
      },
      literal);
}

Analysis<std::vector<Expression>> analyze_values(AnalysisContext& ctx, const std::vector<ParseExpr>& exprs) {
  std::vector<Expression> out;
  out.reserve(exprs.size());
  // Values are analyzed from left to right, so collected findings keep the written order. A fatal
  // error in one drops the whole list.
  for (const ParseExpr& e : exprs) {
    ZARN_ANALYZE(analyzed, analyze_expression_value(ctx, e));
    out.push_back(std::move(analyzed));
  }
  return out;
}

Analysis<std::optional<Box<Expression>>> analyze_optional(AnalysisContext& ctx,
                                                          const std::optional<SharedBox<ParseExpr>>& expr) {
  if (!expr) return std::optional<Box<Expression>>{};
  ZARN_ANALYZE(analyzed, analyze_expression_value(ctx, **expr));
  return std::optional<Box<Expression>>(box_expr(std::move(analyzed)));
}

Analysis<Expression> analyze_case(AnalysisContext& ctx, const ParseCase& c) {
  std::vector<When> when;
  // The alternatives are analyzed first, then ELSE, then the tested expression, so findings are
  // collected in that order even though the test is written first.
  for (const ParseWhenThen& alternative : c.alternatives) {
    ZARN_ANALYZE(w, analyze_expression_value(ctx, *alternative.when));
    ZARN_ANALYZE(t, analyze_expression_value(ctx, *alternative.then));
    when.push_back(When{box_expr(std::move(w)), box_expr(std::move(t))});
  }
  Expression otherwise;  // no ELSE: the null literal
  if (c.else_) {
    ZARN_ANALYZE(e, analyze_expression_value(ctx, **c.else_));
    otherwise = std::move(e);
  }
  // Without a tested expression each WHEN is a condition of its own (GCase). With one, SCase keeps
  // the test beside the alternatives.
  if (!c.test) return Expression(CaseExpr(GCase{std::move(when), box_expr(std::move(otherwise))}));
  ZARN_ANALYZE(test, analyze_expression_value(ctx, **c.test));
  return Expression(CaseExpr(SCase{box_expr(std::move(test)), std::move(when), box_expr(std::move(otherwise))}));
}

Analysis<Expression> analyze_list_comprehension(AnalysisContext& ctx, const ParseListComprehension& c) {
  // The list is analyzed before the nested scope opens, so the iteration variable is not visible
  // in it: in [x IN x | x + 1] the second x is the outer variable.
  ZARN_ANALYZE(list, analyze_expression_value(ctx, *c.filter.list));
  return with_nested_scope(ctx, [&]() -> Analysis<Expression> {
    // The variable hides an outer one of the same name for the filter and the projection. Its type
    // is dynamic because the element type of the list is not tracked here.
    shadow_variable(ctx, c.filter.var, DynVarType{});
    // Set only after the list was analyzed, so the list keeps the place of the surrounding
    // expression while the filter and the projection get this one.
    const AggregatePlace place(ctx, "in a list comprehension");
    ZARN_ANALYZE(condition, analyze_optional(ctx, c.filter.where));
    ZARN_ANALYZE(transform, analyze_optional(ctx, c.projection));
    // A missing filter or projection stays an empty optional and is not replaced by a default
    // expression.
    return Expression(ListComprehension{ComprehensionIterator{c.filter.var, box_expr(std::move(list))},
                                        std::move(condition), std::move(transform)});
  });
}

Analysis<Expression> analyze_pattern_comprehension(AnalysisContext& ctx, const ParsePatternComprehension& c) {
  return with_nested_scope(ctx, [&]() -> Analysis<Expression> {
    // The path variable is optional, and a reserved name is reported without ending the analysis.
    if (c.var) reject_reserved_name(ctx, *c.var, std::nullopt);
    const AggregatePlace place(ctx, "in a pattern comprehension");
    // The pattern must come before the predicate and the projection, since both may use the names
    // it binds.
    ZARN_ANALYZE(pattern, analyze_comprehension_pattern(ctx, c.pattern));
    std::optional<Where> where;
    if (c.where) {
      ZARN_ANALYZE(predicate, analyze_expression_value(ctx, **c.where));
      where = Where{std::move(predicate)};
    }
    ZARN_ANALYZE(projection, analyze_expression_value(ctx, *c.projection));
    return Expression(Box<PatternComprehension>(
        PatternComprehension{c.var, std::move(pattern), std::move(where), box_expr(std::move(projection))}));
  });
}

Analysis<Expression> analyze_quantifier(AnalysisContext& ctx, const ParseQuantifier& q) {
  // As in a list comprehension, the list is analyzed outside the scope of the iteration variable.
  // The whole test is then rewritten as a function call over a comprehension: any(x IN xs WHERE x
  // > 0) becomes __zarn_any([x IN xs | x > 0]).
  ZARN_ANALYZE(list, analyze_expression_value(ctx, *q.filter.list));
  ZARN_ANALYZE(predicate, with_nested_scope(ctx, [&]() -> Analysis<Expression> {
                 shadow_variable(ctx, q.filter.var, DynVarType{});
                 const AggregatePlace place(ctx, "in a list predicate");
                 // Without WHERE each element counts as a match.
                 if (!q.filter.where) return value(PrimV(true));
                 return analyze_expression_value(ctx, **q.filter.where);
               }));
  std::string name = "__zarn_all";
  if (q.kind == QuantifierKind::Any) name = "__zarn_any";
  if (q.kind == QuantifierKind::Single) name = "__zarn_single";
  // None is expressed as "all do not match", so it keeps the name __zarn_all: none(x IN xs WHERE x
  // > 5) becomes __zarn_all([x IN xs | NOT x > 5]).
  if (q.kind == QuantifierKind::None) {
    predicate = BooleanExpr{BooleanOp::Not, box_expr(std::move(predicate)), std::nullopt};
  }
  std::vector<Expression> args;
  // The predicate goes into the projection slot and the filter slot stays empty. The function thus
  // receives one result per element; as a filter, the predicate would drop the elements that fail
  // and __zarn_all could not see them.
  args.push_back(ListComprehension{ComprehensionIterator{q.filter.var, box_expr(std::move(list))}, std::nullopt,
                                   box_expr(std::move(predicate))});
  return Expression(FunctionE{std::move(name), std::move(args), false});
}


// The names an existence test binds are its own: the query after it cannot
// see them. Aggregates stand only in the projections of its own query.
Analysis<Expression> analyze_exists(AnalysisContext& ctx, const ParseExistentialSubquery& e, TokenSpan span) {
  // Set before the two forms part, so it covers the pattern form with its WHERE as well as the
  // full subquery.
  const AggregatePlace place(ctx, kOutsideProjection);
  if (const auto* body = std::get_if<ParseMatchBody>(&e.body)) {
    return with_nested_scope(ctx, [&]() -> Analysis<Expression> {
      // Patterns first: the WHERE below may refer to the variables they bind in this scope.
      ZARN_ANALYZE(patterns, analyze_path_patterns(ctx, body->pattern));
      std::optional<Where> where;
      if (body->where) {
        ZARN_ANALYZE(predicate, analyze_expression_value(ctx, **body->where));
        where = Where{std::move(predicate)};
      }
      return Expression(
          Box<ExistentialBody>(ExistentialBody{ExistentialPatternWhere{std::move(patterns), std::move(where)}}));
    });
  }
  const ParseRegularQuery& query = *std::get<SharedBox<ParseRegularQuery>>(e.body);
  ZARN_ANALYZE(clauses, analyze_subquery(ctx, query, span));
  return Expression(Box<ExistentialBody>(ExistentialBody{RegularQuery{std::move(clauses)}}));
}

Analysis<AnalyzedExpr> analyze_atom(AnalysisContext& ctx, const ParseAtom& atom) {
  const SourceLocator at = locator(LocatorKind::Atom, atom.span);
  // Pairs the result of a handler that yields only an expression with the type its kind of atom
  // has, and passes a fatal error on unchanged.
  const auto with_type = [&](AnalysisType type, Analysis<Expression> e) -> Analysis<AnalyzedExpr> {
    if (!e) return types::unexpected(std::move(e).error());
    return AnalyzedExpr{std::move(type), at, std::move(e).value()};
  };
  return std::visit(
      types::Overload{
          [&](const LiteralValue& literal) { return analyze_literal(literal, at); },
          [&](const ParseListLiteral& list) -> Analysis<AnalyzedExpr> {
            ZARN_ANALYZE(folded, analyze_list_literal(ctx, list));
            return AnalyzedExpr{ListType{}, at, std::move(folded)};
          },
          [&](const ParseMapLiteral& map) -> Analysis<AnalyzedExpr> {
            ZARN_ANALYZE(entries, analyze_map_literal(ctx, map.entries));
            return AnalyzedExpr{MapType{}, at, MapE{std::move(entries)}};
          },
          [&](const ParseParameter& p) -> Analysis<AnalyzedExpr> {
            // The value of a parameter is not known during analysis, so its type is dynamic and
            // the type checks let it pass.
            return AnalyzedExpr{DynVarType{}, at, ParameterE{p.name}};
          },
          [&](const ParseCase& c) { return with_type(DynVarType{}, analyze_case(ctx, c)); },
          [&](const ParseCountStar&) -> Analysis<AnalyzedExpr> {
            check_aggregate_place(ctx, "count", atom.span);
            std::vector<Expression> args;
            // The star travels as a variable named "*". It is built directly and never looked up
            // in the scope.
            args.push_back(VarE{"*"});
            return AnalyzedExpr{integer_type(), at, FunctionE{"COUNT", std::move(args), false}};
          },
          [&](const ParseListComprehension& c) { return with_type(ListType{}, analyze_list_comprehension(ctx, c)); },
          [&](const ParsePatternComprehension& c) {
            return with_type(ListType{}, analyze_pattern_comprehension(ctx, c));
          },
          [&](const ParseQuantifier& q) { return with_type(bool_type(), analyze_quantifier(ctx, q)); },
          [&](const ParsePatternPredicate& p) -> Analysis<AnalyzedExpr> {
            // The nested scope keeps names introduced by the pattern from reaching the expressions
            // around it.
            ZARN_ANALYZE(atoms, with_nested_scope(ctx, [&] { return analyze_pattern_chain(ctx, p.pattern); }));
            return AnalyzedExpr{PathType{}, at, PatternPredicate{std::move(atoms)}};
          },
          [&](const ParseParenthesized& p) { return analyze_expression(ctx, *p.inner); },
          [&](const ParseFunctionInvocation& f) -> Analysis<AnalyzedExpr> {
            std::string name;
            // Joins the namespace parts with dots: parts "a" and "b" with the name "f" give
            // "a.b.f".
            for (const std::string& part : f.namespace_) name += part + ".";
            name += f.name;
            // Only a name without a namespace can be an aggregate, so a.count(x) is treated as an
            // ordinary function.
            const bool aggregate = f.namespace_.empty() && is_aggregate_function(f.name);
            // Must run before the place changes below, or an aggregate would be judged as standing
            // inside itself.
            if (aggregate) check_aggregate_place(ctx, f.name, atom.span);
            // The arguments of an aggregate get a place of their own, so in count(sum(x)) the
            // inner call is checked as "inside another aggregate". Other functions hand on the
            // current place, which keeps an aggregate nested in them subject to the same rule.
            const AggregatePlace place(ctx, aggregate ? "inside another aggregate" : ctx.aggregate_place);
            ZARN_ANALYZE(args, analyze_values(ctx, f.args));
            // Only the first argument is checked. The test for an empty list is needed because
            // args.front() requires an element.
            if (f.namespace_.empty() && reads_entity_state(f.name) && !args.empty()) {
              check_not_deleted(ctx, args.front(), atom.span);
            }
            return AnalyzedExpr{DynVarType{}, at, FunctionE{std::move(name), std::move(args), f.distinct}};
          },
          [&](const ParseExistentialSubquery& e) { return with_type(bool_type(), analyze_exists(ctx, e, atom.span)); },
          [&](const ParseVariable& v) -> Analysis<AnalyzedExpr> {
            return AnalyzedExpr{lookup_variable(ctx, v.name, atom.span), at, VarE{v.name}};
          },
      },
      atom.node);
}

// ---- prefix, null check, postfix, labels -----------------------------------------

bool is_two_to_the_63(const ParseExpr& operand) {
  // Matches a bare literal only. In -(9223372036854775808) the operand is a parenthesized atom, so
  // the literal is analyzed by itself and overflows.
  const ParseAtom* atom = operand.atom();
  if (atom == nullptr) return false;
  const auto* literal = std::get_if<LiteralValue>(&atom->node);
  if (literal == nullptr) return false;
  const auto* integer = std::get_if<IntegerLiteral>(literal);
  return integer != nullptr && integer->value == kI64Max + 1;
}

Analysis<AnalyzedExpr> analyze_prefix(AnalysisContext& ctx, const PrefixOperation& p) {
  const SourceLocator at = locator(LocatorKind::Unary, p.span);
  // Has to precede the analysis of the operand: 9223372036854775808 alone is a fatal overflow, yet
  // with the minus it is the smallest 64-bit integer.
  if (p.op == PrefixOperator::Minus && is_two_to_the_63(*p.operand)) {
    return AnalyzedExpr{integer_type(kI64Min), at, value(PrimV(kI64Min))};
  }
  ZARN_ANALYZE(operand, analyze_expression(ctx, *p.operand));
  if (p.op == PrefixOperator::Not) {
    AnalysisType type = bool_type();
    if (const auto* b = atomic_as<BoolType>(operand.type)) {
      // Only the type is computed: NOT true gets a type with the known value false, while the
      // expression stays a NOT node.
      if (b->value) type = bool_type(!*b->value);
    } else if (!is_dyn(operand.type)) {
      // The mismatch is collected, and the result is still a boolean, so the enclosing expression
      // can be checked further.
      push_type_mismatch(ctx, {bool_type()}, operand.type, at, operand.locator);
    }
    return AnalyzedExpr{std::move(type), at,
                        BooleanExpr{BooleanOp::Not, box_expr(std::move(operand.expr)), std::nullopt}};
  }
  const bool minus = p.op == PrefixOperator::Minus;
  AnalysisType type = DynVarType{};
  bool overflow = false;
  if (const auto* i = atomic_as<IntegerType>(operand.type)) {
    // An operand whose value is unknown compares unequal to kI64Min, so only a known minimum
    // counts as overflow.
    overflow = minus && i->value == kI64Min;
    // A known value is negated, so 5 gives an integer type with the value -5. Under a minus, an
    // unknown or overflowing value gives an integer type without a value; under a plus, the
    // operand's type is kept.
    type = minus && i->value && !overflow ? integer_type(-*i->value) : minus ? integer_type() : operand.type;
  } else if (const auto* r = atomic_as<RealType>(operand.type)) {
    type = minus && r->value ? real_type(-*r->value) : operand.type;
  } else if (!is_dyn(operand.type)) {
    push_type_mismatch(ctx, {real_type(), integer_type()}, operand.type, at, operand.locator);
  }
  // Unary plus leaves no node behind. The operand's expression is returned with the locator of the
  // prefix operation.
  if (!minus) return AnalyzedExpr{std::move(type), at, std::move(operand.expr)};
  if (overflow) {
    // -(-9223372036854775808) has no 64-bit value.
    push_error(ctx, SemanticErrorKind::IntegerNumericOverflow, p.span);
  } else if (auto* prim = std::get_if<PrimV>(&operand.expr.node)) {
    // Folds a negated number into a literal, so - - 5 ends as the literal 5. The overflow branch
    // above comes first because negating the minimum is undefined behavior in C++.
    if (auto* n = std::get_if<std::int64_t>(prim)) {
      return AnalyzedExpr{std::move(type), at, value(PrimV(-*n))};
    }
    if (auto* x = std::get_if<double>(prim)) return AnalyzedExpr{std::move(type), at, value(PrimV(-*x))};
  }
  // Reached for operands that are not number literals, and after an overflow error, where the node
  // keeps the result complete.
  return AnalyzedExpr{std::move(type), at,
                      ArithmeticExpr{ArithmeticOp::Neg, box_expr(std::move(operand.expr)), std::nullopt}};
}

Analysis<AnalyzedExpr> analyze_null_check(AnalysisContext& ctx, const NullCheck& n) {
  ZARN_ANALYZE(operand, analyze_expression(ctx, *n.operand));
  // Empty means the answer is unknown. It stays so for types that are not atomic, such as lists
  // and maps.
  std::optional<bool> is_null;
  if (const auto* atomic = std::get_if<AtomicType>(&operand.type)) {
    is_null = std::visit(types::Overload{[](const NullType&) -> std::optional<bool> { return true; },
                                         [](const auto& t) -> std::optional<bool> {
                                           // An atomic type without a known value leaves the
                                           // answer open, since the value may turn out null at run
                                           // time. With a known value it cannot be null, so 1 IS
                                           // NULL is known to be false.
                                           if (!t.value) return std::nullopt;
                                           return false;
                                         }},
                         *atomic);
  }
  // Negation flips a known answer only; an unknown one stays unknown.
  if (is_null && n.negated) is_null = !*is_null;
  const ComparisonOp op = n.negated ? ComparisonOp::IsNotNull : ComparisonOp::IsNull;
  return AnalyzedExpr{bool_type(is_null), locator(LocatorKind::Unary, n.span),
                      ComparisonExpr{op, box_expr(std::move(operand.expr)), std::nullopt}};
}

void expect_list(AnalysisContext& ctx, const AnalyzedExpr& subject, const SourceLocator& at) {
  // Dynamic types pass because their real type shows only at run time.
  if (std::holds_alternative<ListType>(subject.type) || is_dyn(subject.type)) return;
  push_type_mismatch(ctx, {ListType{}}, subject.type, at, subject.locator);
}

Analysis<AnalyzedExpr> analyze_postfix(AnalysisContext& ctx, const PostfixOperation& p) {
  const SourceLocator at = locator(LocatorKind::Postfix, p.span);
  ZARN_ANALYZE(subject, analyze_expression(ctx, *p.subject));
  // From here on subject.expr is moved from; only the type and locator of subject may still be
  // read, and the expression lives in base.
  auto base = box_expr(std::move(subject.expr));
  return std::visit(
      types::Overload{
          [&](const PropertyLookup& lookup) -> Analysis<AnalyzedExpr> {
            check_not_deleted(ctx, *base, p.span);
            const AnalysisType& t = subject.type;
            // A path variable has no properties, whether or not a row
            // reaches the read.
            if (is_known_scalar(t) || std::holds_alternative<ListType>(t) || std::holds_alternative<PathType>(t)) {
              // Built by hand so that the error can carry the offending type along with its span.
              // Analysis goes on and still returns the property access.
              SemanticError error;
              error.kind = SemanticErrorKind::PropertyOfNonMap;
              error.span = p.span;
              error.actual = t;
              ctx.errors.push_back(std::move(error));
            } else if (!std::holds_alternative<NodeType>(t) && !is_dyn(t) && !std::holds_alternative<MapType>(t)) {
              push_type_mismatch(ctx, {NodeType{}, MapType{}}, t, at, subject.locator);
            }
            // The key is wrapped in a VarE and not looked up as a variable. analyze_property_chain
            // wraps its keys as string literals instead, so a PropertyAccess can carry either
            // form.
            return AnalyzedExpr{DynVarType{}, at,
                                GeneralExpr(PropertyAccess{std::move(base), box_expr(VarE{lookup.key})})};
          },
          [&](const ParseListIndex& index) -> Analysis<AnalyzedExpr> {
            ZARN_ANALYZE(i, analyze_expression(ctx, *index.index));
            // The index is checked before the subject, so when both are wrong the index mismatch
            // is collected first.
            expect_integer(ctx, i, at);
            expect_list(ctx, subject, at);
            return AnalyzedExpr{DynVarType{}, at,
                                GeneralExpr(ListAccess{std::move(base), box_expr(std::move(i.expr))})};
          },
          [&](const ParseListSlice& slice) -> Analysis<AnalyzedExpr> {
            // Both bounds are analyzed before either is checked, so findings from inside the
            // bounds come ahead of the mismatches for the bounds themselves.
            std::optional<AnalyzedExpr> lower, upper;
            if (slice.lower) {
              ZARN_ANALYZE(l, analyze_expression(ctx, **slice.lower));
              lower = std::move(l);
            }
            if (slice.upper) {
              ZARN_ANALYZE(u, analyze_expression(ctx, **slice.upper));
              upper = std::move(u);
            }
            if (lower) expect_integer(ctx, *lower, at);
            if (upper) expect_integer(ctx, *upper, at);
            expect_list(ctx, subject, at);
            // A bound left out stays empty in the range: xs[1..] sets start alone.
            Range range;
            if (lower) range.start = box_expr(std::move(lower->expr));
            if (upper) range.end = box_expr(std::move(upper->expr));
            return AnalyzedExpr{DynVarType{}, at, GeneralExpr(ListSlice{std::move(base), std::move(range)})};
          },
      },
      p.postfix);
}

Analysis<AnalyzedExpr> analyze_label_predicate(AnalysisContext& ctx, const LabelPredicate& l) {
  ZARN_ANALYZE(subject, analyze_expression(ctx, *l.subject));
  // Reading labels needs a live entity, so the subject is checked before its expression is moved
  // into the result.
  check_not_deleted(ctx, subject.expr, l.span);
  return AnalyzedExpr{VoidType{}, locator(LocatorKind::LabelPredicate, l.span),
                      GeneralExpr(AddLabels{box_expr(std::move(subject.expr)), l.labels})};
}

Analysis<AnalyzedExpr> analyze_node(AnalysisContext& ctx, const ParseExpr& expr) {
  // Does not count depth itself. Handlers must recurse through analyze_expression, not through
  // this function, or the nesting limit would be bypassed.
  return std::visit(types::Overload{
                        [&](const InfixOperation& e) { return analyze_infix(ctx, e); },
                        [&](const PrefixOperation& e) { return analyze_prefix(ctx, e); },
                        [&](const NullCheck& e) { return analyze_null_check(ctx, e); },
                        [&](const PostfixOperation& e) { return analyze_postfix(ctx, e); },
                        [&](const LabelPredicate& e) { return analyze_label_predicate(ctx, e); },
                        [&](const SharedBox<ParseAtom>& atom) { return analyze_atom(ctx, *atom); },
                    },
                    expr.node);
}

}  // namespace

Analysis<AnalyzedExpr> analyze_expression(AnalysisContext& ctx, const ParseExpr& expr) {
  // A named local, so the level stays taken until the operands below have been analyzed. Without
  // the limit, deeply nested input could exhaust the call stack.
  DepthScope depth(ctx);
  if (!depth) return fatal(FatalAnalysisErrorKind::NestingTooDeep, span_of(expr));
  return analyze_node(ctx, expr);
}

Analysis<Expression> analyze_expression_value(AnalysisContext& ctx, const ParseExpr& expr) {
  // Drops the type and locator, for callers that put no type requirement on the expression.
  ZARN_ANALYZE(analyzed, analyze_expression(ctx, expr));
  return std::move(analyzed.expr);
}

Analysis<std::vector<MapEntry>> analyze_map_literal(AnalysisContext& ctx, const std::vector<ParseMapEntry>& entries) {
  std::vector<MapEntry> out;
  std::set<std::string, std::less<>> seen;
  for (const ParseMapEntry& entry : entries) {
    ZARN_ANALYZE(v, analyze_expression_value(ctx, entry.value));
    // A repeated key is reported at its second place but not removed: {a: 1, a: 2} gives one error
    // and two entries.
    if (!seen.insert(entry.key).second) push_error(ctx, SemanticErrorKind::DuplicateMapKey, entry.key_span);
    reject_reserved_key(ctx, entry.key, entry.key_span);
    out.push_back(MapEntry{entry.key, std::move(v)});
  }
  return out;
}

Analysis<Expression> analyze_property_chain(AnalysisContext& ctx, const ParseExpr& target) {
  std::vector<const std::string*> keys;
  const ParseExpr* atom = &target;
  // Walks inward from the outermost lookup, so keys are gathered last first: for a.b.c they are c,
  // b and atom ends at a. The pointers refer into target and need it to stay alive.
  while (const auto* postfix = std::get_if<PostfixOperation>(&atom->node)) {
    const auto* lookup = std::get_if<PropertyLookup>(&postfix->postfix);
    // An index or slice ends the chain and becomes part of the base: in a[0].b only b is gathered,
    // and a[0] is analyzed as an ordinary expression.
    if (lookup == nullptr) break;
    keys.push_back(&lookup->key);
    atom = &*postfix->subject;
  }
  ZARN_ANALYZE(base, analyze_expression_value(ctx, *atom));
  // The deletion check is made once, on the base, and reported with the span of the whole chain.
  check_not_deleted(ctx, base, span_of(target));
  Expression result = std::move(base);
  // Going backwards restores the written order and nests from the inside out: a.b.c becomes the
  // access of "c" on the access of "b" on a. With no keys the base is returned as it is.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    result = GeneralExpr(PropertyAccess{box_expr(std::move(result)), box_expr(value(PrimV(**it)))});
  }
  return result;
}

}  // namespace zarn::ql
