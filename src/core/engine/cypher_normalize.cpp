#include "core/engine/cypher_normalize.h"

#include <algorithm>
#include <optional>
#include <utility>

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
  std::optional<ql::Expression> where;
  for (auto it = begin; it != end; ++it) {
    auto& match = std::get<ql::MatchClause>(*it);
    const bool separate = std::next(it) != end && has_relationship(match.pattern);
    std::move(match.pattern.begin(), match.pattern.end(), std::back_inserter(merged.pattern));
    if (separate) merged.pattern.emplace_back();
    if (match.where_) {
      where = where ? and_of(std::move(*where), std::move(match.where_->predicate))
                    : std::move(match.where_->predicate);
    }
  }
  if (where) merged.where_ = ql::Where{std::move(*where)};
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

}  // namespace

std::vector<ql::Clause> normalize_clauses(std::vector<ql::Clause> clauses) {
  return merge_creates(merge_matches(std::move(clauses)));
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
