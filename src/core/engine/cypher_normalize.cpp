#include "core/engine/cypher_normalize.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "core/engine/rowless_conjuncts.h"
#include "core/engine/unread_with_items.h"
#include "ql/ast/expression_children.h"
#include "types/overload.h"

namespace zarn::engine {
namespace {

bool has_relationship(const std::vector<ql::PathPattern>& paths) {
  return std::any_of(paths.begin(), paths.end(), [](const ql::PathPattern& path) {
    return std::any_of(path.pattern.begin(), path.pattern.end(),
                       [](const ql::PatternAtom& atom) { return std::holds_alternative<ql::RelationPattern>(atom); });
  });
}

ql::Expression and_of(ql::Expression left, ql::Expression right) {
  return ql::Expression(ql::BooleanExpr{ql::BooleanOp::And, std::move(left), std::move(right)});
}

// [begin, end) is a run of plain MATCH clauses.
ql::Clause merge_match_run(std::vector<ql::Clause>::iterator begin, std::vector<ql::Clause>::iterator end) {
  ql::MatchClause merged;
  std::vector<ql::Expression> conditions;
  for (auto it = begin; it != end; ++it) {
    auto& match = std::get<ql::MatchClause>(*it);
    const bool separate = std::next(it) != end && has_relationship(match.pattern);
    std::move(match.pattern.begin(), match.pattern.end(), std::back_inserter(merged.pattern));
    if (separate) merged.pattern.emplace_back();
    if (match.where_) conditions.push_back(std::move(match.where_->predicate));
  }
  if (auto where = join_clause_conditions(merged.pattern, conditions)) merged.where_ = ql::Where{std::move(*where)};
  return ql::Clause(std::move(merged));
}

std::vector<ql::Clause> merge_matches(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  for (auto it = clauses.begin(); it != clauses.end();) {
    if (!std::holds_alternative<ql::MatchClause>(*it)) {
      out.push_back(std::move(*it++));
      continue;
    }
    const auto run_end = std::find_if(it, clauses.end(), [](const ql::Clause& c) {
      return !std::holds_alternative<ql::MatchClause>(c);
    });
    out.push_back(merge_match_run(it, run_end));
    it = run_end;
  }
  return out;
}

std::vector<ql::Clause> merge_creates(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  std::vector<ql::PathPattern> pending;
  const auto flush = [&] {
    if (pending.empty()) return;
    out.emplace_back(ql::CreateClause{std::exchange(pending, {})});
  };
  for (ql::Clause& clause : clauses) {
    if (auto* create = std::get_if<ql::CreateClause>(&clause)) {
      std::move(create->patterns.begin(), create->patterns.end(), std::back_inserter(pending));
      continue;
    }
    flush();
    out.push_back(std::move(clause));
  }
  flush();
  return out;
}

// WITH *: every variable passes on.
ql::WithClause with_star() {
  ql::WithClause with;
  with.exprs.emplace_back(ql::VarE{"*"});
  return with;
}

// Adds the variable-length relationship variables of `pattern` to `out`.
void add_walk_variables(const ql::PathPattern& pattern, std::set<std::string>& out) {
  for (const ql::PatternAtom& atom : pattern.pattern) {
    const auto* rel = std::get_if<ql::RelationPattern>(&atom);
    if (rel != nullptr && rel->range && rel->var) out.insert(*rel->var);
  }
}

// Whether the expression names one of `names`.
bool names_any(const ql::Expression& expression, const std::set<std::string>& names) {
  if (names.empty()) return false;
  return !ql::walk_expression(expression, [&names](const ql::Expression& e) {
    const auto* var = std::get_if<ql::VarE>(&e.node);
    return var != nullptr && names.contains(var->name) ? ql::WalkStep::Stop : ql::WalkStep::Continue;
  });
}

// The conjuncts of `where`, left to right; `where` is left moved from.
void split_conjuncts(ql::Expression& where, std::vector<ql::Expression>& out) {
  std::vector<ql::Expression*> pending{&where};
  while (!pending.empty()) {
    ql::Expression* next = pending.back();
    pending.pop_back();
    auto* both = std::get_if<ql::BooleanExpr>(&next->node);
    if (both != nullptr && both->op == ql::BooleanOp::And && both->right) {
      pending.push_back(&**both->right);
      pending.push_back(&*both->left);
    } else {
      out.push_back(std::move(*next));
    }
  }
}

std::optional<ql::Expression> all_of(std::vector<ql::Expression> conjuncts) {
  std::optional<ql::Expression> out;
  for (ql::Expression& conjunct : conjuncts) out = out ? and_of(std::move(*out), std::move(conjunct)) : std::move(conjunct);
  return out;
}

// Each MATCH whose WHERE reads a variable-length relationship variable is
// followed by WITH * WHERE over the conjuncts that read one.
std::vector<ql::Clause> filter_walk_variables_after_match(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  for (ql::Clause& clause : clauses) {
    auto* match = std::get_if<ql::MatchClause>(&clause);
    if (match == nullptr || !match->where_ || !reads_walk_variable(*match, match->where_->predicate)) {
      out.push_back(std::move(clause));
      continue;
    }
    std::vector<ql::Expression> conjuncts;
    split_conjuncts(match->where_->predicate, conjuncts);
    std::vector<ql::Expression> during, after;
    for (ql::Expression& conjunct : conjuncts) {
      (reads_walk_variable(*match, conjunct) ? after : during).push_back(std::move(conjunct));
    }
    match->where_.reset();
    if (auto kept = all_of(std::move(during))) match->where_ = ql::Where{std::move(*kept)};
    ql::WithClause with = with_star();
    with.where_ = ql::Where{std::move(*all_of(std::move(after)))};
    out.push_back(std::move(clause));
    out.emplace_back(std::move(with));
  }
  return out;
}

bool pattern_values_read_any(const ql::PathPattern& pattern, const std::set<std::string>& names) {
  return std::any_of(pattern.pattern.begin(), pattern.pattern.end(), [&names](const ql::PatternAtom& atom) {
    return std::visit(
        [&names](const auto& element) {
          return std::any_of(element.properties.begin(), element.properties.end(),
                             [&names](const ql::MapEntry& entry) { return names_any(entry.value, names); });
        },
        atom);
  });
}

bool items_read_any(const std::vector<ql::Expression>& items, const std::set<std::string>& names) {
  return std::any_of(items.begin(), items.end(),
                     [&names](const ql::Expression& item) { return names_any(item, names); });
}

// Whether the values a SET, CREATE or MERGE clause writes read any of `names`.
bool written_values_read_any(const ql::Clause& clause, const std::set<std::string>& names) {
  if (const auto* set = std::get_if<ql::SetClause>(&clause)) return items_read_any(set->items, names);
  if (const auto* create = std::get_if<ql::CreateClause>(&clause)) {
    return std::any_of(create->patterns.begin(), create->patterns.end(),
                       [&names](const ql::PathPattern& pattern) { return pattern_values_read_any(pattern, names); });
  }
  if (const auto* merge = std::get_if<ql::MergeClause>(&clause)) {
    return pattern_values_read_any(merge->pattern, names) || items_read_any(merge->on_create_set, names) ||
           items_read_any(merge->on_match_set, names);
  }
  return false;
}

// A SET value or a CREATE or MERGE property value reads a path or a walk its
// block matched: the rows pass a WITH * first, which carries each named path
// as its value and each variable-length relationship variable as its
// relationship list.
std::vector<ql::Clause> carry_paths_into_writes(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  std::set<std::string> matched;
  const auto add_paths = [&matched](const ql::MatchClause& match) {
    for (const ql::PathPattern& pattern : match.pattern) {
      if (pattern.var) matched.insert(*pattern.var);
      add_walk_variables(pattern, matched);
    }
  };
  for (ql::Clause& clause : clauses) {
    if (const auto* match = std::get_if<ql::MatchClause>(&clause)) add_paths(*match);
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) add_paths(optional->match_);
    if (std::holds_alternative<ql::WithClause>(clause)) matched.clear();
    if (written_values_read_any(clause, matched)) {
      out.emplace_back(with_star());
      matched.clear();
    }
    out.push_back(std::move(clause));
  }
  return out;
}

// The expression of `clause` that reads the block's earlier rows as values:
// an OPTIONAL MATCH's WHERE or an UNWIND's list.
const ql::Expression* reads_earlier_rows(const ql::Clause& clause) {
  if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) {
    return optional->match_.where_ ? &optional->match_.where_->predicate : nullptr;
  }
  if (const auto* unwind = std::get_if<ql::UnwindClause>(&clause)) return &unwind->expr;
  return nullptr;
}

// An OPTIONAL MATCH WHERE or an UNWIND list reading a variable-length
// relationship variable an earlier clause of its block matched: the rows
// pass a WITH * first, which carries the variable as its relationship list
// (within a block those clauses see only its nodes, relationships, paths
// and values).
std::vector<ql::Clause> carry_walks_into_later_clauses(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  std::set<std::string> walks;
  for (ql::Clause& clause : clauses) {
    if (std::holds_alternative<ql::WithClause>(clause)) walks.clear();
    const ql::Expression* reader = reads_earlier_rows(clause);
    if (reader != nullptr && names_any(*reader, walks)) {
      out.emplace_back(with_star());
      walks.clear();
    }
    const ql::MatchClause* match = std::get_if<ql::MatchClause>(&clause);
    if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) match = &optional->match_;
    if (match != nullptr) {
      for (const ql::PathPattern& pattern : match->pattern) add_walk_variables(pattern, walks);
    }
    out.push_back(std::move(clause));
  }
  return out;
}

// A MATCH after an UNWIND whose list reads a path or a walk its block
// matched (UNWIND nodes(p) AS x MATCH (x)--(y)): the rows pass a WITH *
// first, so the list is opened over the earlier matches, which hold the
// path, before the later pattern binds what it unwound.
std::vector<ql::Clause> carry_unwound_paths_into_matches(std::vector<ql::Clause> clauses) {
  std::vector<ql::Clause> out;
  out.reserve(clauses.size());
  std::set<std::string> matched;
  bool unwound_matched = false;
  const auto add_paths = [&matched](const ql::MatchClause& match) {
    for (const ql::PathPattern& pattern : match.pattern) {
      if (pattern.var) matched.insert(*pattern.var);
      add_walk_variables(pattern, matched);
    }
  };
  for (ql::Clause& clause : clauses) {
    if (std::holds_alternative<ql::WithClause>(clause)) {
      matched.clear();
      unwound_matched = false;
    } else if (const auto* unwind = std::get_if<ql::UnwindClause>(&clause)) {
      unwound_matched = unwound_matched || names_any(unwind->expr, matched);
    } else if (const auto* match = std::get_if<ql::MatchClause>(&clause)) {
      if (unwound_matched) {
        out.emplace_back(with_star());
        matched.clear();
        unwound_matched = false;
      }
      add_paths(*match);
    } else if (const auto* optional = std::get_if<ql::OptionalMatchClause>(&clause)) {
      add_paths(optional->match_);
    }
    out.push_back(std::move(clause));
  }
  return out;
}

}  // namespace

bool reads_walk_variable(const ql::MatchClause& match, const ql::Expression& expression) {
  std::set<std::string> walks;
  for (const ql::PathPattern& pattern : match.pattern) add_walk_variables(pattern, walks);
  return names_any(expression, walks);
}

std::vector<ql::Clause> normalize_clauses(std::vector<ql::Clause> clauses) {
  return skip_unread_with_items(
      merge_creates(carry_paths_into_writes(carry_walks_into_later_clauses(carry_unwound_paths_into_matches(
          filter_walk_variables_after_match(merge_matches(guard_rowless_conjuncts(std::move(clauses)))))))));
}

EngineStatement clauses_to_engine_statements(ql::Statement statement) {
  std::visit(types::Overload{
                 [](ql::QueryStatement& s) { s.clauses = normalize_clauses(std::move(s.clauses)); },
                 [](ql::UnionStatement& s) {
                   s.first = normalize_clauses(std::move(s.first));
                   for (ql::UnionPart& part : s.parts) part.clauses = normalize_clauses(std::move(part.clauses));
                 },
                 [](ql::ExplainStatement& s) { s.query = normalize_clauses(std::move(s.query)); },
                 [](ql::AnalyzeStatement&) {},
                 [](ql::PragmaStatement&) {},
                 [](ql::Command&) {},
             },
             statement);
  return statement;
}

}  // namespace zarn::engine
