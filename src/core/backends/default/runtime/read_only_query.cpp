#include "core/backends/default/runtime/read_only_query.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/engine_error.h"
#include "core/backends/default/runtime/literal_edge_read.h"
#include "core/backends/default/runtime/literal_projection.h"
#include "core/backends/default/runtime/native_varlen/endpoint_route.h"
#include "core/backends/default/runtime/native_varlen/varlen_plan.h"
#include "core/backends/default/runtime/read_plan_builder.h"
#include "core/backends/default/runtime/read_plan_steps.h"
#include "core/backends/default/runtime/read_write_script.h"
#include "core/backends/default/runtime/return_only_select.h"
#include "core/backends/default/runtime/store_read_catalog.h"
#include "core/backends/default/sql/read/cartesian_select.h"
#include "core/backends/default/sql/read/read_plan_sql.h"
#include "core/engine/ir/internal_names.h"
#include "core/engine/ir/lower_match_entry.h"
#include "core/engine/rowless_conjuncts.h"
#include "core/engine/segment_visitors.h"
#include "ql/ast/expression_children.h"

namespace zarn::runtime {
namespace {

namespace ir = engine::ir;

// Clauses the read plan builder takes: WITH chains, OPTIONAL MATCH, UNWIND
// and the index procedures.
bool needs_read_plan_builder(const ql::Clause& clause) {
  switch (ql::clause_kind(clause)) {
    case ql::ClauseKind::OptionalMatch:
    case ql::ClauseKind::MandatoryMatch:
    case ql::ClauseKind::With:
    case ql::ClauseKind::Unwind:
    case ql::ClauseKind::FulltextQueryNodes:
    case ql::ClauseKind::VectorQueryNodes:
      return true;
    default:
      return false;
  }
}

bool clause_has_list_comprehension(const ql::Clause& clause) {
  if (ql::clause_kind(clause) == ql::ClauseKind::Create) return false;
  bool found = false;
  ql::visit_clause_children(
      clause, [&](const ql::Expression& e) { found = found || engine::expr_has_list_comprehension(e); },
      [](const auto&) {});
  return found;
}

// Whether the expression holds a pattern comprehension, or with
// `pattern_tests` also a pattern predicate or EXISTS {}.
bool holds_pattern_form(const ql::Expression& expr, bool pattern_tests) {
  return !ql::walk_expression(expr, [pattern_tests](const ql::Expression& e) {
    switch (e.kind()) {
      case ql::ExpressionKind::PatternComprehensionE:
        return ql::WalkStep::Stop;
      case ql::ExpressionKind::PatternPredicateE:
      case ql::ExpressionKind::ExistentialSubqueryE:
        return pattern_tests ? ql::WalkStep::Stop : ql::WalkStep::Continue;
      default:
        return ql::WalkStep::Continue;
    }
  });
}

// What only the staged pipeline writes in a projection (RETURN or WITH):
// pattern counts anywhere in it, and pattern predicates and EXISTS {} among
// its items and sort keys (a WITH's WHERE tests patterns on every route).
bool projection_needs_staged_pipeline(const ql::Clause& clause) {
  const auto items_test_patterns = [](const auto& projection) {
    const auto tests = [](const ql::Expression& e) { return holds_pattern_form(e, true); };
    return std::any_of(projection.exprs.begin(), projection.exprs.end(), tests) ||
           std::any_of(projection.order_by.begin(), projection.order_by.end(),
                       [&](const ql::SortItem& sort) { return tests(sort.expr); });
  };
  if (const auto* with = std::get_if<ql::WithClause>(&clause)) {
    if (items_test_patterns(*with)) return true;
  } else if (const auto* ret = std::get_if<ql::ReturnClause>(&clause)) {
    if (items_test_patterns(*ret)) return true;
  } else {
    return false;
  }
  bool counts = false;
  ql::visit_clause_children(
      clause, [&](const ql::Expression& e) { counts = counts || holds_pattern_form(e, false); },
      [](const auto&) {});
  return counts;
}

// Whether a RETURN or WITH pages its rows (SKIP or LIMIT) where it or a
// WITH before it projects an item that may fail (item_may_fail; the names a
// pattern binds to one node or relationship hold one) and no sort key
// names. Such an item is computed on every row its projection receives,
// cut or not; the fast path's SELECT, which may fold a WITH into what
// follows, computes the values of the rows it keeps, so the staged pipeline
// reads the statement.
bool pages_items_that_may_fail(const std::vector<ql::Clause>& clauses) {
  const auto pages = [](const ql::Clause& clause) {
    if (const auto* with = std::get_if<ql::WithClause>(&clause)) return with->skip || with->limit;
    const auto* ret = std::get_if<ql::ReturnClause>(&clause);
    return ret != nullptr && (ret->skip || ret->limit);
  };
  if (std::none_of(clauses.begin(), clauses.end(), pages)) return false;
  engine::NameSet entities;
  for (const ql::Clause& clause : clauses) {
    const ql::MatchClause* match = std::get_if<ql::MatchClause>(&clause);
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) match = &optional->match_;
    if (match != nullptr) entities.merge(engine::single_entity_variables(match->pattern));
  }
  const auto holds_entity = [&entities](const std::string& name) { return entities.contains(name); };
  // An item a sort key names is computed on every row it sorts.
  const auto sorted_by = [](const auto& projection, const ql::Expression& item) {
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    return alias != nullptr && std::any_of(projection.order_by.begin(), projection.order_by.end(),
                                           [alias](const ql::SortItem& key) {
                                             const auto* var = std::get_if<ql::VarE>(&key.expr.node);
                                             return var != nullptr && var->name == alias->name;
                                           });
  };
  // Nor can id() of a name that holds a node or relationship fail.
  const auto entity_id = [&holds_entity](const ql::Expression& item) {
    const auto* alias = std::get_if<ql::Alias>(&item.node);
    const auto* call = std::get_if<ql::FunctionE>(&(alias != nullptr ? *alias->expr : item).node);
    if (call == nullptr || call->args.size() != 1 || !ir::ascii_iequals(call->name, "id")) return false;
    const auto* var = std::get_if<ql::VarE>(&call->args.front().node);
    return var != nullptr && holds_entity(var->name);
  };
  bool failing_item = false;
  const auto pages_after_failing_item = [&](const auto& projection) {
    failing_item = failing_item || std::any_of(projection.exprs.begin(), projection.exprs.end(),
                                               [&](const ql::Expression& item) {
                                                 return engine::item_may_fail(item, holds_entity) &&
                                                        !sorted_by(projection, item) && !entity_id(item);
                                               });
    return failing_item && (projection.skip || projection.limit);
  };
  return std::any_of(clauses.begin(), clauses.end(), [&pages_after_failing_item](const ql::Clause& clause) {
    if (const auto* with = std::get_if<ql::WithClause>(&clause)) return pages_after_failing_item(*with);
    if (const auto* ret = std::get_if<ql::ReturnClause>(&clause)) return pages_after_failing_item(*ret);
    return false;
  });
}

// The names that hold a path: the path variables a MATCH names and the WITH
// aliases of such names (WITH p AS q).
std::set<std::string, std::less<>> path_names(const std::vector<ql::Clause>& clauses) {
  std::set<std::string, std::less<>> paths;
  for (const ql::Clause& clause : clauses) {
    const ql::MatchClause* match = std::get_if<ql::MatchClause>(&clause);
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) match = &optional->match_;
    if (match != nullptr) {
      for (const ql::PathPattern& path : match->pattern) {
        if (path.var) paths.insert(*path.var);
      }
    }
    const auto* with = std::get_if<ql::WithClause>(&clause);
    if (with == nullptr) continue;
    for (const ql::Expression& item : with->exprs) {
      const auto* alias = std::get_if<ql::Alias>(&item.node);
      const auto* var = alias != nullptr ? std::get_if<ql::VarE>(&alias->expr->node) : nullptr;
      if (var != nullptr && paths.contains(var->name)) paths.insert(alias->name);
    }
  }
  return paths;
}

// Whether a clause gives a path (a path variable or a WITH alias of one) to
// size(), properties(), labels() or type(). The staged pipeline refuses
// such a call among a projection's items while planning (length() gives a
// path's length; the others read nodes or relationships), whichever name
// the path has by then, so every route leaves the statement to it.
bool gives_a_path_to_a_refusing_call(const std::vector<ql::Clause>& clauses) {
  const std::set<std::string, std::less<>> paths = path_names(clauses);
  if (paths.empty()) return false;
  const auto refuses_paths = [](const std::string& name) {
    return ir::ascii_iequals(name, "size") || ir::ascii_iequals(name, "properties") ||
           ir::ascii_iequals(name, "labels") || ir::ascii_iequals(name, "type");
  };
  const auto gives_a_path = [&](const ql::Expression& e) {
    return !ql::walk_expression(e, [&](const ql::Expression& node) {
      const auto* call = std::get_if<ql::FunctionE>(&node.node);
      if (call == nullptr || call->args.size() != 1 || !refuses_paths(call->name)) return ql::WalkStep::Continue;
      const auto* var = std::get_if<ql::VarE>(&call->args.front().node);
      return var != nullptr && paths.contains(var->name) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
    });
  };
  bool found = false;
  for (const ql::Clause& clause : clauses) {
    ql::visit_clause_children(
        clause, [&](const ql::Expression& e) { found = found || gives_a_path(e); }, [](const auto&) {});
  }
  return found;
}

// Patterns wider than this many tables, about, are read by the staged
// pipeline, which joins them in several SELECTs: the fast path joins every
// pattern of the statement in one, and SQLite joins at most 64 tables in a
// SELECT (and plans a join of many tables slowly).
constexpr std::size_t kFastPathPatternTables = 40;

// The tables the fast path's SELECT joins for the statement's patterns, over
// rather than under: one for each node and relationship and one for each
// label and property a node or relationship names.
std::size_t pattern_table_estimate(const std::vector<ql::Clause>& clauses) {
  std::size_t tables = 0;
  for (const ql::Clause& clause : clauses) {
    const ql::MatchClause* match = std::get_if<ql::MatchClause>(&clause);
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) match = &optional->match_;
    if (match == nullptr) continue;
    for (const ql::PathPattern& path : match->pattern) {
      for (const ql::PatternAtom& atom : path.pattern) {
        if (const auto* node = std::get_if<ql::NodePattern>(&atom)) {
          tables += 1 + node->labels.size() + node->properties.size();
        } else if (const auto* relationship = std::get_if<ql::RelationPattern>(&atom)) {
          tables += 1 + relationship->properties.size();
        }
      }
    }
  }
  return tables;
}

const ql::MatchClause* first_match(const std::vector<ql::Clause>& clauses, const ql::Clause** next) {
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (const auto* match = std::get_if<ql::MatchClause>(&clauses[i])) {
      *next = i + 1 < clauses.size() ? &clauses[i + 1] : nullptr;
      return match;
    }
  }
  return nullptr;
}

// The single-MATCH route: the lowered MATCH and its RETURN as one SELECT of
// the read emitters, whose catalog ids are read now.
engine::StatementPlan plan_single_match(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  if (read_needs_staged_pipeline(db, clauses)) return plan_read_write_script(db, clauses);
  const ql::Clause* next = nullptr;
  const ql::MatchClause* match = first_match(clauses, &next);
  if (match == nullptr) throw internal_error("classify_single_match_lowering called but match_count != 1");
  if (match->pattern.empty()) return single_select_plan("SELECT 1 WHERE 0", {});
  const ir::ReadPlan plan = ir::lower_match(db.functions, match->pattern, match->where_, next);
  if (plan.match.filter && where_has_exists_subquery(*plan.match.filter)) return plan_read_write_script(db, clauses);
  if (sql::read::read_plan_unsupported_reason(plan)) return plan_read_write_script(db, clauses);
  const StoreReadCatalog catalog(db);
  // Disconnected node patterns read as one product of their own reads.
  if (plan.match.nodes.size() >= 2) {
    if (auto cartesian = sql::read::cartesian_read_sql(catalog, plan))
      return single_select_plan(std::move(*cartesian), projection_phases(plan.projection.items));
  }
  return single_select_plan(sql::read::emit_read_plan(catalog, plan), projection_phases(plan.projection.items));
}

}  // namespace

bool where_has_exists_subquery(const ir::ResolvedWhereIR& filter) {
  return ir::any_where_condition(filter, [](const ir::ResolvedWhereIR& w) {
    return w.get_if<ir::ResolvedWhereIR::ExistsSubquery>() != nullptr;
  });
}

bool read_needs_staged_pipeline(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  if (std::any_of(clauses.begin(), clauses.end(), clause_has_list_comprehension)) return true;
  const ql::Clause* next = nullptr;
  const ql::MatchClause* match = first_match(clauses, &next);
  if (match == nullptr) return false;
  const ir::ReadPlan plan = ir::lower_match_fresh(db.functions, match->pattern, match->where_, next);
  return std::any_of(plan.match.varlen_edges.begin(), plan.match.varlen_edges.end(),
                     [](const ir::VarLenEdgeBinding& edge) {
                       return !edge.filter && (!edge.range.max || *edge.range.max >= 6);
                     });
}

engine::StatementPlan plan_read_only_query(const backend::Store& db, const std::vector<ql::Clause>& clauses) {
  if (std::any_of(clauses.begin(), clauses.end(), projection_needs_staged_pipeline) ||
      pages_items_that_may_fail(clauses) || gives_a_path_to_a_refusing_call(clauses) ||
      pattern_table_estimate(clauses) > kFastPathPatternTables) {
    return plan_read_write_script(db, clauses);
  }
  // One variable-length relationship between two nodes is walked in memory
  // when a native route takes the statement. With WITH, OPTIONAL MATCH,
  // UNWIND or a procedure the read plan builder alone decides.
  if (auto plan = native_varlen::plan_native_varlen_distinct_endpoint(clauses)) return std::move(*plan);
  if (auto plan = native_varlen::plan_native_varlen(clauses)) return std::move(*plan);
  if (std::any_of(clauses.begin(), clauses.end(), needs_read_plan_builder)) {
    if (auto plan = build_read_plan(db, clauses)) return std::move(*plan);
    return plan_read_write_script(db, clauses);
  }
  const auto match_count = static_cast<std::size_t>(std::count_if(
      clauses.begin(), clauses.end(), [](const ql::Clause& c) { return ql::clause_kind(c) == ql::ClauseKind::Match; }));
  if (match_count >= 2) {
    throw invalid_query(fmt::format("read-only fast path expects MATCH clauses to be merged; found match_count={}",
                                    match_count));
  }
  if (match_count == 1) {
    if (auto plan = try_literal_edge_read(db, clauses)) return std::move(*plan);
    if (auto plan = try_literal_node_projection(db, clauses)) return std::move(*plan);
    if (auto plan = try_literal_edge_projection(db, clauses)) return std::move(*plan);
    return plan_single_match(db, clauses);
  }
  const ql::ReturnClause* ret = nullptr;
  for (const ql::Clause& clause : clauses) {
    if (const auto* r = std::get_if<ql::ReturnClause>(&clause)) ret = r;
  }
  return plan_return_only(db, ret);
}

}  // namespace zarn::runtime
