/*
 * Analyses the clauses that bring rows into a query, and the index procedure calls, into Clause
 * values. Each analysis binds the variables of its clause in the shared context, so later clauses
 * can read them. A procedure call is first resolved from its dotted name, then checked for
 * argument count and yielded names, and only then are variables bound and expressions analysed.
 */
#include "ql/analyzer/reading_clause.h"

#include "ql/analyzer/expression_analysis.h"
#include "ql/analyzer/pattern_analysis.h"
#include "types/overload.h"

namespace zarn::ql {
namespace {

// Carries no span, and converts to whichever Analysis result the caller returns.
types::Unexpected<FatalAnalysisError> not_supported() { return fatal(FatalAnalysisErrorKind::NotSupportedYet); }

// Decides both the accepted argument count and the clause type that is built.
enum class Family : std::uint8_t { Fulltext, Vector };

// The entity view points at string literals, so it stays valid after the parsed call is gone.
struct Procedure {
  Family family = Family::Fulltext;
  EntityKind target = EntityKind::Node;
  std::string_view entity;  // "node" or "relationship"
};

// Matches exactly three namespace parts and compares them case-sensitively, so
// db.index.fulltext.querynodes gives nullopt.
std::optional<Procedure> resolve(const ParseProcedureInvocation& call) {
  const auto& ns = call.namespace_;
  if (ns.size() != 3 || ns[0] != "db" || ns[1] != "index") return std::nullopt;
  Procedure p;
  if (ns[2] == "fulltext") {
    p.family = Family::Fulltext;
  } else if (ns[2] == "vector") {
    p.family = Family::Vector;
  } else {
    return std::nullopt;
  }
  if (call.name == "queryNodes") {
    p.target = EntityKind::Node;
    p.entity = "node";
  } else if (call.name == "queryRelationships") {
    p.target = EntityKind::Relationship;
    p.entity = "relationship";
  } else {
    return std::nullopt;
  }
  return p;
}

// The limit of a full-text call's options map: {} or {limit: n}.
Analysis<std::optional<Expression>> fulltext_limit(Expression options) {
  // Works on the analysed expression: {limit: 5} gives the expression 5, {} gives no limit, and
  // {limit: 5, x: 1} or anything but a map literal is refused. The value itself is not checked
  // here.
  auto* map = std::get_if<MapE>(&options.node);
  if (map == nullptr || map->entries.size() > 1) return not_supported();
  if (map->entries.empty()) return std::optional<Expression>{};
  if (map->entries.front().key != "limit") return not_supported();
  return std::optional<Expression>(std::move(map->entries.front().value));
}

}  // namespace

Analysis<Clause> analyze_reading_clause(AnalysisContext& ctx, const ParseReadingClause& clause) {
  return std::visit(types::Overload{
                        [&](const ParseMatch& m) { return analyze_match(ctx, m); },
                        [&](const ParseUnwind& u) { return analyze_unwind(ctx, u); },
                        [&](const ParseInQueryCall& c) {
                          return analyze_procedure_call(ctx, c.invocation, c.yield ? &*c.yield : nullptr);
                        },
                    },
                    clause);
}

Analysis<Clause> analyze_match(AnalysisContext& ctx, const ParseMatch& match) {
  // Patterns come before WHERE, so that the predicate can read the variables they bind.
  ZARN_ANALYZE(patterns, analyze_path_patterns(ctx, match.body.pattern));
  MatchClause out{std::move(patterns), std::nullopt};
  if (match.body.where) {
    ZARN_ANALYZE(where, analyze_expression_value(ctx, **match.body.where));
    out.where_ = Where{std::move(where)};
  }
  if (match.optional) return Clause(OptionalMatchClause{std::move(out)});
  return Clause(std::move(out));
}

Analysis<Clause> analyze_unwind(AnalysisContext& ctx, const ParseUnwind& unwind) {
  // The variable is bound as DynVarType whatever the list holds; the analysed list does not refine
  // it.
  bind_new_variable(ctx, unwind.variable.name, unwind.variable.span, DynVarType{});
  ZARN_ANALYZE(list, analyze_expression_value(ctx, *unwind.expression));
  return Clause(UnwindClause{std::move(list), unwind.variable.name});
}

Analysis<Clause> analyze_procedure_call(AnalysisContext& ctx, const ParseProcedureInvocation& call,
                                        const ParseYieldItems* yield) {
  const std::optional<Procedure> procedure = resolve(call);
  if (!procedure) return not_supported();
  const std::size_t argc = call.args ? call.args->size() : 0;
  const bool fulltext = procedure->family == Family::Fulltext;
  // Full-text calls take two arguments and an optional options map; vector calls take exactly
  // three. A call without an argument list counts as zero and is refused here, which is what makes
  // the later dereference of call.args valid.
  if (fulltext ? (argc != 2 && argc != 3) : argc != 3) return not_supported();

  std::string entity_var(procedure->entity);
  std::string score_var = "score";
  if (yield != nullptr) {
    // YIELD node AS n, score gives the names n and score. An item left out keeps its default name
    // and is still bound, and if an item is repeated the last one wins. Yielding relationship from
    // queryNodes is refused, since the name must match the procedure's own entity.
    for (const ParseYieldItem& item : yield->items) {
      const std::string& chosen = item.alias ? *item.alias : item.name;
      if (item.name == procedure->entity) {
        entity_var = chosen;
      } else if (item.name == "score") {
        score_var = chosen;
      } else {
        return not_supported();
      }
    }
  }
  // Both names are bound before the YIELD's WHERE is analysed, so its predicate can filter on
  // them.
  bind_new_variable(ctx, entity_var, std::nullopt, DynVarType{});
  bind_new_variable(ctx, score_var, std::nullopt, DynVarType{});

  std::optional<Where> where;
  if (yield != nullptr && yield->where) {
    ZARN_ANALYZE(predicate, analyze_expression_value(ctx, **yield->where));
    where = Where{std::move(predicate)};
  }
  std::vector<Expression> args;
  for (const ParseExpr& arg : *call.args) {
    ZARN_ANALYZE(analyzed, analyze_expression_value(ctx, arg));
    args.push_back(std::move(analyzed));
  }
  if (!fulltext) {
    // Also built for relationships; the target field tells the two apart.
    return Clause(VectorQueryNodesClause{procedure->target, std::move(args[0]), std::move(args[1]),
                                         std::move(args[2]), std::move(entity_var), std::move(score_var),
                                         std::move(where)});
  }
  std::optional<Expression> limit;
  // The third argument of a full-text call is the options map, from which only the limit
  // expression goes into the clause.
  if (args.size() == 3) {
    ZARN_ANALYZE(found, fulltext_limit(std::move(args[2])));
    limit = std::move(found);
  }
  return Clause(FulltextQueryNodesClause{procedure->target, std::move(args[0]), std::move(args[1]), std::move(limit),
                                         std::move(entity_var), std::move(score_var), std::move(where)});
}

}  // namespace zarn::ql
