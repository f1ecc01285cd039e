#include "core/engine/rowless_conjuncts.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/engine/cypher_validate.h"
#include "ql/ast/expression_children.h"
#include "ql/parser/kernel/depth_guard.h"
#include "types/overload.h"

namespace zarn::engine {

namespace rowless_conjuncts_detail {

enum class ConjunctReads { Row, NoVariable, Pattern, Unchanged };

ConjunctReads conjunct_reads(const ql::Expression& conjunct) {
  // A literal or a parameter cannot fail; one that cannot be boolean stays
  // as written for validation to refuse.
  const bool literal = conjunct.kind() == ql::ExpressionKind::ValueE || conjunct.kind() == ql::ExpressionKind::ParameterE;
  if (literal || !can_be_boolean(conjunct)) return ConjunctReads::Unchanged;
  bool variable = false;
  bool pattern = false;
  ql::walk_expression(conjunct, [&](const ql::Expression& e) {
    pattern = pattern || std::holds_alternative<ql::PatternPredicate>(e.node) ||
              std::holds_alternative<types::Box<ql::ExistentialBody>>(e.node) ||
              std::holds_alternative<types::Box<ql::PatternComprehension>>(e.node);
    variable = variable || std::holds_alternative<ql::VarE>(e.node);
    return pattern ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
  if (pattern) return ConjunctReads::Pattern;
  return variable ? ConjunctReads::Row : ConjunctReads::NoVariable;
}

ql::Expression rowless_and(ql::Expression left, ql::Expression right) {
  return ql::Expression(ql::BooleanExpr{ql::BooleanOp::And, types::Box<ql::Expression>(std::move(left)),
                                        types::Box<ql::Expression>(std::move(right))});
}

// The conjuncts of `where`, left to right.
void collect_conjuncts(const ql::Expression& where, std::vector<const ql::Expression*>& out) {
  const auto* both = std::get_if<ql::BooleanExpr>(&where.node);
  if (both != nullptr && both->op == ql::BooleanOp::And && both->right) {
    collect_conjuncts(*both->left, out);
    collect_conjuncts(**both->right, out);
    return;
  }
  out.push_back(&where);
}

void append_conjunct(std::optional<ql::Expression>& all, const ql::Expression& conjunct) {
  all = all ? rowless_and(std::move(*all), conjunct) : conjunct;
}

void guard_where(std::optional<ql::Where>& where) {
  if (!where) return;
  std::vector<const ql::Expression*> conjuncts;
  collect_conjuncts(where->predicate, conjuncts);
  std::optional<ql::Expression> row, rowless, others;
  for (const ql::Expression* conjunct : conjuncts) {
    switch (conjunct_reads(*conjunct)) {
      case ConjunctReads::Row: append_conjunct(row, *conjunct); break;
      case ConjunctReads::NoVariable: append_conjunct(rowless, *conjunct); break;
      case ConjunctReads::Pattern:
      case ConjunctReads::Unchanged: append_conjunct(others, *conjunct); break;
    }
  }
  if (!row || !rowless) return;
  ql::GCase guarded{{}, types::Box<ql::Expression>(ql::Expression())};
  guarded.when.push_back(ql::When{types::Box<ql::Expression>(*row), types::Box<ql::Expression>(std::move(*rowless))});
  ql::Expression kept = rowless_and(std::move(*row), ql::Expression(ql::CaseExpr(std::move(guarded))));
  if (others) kept = rowless_and(std::move(kept), std::move(*others));
  where->predicate = std::move(kept);
}

bool may_fail(const ql::Expression& e);

// An operand of AND, OR, XOR or NOT fails unless it is boolean or null:
// only tests are sure to be.
bool connective_operand_may_fail(const ql::Expression& e) {
  const bool test = std::holds_alternative<ql::ComparisonExpr>(e.node) ||
                    std::holds_alternative<ql::BooleanExpr>(e.node) || std::holds_alternative<ql::PatternPredicate>(e.node);
  const auto* literal = std::get_if<ql::PrimV>(&e.node);
  const bool truth = literal != nullptr && (std::holds_alternative<bool>(*literal) || std::holds_alternative<ql::NullV>(*literal));
  const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
  const bool label_test = general != nullptr && std::holds_alternative<ql::AddLabels>(*general);
  return !(test || truth || label_test) || may_fail(e);
}

bool operand_may_fail(const std::optional<types::Box<ql::Expression>>& operand) {
  return operand && may_fail(**operand);
}

// Whether evaluating `e` may raise on some row. Tests of variables, their
// properties, literals and parameters cannot; a call, arithmetic, an index,
// a nested property or a non-boolean connective operand may, and so may an
// expression too deep to look through.
bool may_fail(const ql::Expression& e) {
  constexpr std::size_t kMinStackBytes = 256 * 1024;
  if (ql::parser::remaining_stack_bytes() < kMinStackBytes) return true;
  return std::visit(
      types::Overload{
          [](const ql::PrimV&) { return false; },
          [](const ql::ParameterE&) { return false; },
          [](const ql::VarE&) { return false; },
          [](const ql::PatternPredicate&) { return false; },
          [](const ql::ListV& list) {
            return std::any_of(list.elements.begin(), list.elements.end(),
                               [](const ql::Expression& element) { return may_fail(element); });
          },
          [](const ql::ComparisonExpr& c) { return may_fail(*c.left) || operand_may_fail(c.right); },
          [](const ql::BooleanExpr& b) {
            switch (b.op) {
              case ql::BooleanOp::And:
              case ql::BooleanOp::Or:
              case ql::BooleanOp::Xor:
              case ql::BooleanOp::Not:
                return connective_operand_may_fail(*b.left) ||
                       (b.right && connective_operand_may_fail(**b.right));
              case ql::BooleanOp::In:
                return may_fail(*b.left) || !b.right || !std::holds_alternative<ql::ListV>((*b.right)->node) ||
                       operand_may_fail(b.right);
              default:
                return may_fail(*b.left) || operand_may_fail(b.right);
            }
          },
          [](const ql::GeneralExpr& g) {
            if (const auto* access = std::get_if<ql::PropertyAccess>(&g)) {
              return !std::holds_alternative<ql::VarE>(access->base->node);
            }
            if (const auto* labels = std::get_if<ql::AddLabels>(&g)) {
              return !std::holds_alternative<ql::VarE>(labels->target->node);
            }
            return true;
          },
          [](const auto&) { return true; },
      },
      e.node);
}

// Conjuncts that read the row and may fail are evaluated after those that
// cannot, left to right, each under CASE WHEN <the conjuncts before it>
// THEN ... END: SQLite tests each term of a WHERE as soon as the rows it
// reads are bound, so without it a conjunct could fail on a row another
// rejects, on one route and not on another. Which rows the WHERE keeps does
// not change; conjuncts that cannot fail keep their terms (and indexes).
void guard_failing_conjuncts(std::optional<ql::Where>& where) {
  if (!where) return;
  std::vector<const ql::Expression*> conjuncts;
  collect_conjuncts(where->predicate, conjuncts);
  std::optional<ql::Expression> kept, before;
  std::vector<const ql::Expression*> failing;
  for (const ql::Expression* conjunct : conjuncts) {
    if (conjunct_reads(*conjunct) == ConjunctReads::Row && may_fail(*conjunct)) {
      failing.push_back(conjunct);
      continue;
    }
    append_conjunct(kept, *conjunct);
    if (conjunct_reads(*conjunct) == ConjunctReads::Row) append_conjunct(before, *conjunct);
  }
  if (failing.empty() || (failing.size() == 1 && !before)) return;
  for (const ql::Expression* conjunct : failing) {
    if (!before) {
      append_conjunct(kept, *conjunct);
    } else {
      ql::GCase guard{{}, types::Box<ql::Expression>(ql::Expression())};
      guard.when.push_back(ql::When{types::Box<ql::Expression>(*before), types::Box<ql::Expression>(*conjunct)});
      append_conjunct(kept, ql::Expression(ql::CaseExpr(std::move(guard))));
    }
    append_conjunct(before, *conjunct);
  }
  where->predicate = std::move(*kept);
}

// `conjunct` evaluated only where each of `holds` holds, in order:
// CASE WHEN holds[0] THEN CASE WHEN holds[1] THEN ... conjunct END END.
ql::Expression evaluated_after(const std::vector<ql::Expression>& holds, ql::Expression conjunct) {
  for (auto it = holds.rbegin(); it != holds.rend(); ++it) {
    ql::GCase guard{{}, types::Box<ql::Expression>(ql::Expression())};
    guard.when.push_back(ql::When{types::Box<ql::Expression>(*it), types::Box<ql::Expression>(std::move(conjunct))});
    conjunct = ql::Expression(ql::CaseExpr(std::move(guard)));
  }
  return conjunct;
}

// The variables a pattern or condition reads, grouped into the parts of a
// match: variables of one path, or of paths sharing a variable, read the
// same rows. A condition on one part cannot drop rows of another that the
// other's conditions would have to wait for: each part's rows are tested
// apart and crossed after.
class MatchedParts {
 public:
  explicit MatchedParts(const std::vector<ql::PathPattern>& patterns) {
    for (const ql::PathPattern& path : patterns) {
      std::set<std::string> names;
      if (path.var) names.insert(*path.var);
      for (const ql::PatternAtom& atom : path.pattern) {
        std::visit(
            [&names](const auto& element) {
              if (element.var) names.insert(*element.var);
              for (const ql::MapEntry& entry : element.properties) add_variables(entry.value, names);
            },
            atom);
      }
      for (const std::string& name : names) join(*names.begin(), name);
    }
  }

  // Per earlier WHERE, its row-reading conjuncts that read a part
  // `conjunct` reads.
  std::vector<ql::Expression> holds_before(const ql::Expression& conjunct,
                                           const std::vector<std::vector<const ql::Expression*>>& earlier) const {
    const std::set<std::string> parts = parts_of(conjunct);
    std::vector<ql::Expression> holds;
    for (const std::vector<const ql::Expression*>& conjuncts : earlier) {
      std::optional<ql::Expression> shared;
      for (const ql::Expression* before : conjuncts) {
        const std::set<std::string> read = parts_of(*before);
        if (std::any_of(read.begin(), read.end(), [&parts](const std::string& part) { return parts.contains(part); })) {
          append_conjunct(shared, *before);
        }
      }
      if (shared) holds.push_back(std::move(*shared));
    }
    return holds;
  }

 private:
  static void add_variables(const ql::Expression& expression, std::set<std::string>& out) {
    ql::walk_expression(expression, [&out](const ql::Expression& e) {
      if (const auto* var = std::get_if<ql::VarE>(&e.node)) out.insert(var->name);
      return ql::WalkStep::Continue;
    });
  }

  std::string part_of(const std::string& name) const {
    std::string part = name;
    for (auto found = parent_.find(part); found != parent_.end() && found->second != part; found = parent_.find(part)) {
      part = found->second;
    }
    return part;
  }

  void join(const std::string& a, const std::string& b) {
    const std::string root_a = part_of(a);
    const std::string root_b = part_of(b);
    if (root_a != root_b) parent_[root_b] = root_a;
  }

  std::set<std::string> parts_of(const ql::Expression& expression) const {
    std::set<std::string> names;
    add_variables(expression, names);
    std::set<std::string> parts;
    for (const std::string& name : names) parts.insert(part_of(name));
    return parts;
  }

  std::map<std::string, std::string> parent_;
};

// The equalities a MATCH's property maps state with values read from
// other variables ((b {i: a.i}) states b.i = a.i), put before a WHERE with
// a conjunct that reads no variable or may fail: implied by the pattern,
// they keep it from being evaluated on candidates a map rejects, on a route
// that tests the maps after the WHERE.
void state_map_equalities(ql::MatchClause& match) {
  if (!match.where_) return;
  std::vector<const ql::Expression*> conjuncts;
  collect_conjuncts(match.where_->predicate, conjuncts);
  const bool guarded = std::any_of(conjuncts.begin(), conjuncts.end(), [](const ql::Expression* conjunct) {
    const ConjunctReads reads = conjunct_reads(*conjunct);
    return reads == ConjunctReads::NoVariable || (reads == ConjunctReads::Row && may_fail(*conjunct));
  });
  if (!guarded) return;
  std::optional<ql::Expression> stated;
  const auto state = [&](const std::optional<std::string>& var, const std::vector<ql::MapEntry>& properties) {
    if (!var) return;
    for (const ql::MapEntry& entry : properties) {
      if (conjunct_reads(entry.value) != ConjunctReads::Row || may_fail(entry.value)) continue;
      ql::Expression property(ql::GeneralExpr(ql::PropertyAccess{types::Box<ql::Expression>(ql::Expression(ql::VarE{*var})),
                                                                 types::Box<ql::Expression>(ql::Expression(ql::VarE{entry.key}))}));
      append_conjunct(stated, ql::Expression(ql::ComparisonExpr{ql::ComparisonOp::Equals,
                                                                types::Box<ql::Expression>(std::move(property)),
                                                                types::Box<ql::Expression>(entry.value)}));
    }
  };
  for (const ql::PathPattern& path : match.pattern) {
    for (const ql::PatternAtom& atom : path.pattern) {
      if (const auto* node = std::get_if<ql::NodePattern>(&atom)) state(node->var, node->properties);
      if (const auto* rel = std::get_if<ql::RelationPattern>(&atom); rel != nullptr && !rel->range) {
        state(rel->var, rel->properties);
      }
    }
  }
  if (stated) match.where_->predicate = rowless_and(std::move(*stated), std::move(match.where_->predicate));
}

}  // namespace rowless_conjuncts_detail

bool condition_may_fail(const ql::Expression& condition) { return rowless_conjuncts_detail::may_fail(condition); }

bool item_may_fail(const ql::Expression& item, const std::function<bool(const std::string&)>& holds_entity) {
  const auto* alias = std::get_if<ql::Alias>(&item.node);
  const ql::Expression& value = alias != nullptr ? *alias->expr : item;
  if (condition_may_fail(value)) return true;
  return !ql::walk_expression(value, [&](const ql::Expression& e) {
    const auto* general = std::get_if<ql::GeneralExpr>(&e.node);
    const auto* access = general != nullptr ? std::get_if<ql::PropertyAccess>(general) : nullptr;
    const auto* var = access != nullptr ? std::get_if<ql::VarE>(&access->base->node) : nullptr;
    return var != nullptr && !holds_entity(var->name) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

std::optional<ql::Expression> join_clause_conditions(const std::vector<ql::PathPattern>& patterns,
                                                    const std::vector<ql::Expression>& conditions) {
  using namespace rowless_conjuncts_detail;
  const MatchedParts parts(patterns);
  std::optional<ql::Expression> all;
  std::vector<std::vector<const ql::Expression*>> earlier;
  for (const ql::Expression& condition : conditions) {
    std::vector<const ql::Expression*> conjuncts;
    collect_conjuncts(condition, conjuncts);
    std::vector<const ql::Expression*> rows;
    for (const ql::Expression* conjunct : conjuncts) {
      const ConjunctReads reads = conjunct_reads(*conjunct);
      const bool guarded = (reads == ConjunctReads::Row || reads == ConjunctReads::NoVariable) && may_fail(*conjunct);
      append_conjunct(all, guarded ? evaluated_after(parts.holds_before(*conjunct, earlier), *conjunct) : *conjunct);
      if (reads == ConjunctReads::Row) rows.push_back(conjunct);
    }
    earlier.push_back(std::move(rows));
  }
  return all;
}

std::vector<ql::Clause> guard_rowless_conjuncts(std::vector<ql::Clause> clauses) {
  using rowless_conjuncts_detail::guard_failing_conjuncts;
  using rowless_conjuncts_detail::guard_where;
  const auto guard = [](std::optional<ql::Where>& where) {
    guard_failing_conjuncts(where);
    guard_where(where);
  };
  for (ql::Clause& clause : clauses) {
    if (auto* match = std::get_if<ql::MatchClause>(&clause)) {
      rowless_conjuncts_detail::state_map_equalities(*match);
      guard(match->where_);
    }
    if (auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) guard(optional->match_.where_);
    if (auto* with = std::get_if<ql::WithClause>(&clause)) guard(with->where_);
  }
  return clauses;
}

}  // namespace zarn::engine
