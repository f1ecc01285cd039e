#include "query_model.h"

namespace querycheck {
namespace {

constexpr char kMarkOpen = '\x01';
constexpr char kMarkClose = '\x02';

std::string keyword(ClauseKind kind) {
  switch (kind) {
    case ClauseKind::Match: return "MATCH";
    case ClauseKind::OptionalMatch: return "OPTIONAL MATCH";
    case ClauseKind::Unwind: return "UNWIND";
    case ClauseKind::With: return "WITH";
    case ClauseKind::Return: return "RETURN";
    case ClauseKind::Create: return "CREATE";
    case ClauseKind::Merge: return "MERGE";
    case ClauseKind::Set: return "SET";
    case ClauseKind::Remove: return "REMOVE";
    case ClauseKind::Delete: return "DELETE";
    case ClauseKind::DetachDelete: return "DETACH DELETE";
  }
  return "?";
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? separator : "") + parts[i];
  return text;
}

std::string render_projection(const Clause& clause) {
  std::string text = keyword(clause.kind) + (clause.distinct ? " DISTINCT " : " ");
  std::vector<std::string> items;
  if (clause.star) items.push_back("*");
  for (const ProjectionItem& item : clause.items) {
    items.push_back(item.alias.empty() ? item.expression : item.expression + " AS " + item.alias);
  }
  text += joined(items, ", ");
  if (!clause.order_by.empty()) text += " ORDER BY " + joined(clause.order_by, ", ");
  if (!clause.skip.empty()) text += " SKIP " + clause.skip;
  if (!clause.limit.empty()) text += " LIMIT " + clause.limit;
  return text;
}

}  // namespace

std::string render_clause(const Clause& clause) {
  std::string text;
  if (clause.kind == ClauseKind::With || clause.kind == ClauseKind::Return) {
    text = render_projection(clause);
  } else {
    text = keyword(clause.kind) + " " + clause.body;
  }
  if (!clause.where.empty()) {
    std::vector<std::string> conjuncts;
    for (const std::string& c : clause.where) conjuncts.push_back(clause.where.size() > 1 ? "(" + c + ")" : c);
    text += " WHERE " + joined(conjuncts, " AND ");
  }
  return text;
}

std::string Query::marked_text() const {
  std::vector<std::string> parts;
  for (const Clause& clause : clauses) parts.push_back(render_clause(clause));
  return joined(parts, " ");
}

std::string Query::text() const { return strip_marks(marked_text()); }

bool Query::writes() const {
  for (const Clause& clause : clauses) {
    switch (clause.kind) {
      case ClauseKind::Create:
      case ClauseKind::Merge:
      case ClauseKind::Set:
      case ClauseKind::Remove:
      case ClauseKind::Delete:
      case ClauseKind::DetachDelete: return true;
      default: break;
    }
  }
  return false;
}

bool Query::has_aggregation_in(std::size_t clause) const {
  for (const ProjectionItem& item : clauses[clause].items) {
    if (item.aggregate) return true;
  }
  return false;
}

ProjectionItem projection_item(std::string expression, std::string alias, bool aggregate) {
  ProjectionItem item;
  item.expression = std::move(expression);
  item.alias = std::move(alias);
  item.aggregate = aggregate;
  return item;
}

std::string mark_literal(const std::string& literal) { return kMarkOpen + literal + kMarkClose; }

std::string strip_marks(const std::string& text) {
  std::string plain;
  for (const char c : text) {
    if (c != kMarkOpen && c != kMarkClose) plain += c;
  }
  return plain;
}

bool is_entity(VarKind kind) { return kind == VarKind::Node || kind == VarKind::Relationship; }

}  // namespace querycheck
