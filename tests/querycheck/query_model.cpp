/*
 * Turns a query held as separate clauses into text and answers small questions about it.
 * Query::marked_text renders one clause after another through render_clause, and Query::text is
 * the same string with the literal marks taken out. Nothing is cached, so clauses may be inserted,
 * erased or edited between calls and the next text shows the change. The remaining helpers build
 * items and clauses and search expression text for names.
 */
#include "query_model.h"

namespace querycheck {
namespace {

// Control bytes rather than printable ones, so that removing them leaves the query's own
// characters alone. A literal must not contain either byte, or strip_marks would shorten it.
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
    case ClauseKind::Union: return "UNION";
    case ClauseKind::UnionAll: return "UNION ALL";
  }
  // The switch has no default and names every kind, so this is reached only by a value outside the
  // enum.
  return "?";
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? separator : "") + parts[i];
  return text;
}

// The order of the parts is fixed by Cypher: `*` before named items, then ORDER BY, SKIP and
// LIMIT. A star with one item gives `WITH *, n.d AS qv`. The clause's body is not read here.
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
  } else if (clause.kind == ClauseKind::Union || clause.kind == ClauseKind::UnionAll) {
    // Returns early because a UNION carries neither a body nor a WHERE.
    return keyword(clause.kind);
  } else {
    text = keyword(clause.kind) + " " + clause.body;
  }
  if (!clause.where.empty()) {
    std::vector<std::string> conjuncts;
    // Several conjuncts are put in parentheses so that an OR inside one keeps its meaning: `a OR
    // b` and `c` become `(a OR b) AND c`. A single conjunct needs none.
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

// Kinds not listed count as reads, so a new writing clause kind has to be added to this switch.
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

// Relies on the items' aggregate flag, not on their text, so whoever builds an item such as
// collect(n) must set it. The index must be below clauses.size().
bool Query::has_aggregation_in(std::size_t clause) const {
  for (const ProjectionItem& item : clauses[clause].items) {
    if (item.aggregate) return true;
  }
  return false;
}

// Type, kind and the accessor fields keep their defaults; a caller that needs them sets them
// afterwards.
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

std::string held_in_value(const std::string& name, int form) {
  switch (form) {
    case 0: return "[" + name + "][0]";
    case 1: return "head([" + name + "])";
    case 2: return "{k: " + name + "}.k";
    case 3: return "last([null, " + name + "])";
    default: return "[" + name + ", " + name + "][1]";
  }
}

Clause clause_of(ClauseKind kind, std::string body, Scope scope_after) {
  Clause clause;
  clause.kind = kind;
  clause.body = std::move(body);
  clause.scope_after = std::move(scope_after);
  return clause;
}

// Returns ascending offsets. For the name n in `n.name + n1 + $n` only offset 0 is kept: the
// others are a property key, part of a longer name and a parameter.
std::vector<std::size_t> name_readings(const std::string& text, const std::string& name) {
  const auto is_name_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    // The edges of the text count as spaces, so a name at the very start or end still qualifies.
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = end < text.size() ? text[end] : ' ';
    if (is_name_char(before) || before == '.' || before == '$' || is_name_char(after)) continue;
    found.push_back(at);
  }
  return found;
}

}  // namespace querycheck
