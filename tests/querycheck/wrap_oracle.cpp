#include "wrap_oracle.h"

#include "answer_compare.h"
#include "rewrite_oracles.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// Where `name` stands as a variable read in an expression: not a node or
// relationship of a pattern ((a)-->(b), -[r]-, (a:A)), not a label test
// (a:A) and not the argument of id(), which takes a variable only.
std::vector<std::size_t> readings(const std::string& text, const std::string& name) {
  std::vector<std::size_t> found;
  for (const std::size_t at : name_readings(text, name)) {
    const std::size_t end = at + name.size();
    const char before = at > 0 ? text[at - 1] : ' ';
    const char after = end < text.size() ? text[end] : ' ';
    if (after == ':' || (after == ' ' && text.compare(end, 2, " {") == 0)) continue;
    if (before == '(' && after == ')' && end + 1 < text.size() && (text[end + 1] == '-' || text[end + 1] == '<')) continue;
    if (before == '(' && after == ')' && at >= 2 && (text[at - 2] == '-' || text[at - 2] == '>')) continue;
    if (before == '[' && at >= 2 && (text[at - 2] == '-' || text[at - 2] == '<')) continue;
    if (at >= 3 && text.compare(at - 3, 3, "id(") == 0 && (at == 3 || text[at - 4] == ' ' || text[at - 4] == '(')) continue;
    found.push_back(at);
  }
  return found;
}

// A reading of a variable: the clause, the WHERE conjunct (or, when
// `where` is false, the projection item) and where in its text.
struct Reading {
  std::size_t clause = 0;
  bool where = false;
  std::size_t part = 0;
  std::size_t at = 0;
  std::string name;
  bool graph = false;  // a node, relationship or path variable
};

std::vector<Reading> all_readings(const Query& query) {
  std::vector<Reading> found;
  for (std::size_t c = 0; c < query.clauses.size(); ++c) {
    const Clause& clause = query.clauses[c];
    // The names in scope where the clause's expressions are read: its own
    // for a WHERE (a WITH's WHERE reads its items), the ones before it for
    // a projection.
    const Scope& before = c > 0 ? query.clauses[c - 1].scope_after : clause.scope_after;
    for (std::size_t w = 0; w < clause.where.size(); ++w) {
      for (const Variable& v : clause.scope_after) {
        for (std::size_t at : readings(clause.where[w], v.name)) found.push_back({c, true, w, at, v.name, v.kind != VarKind::Value});
      }
    }
    if (clause.kind != ClauseKind::With && clause.kind != ClauseKind::Return) continue;
    for (std::size_t i = 0; i < clause.items.size(); ++i) {
      for (const Variable& v : before) {
        for (std::size_t at : readings(clause.items[i].expression, v.name)) {
          found.push_back({c, false, i, at, v.name, v.kind != VarKind::Value});
        }
      }
    }
  }
  return found;
}

// The query with the reading wrapped, or nothing when the query no longer
// has it (the shrinker changed the query).
std::optional<Query> wrap_reading(const Query& query, const Reading& reading, int form) {
  if (reading.clause >= query.clauses.size()) return std::nullopt;
  Query rewritten = query;
  Clause& clause = rewritten.clauses[reading.clause];
  std::string* text = nullptr;
  if (reading.where) {
    if (reading.part < clause.where.size()) text = &clause.where[reading.part];
  } else if (reading.part < clause.items.size()) {
    ProjectionItem& item = clause.items[reading.part];
    // A bare item keeps its name as an alias.
    if (item.alias.empty()) item.alias = item.expression;
    text = &item.expression;
  }
  if (text == nullptr || text->compare(reading.at, reading.name.size(), reading.name) != 0) return std::nullopt;
  text->replace(reading.at, reading.name.size(), held_in_value(reading.name, form));
  return rewritten;
}

}  // namespace

std::optional<Probe> wrap_probe(RandomSource& random, const Query& query) {
  const std::vector<Reading> found = all_readings(query);
  if (found.empty()) return std::nullopt;
  // Readings of graph variables first: they are what values hold least often.
  std::vector<Reading> graph;
  for (const Reading& r : found) {
    if (r.graph) graph.push_back(r);
  }
  const Reading reading = !graph.empty() && random.chance(75) ? random.pick(graph) : random.pick(found);
  const int form = random.between(0, kHeldForms - 1);
  const Route route = random_read_route(random);
  return Probe{"rewrite.wrap", [reading, form, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::optional<Query> rewritten = wrap_reading(q, reading, form);
                 if (!rewritten) return std::nullopt;
                 return compare_rewrite(fixture, "rewrite.wrap", route, q, *rewritten, NumberMode::Typed);
               }};
}

}  // namespace querycheck
