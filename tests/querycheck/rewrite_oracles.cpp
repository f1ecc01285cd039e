/*
 * Checks that a query and an equivalent way of writing it give the same answer. Each builder makes
 * its random choices (place, route, form) at once and stores them in a Probe, or returns nothing
 * when the query offers no place. The probe later gets a fixture and a query, possibly one with
 * clauses or items removed, so it tests again that its place still exists before rewriting. Both
 * texts then run on the same route, through compare_rewrite or, where a parameter is needed, in
 * the probe itself, and compare_pair judges the answers.
 */
#include "rewrite_oracles.h"

#include <regex>
#include <string>
#include <vector>

#include "route_oracle.h"

namespace querycheck {
namespace {

// Whether the variable (an element or a path) is bound by a MATCH (not OPTIONAL) before clause
// `through`: then it is never null. Decided from the text of the clauses,
// which stays right while the shrinker removes clauses.
bool bound_in_every_row(const Query& query, std::size_t through, const std::string& name) {
  // The search includes clause `through` itself and stops at the first clause that binds the name.
  // After OPTIONAL MATCH (n), a later MATCH (n) therefore still gives false.
  for (std::size_t c = 0; c <= through && c < query.clauses.size(); ++c) {
    const Clause& clause = query.clauses[c];
    if (clause.kind != ClauseKind::Match && clause.kind != ClauseKind::OptionalMatch) continue;
    const std::string& body = clause.body;
    for (std::size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + 1)) {
      const char before = at > 0 ? body[at - 1] : ' ';
      const char after = at + name.size() < body.size() ? body[at + name.size()] : ' ';
      // The neighbouring characters tell a binding from part of a longer name: for n, `(n:` and
      // `[n]` count while `(n1` does not.
      const bool element = (before == '(' || before == '[') && (after == ')' || after == ':' || after == ' ' || after == ']');
      // A path variable stands before its pattern, as in `p = (a)-->(b)`, at the start of the body
      // or after a space.
      const bool path = (at == 0 || before == ' ') && body.compare(at + name.size(), 3, " = ") == 0;
      if (element || path) return clause.kind == ClauseKind::Match;
    }
  }
  return false;
}

// Works on a copy and leaves the given query as it was. The new clause gets index after + 1, so
// `after` must be the index of an existing clause.
Query with_clause_after(const Query& query, std::size_t after, Clause clause) {
  Query rewritten = query;
  rewritten.clauses.insert(rewritten.clauses.begin() + static_cast<std::ptrdiff_t>(after + 1), std::move(clause));
  return rewritten;
}


// A literal a parameter can stand for: a map entry's value or the right side
// of a comparison with a property. `json` is the same value as a parameter.
struct LiteralAt {
  // Offset and length cover the literal as written, quotes included: for 'ab' the length is 4 and
  // json is "ab" in double quotes.
  std::size_t start = 0;
  std::size_t length = 0;
  std::string json;
};

std::vector<LiteralAt> parameter_places(const std::string& text) {
  // Expects text without marks, since a mark byte between the operator and the literal would
  // prevent a match. Strings with quotes or backslashes are left out, so the rest can be put
  // between JSON quotes without escaping them. The lookahead makes sure that the whole literal is
  // taken, not the first digits of a longer token.
  static const std::regex kPlace(R"(([{,] ?\w+: |\.\w+ (?:=|<>|<|<=|>|>=) )(-?\d+(?:\.\d+)?|'[^'"\\]*')(?=[,})\s]))");
  std::vector<LiteralAt> places;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlace); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string value = m[2].str();
    if (value.front() == '\'') value = '"' + value.substr(1, value.size() - 2) + '"';
    places.push_back(LiteralAt{static_cast<std::size_t>(m.position(2)), static_cast<std::size_t>(m.length(2)), value});
  }
  return places;
}

// Values of the literal's kind other than it: the calls before the one that
// counts, so that it may reuse a plan kept from them.
std::vector<std::string> other_values(const std::string& json) {
  // The quote is tested before the point, because a string may contain a point too.
  if (json.front() == '"') return {"\"zz\"", "\"a\""};
  if (json.find('.') != std::string::npos) return {"7.25", "-3.5"};
  return {"7", "-3"};
}

}  // namespace

std::optional<Finding> compare_rewrite(Fixture& fixture, const std::string& oracle, Route route, const Query& original,
                                       const Query& rewritten, NumberMode mode) {
  const std::string a = original.text(), b = rewritten.text();
  Database& db = fixture.reads();
  const Answer answer_a = db.run(a, route);
  if (!answer_a.ok) return std::nullopt;  // the original must answer
  const Answer answer_b = db.run(b, route);
  // Tested before the comparison, so that a rewrite that breaks the engine is reported as an
  // internal fault and not as a difference between answers.
  if (is_internal_fault(answer_b)) {
    return Finding{"internal", "an internal or SQL error in a rewrite", "", a, route_name(route), answer_a, b,
                   route_name(route), answer_b};
  }
  Comparison how = query_comparison(original, false, mode);
  // Row order is compared only if the rewritten query fixes it as well; otherwise rows with equal
  // keys could come in another order without either answer being wrong.
  how.ordered = how.ordered && order_is_total(rewritten);
  return compare_pair(oracle, a, route_name(route), answer_a, b, route_name(route), answer_b, how);
}

std::optional<Probe> parameter_probe(RandomSource& random, const Query& query) {
  // The rewrite passes its value as $rows, so a query that already reads $rows cannot be used.
  if (!query.rows_json.empty()) return std::nullopt;
  const std::size_t places = parameter_places(query.text()).size();
  if (places == 0) return std::nullopt;
  const std::size_t pick = random.below(places);
  const Route route = random_read_route(random);
  return Probe{"rewrite.parameter", [pick, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string a = q.text();
                 const std::vector<LiteralAt> places = parameter_places(a);
                 // The place is remembered as an index into the list of matches, which may be
                 // shorter for a reduced query.
                 if (!q.rows_json.empty() || pick >= places.size()) return std::nullopt;
                 const LiteralAt& place = places[pick];
                 // With 5 as the chosen literal, `n.x = 5 RETURN n` becomes `n.x = $rows RETURN
                 // n`.
                 const std::string b = a.substr(0, place.start) + "$rows" + a.substr(place.start + place.length);
                 Database& db = fixture.reads();
                 const Answer answer_a = db.run(a, route);
                 if (!answer_a.ok) return std::nullopt;
                 // The answers of these calls are dropped on purpose; they only have to run before
                 // the call that counts, with the same text and route.
                 for (const std::string& other : other_values(place.json)) db.run(b, route, other);
                 const Answer answer_b = db.run(b, route, place.json);
                 const std::string label_b = std::string(route_name(route)) + " $rows = " + place.json;
                 if (is_internal_fault(answer_b)) {
                   return Finding{"internal", "an internal or SQL error in a rewrite", "", a, route_name(route),
                                  answer_a, b, label_b, answer_b};
                 }
                 Comparison how = query_comparison(q, false, NumberMode::Typed);
                 return compare_pair("rewrite.parameter", a, route_name(route), answer_a, b, label_b, answer_b, how);
               }};
}

Route random_read_route(RandomSource& random) { return random.chance(50) ? Route::Default : Route::StagedReads; }

std::optional<Probe> with_star_probe(RandomSource& random, const Query& query) {
  // Two clauses are the minimum: with one, below(0) would take a remainder by zero. The range also
  // keeps `after` at size - 2 or less, so the WITH never follows the last clause.
  if (query.clauses.size() < 2) return std::nullopt;
  const std::size_t after = random.below(query.clauses.size() - 1);
  const Route route = random_read_route(random);
  return Probe{"rewrite.with_star", [after, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 // With no variables in scope, `WITH *` would have nothing to carry.
                 if (after + 1 >= q.clauses.size() || q.clauses[after].scope_after.empty()) return std::nullopt;
                 Clause star;
                 star.kind = ClauseKind::With;
                 star.star = true;
                 star.scope_after = q.clauses[after].scope_after;
                 return compare_rewrite(fixture, "rewrite.with_star", route, q, with_clause_after(q, after, star),
                                        NumberMode::Typed);
               },
               true};
}

// True when removing the clause leaves rows and names unchanged. The first and last clauses are
// excluded, as the test needs a scope before the WITH and a clause after it.
bool is_pass_through_with(const Query& query, std::size_t index) {
  if (index == 0 || index + 1 >= query.clauses.size()) return false;
  const Clause& clause = query.clauses[index];
  if (clause.kind != ClauseKind::With || clause.distinct || !clause.where.empty() || !clause.order_by.empty() ||
      !clause.skip.empty() || !clause.limit.empty())
    return false;
  if (clause.star) return clause.items.empty();
  // Without a star, the items must be exactly the previous scope, in the same order and without
  // aliases. A variable left out would become visible again once the WITH is gone.
  const Scope& before = query.clauses[index - 1].scope_after;
  if (clause.items.size() != before.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const ProjectionItem& item = clause.items[i];
    if (item.aggregate || !item.alias.empty() || item.expression != before[i].name) return false;
  }
  return true;
}

std::optional<Probe> drop_with_probe(RandomSource& random, const Query& query) {
  std::vector<std::size_t> places;
  for (std::size_t c = 0; c < query.clauses.size(); ++c) {
    if (is_pass_through_with(query, c)) places.push_back(c);
  }
  if (places.empty()) return std::nullopt;
  const std::size_t at = random.pick(places);
  const Route route = random_read_route(random);
  return Probe{"rewrite.drop_with", [at, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 // After a reduction the same index can hold another clause, so the whole test is
                 // repeated before anything is erased.
                 if (!is_pass_through_with(q, at)) return std::nullopt;
                 Query dropped = q;
                 dropped.clauses.erase(dropped.clauses.begin() + static_cast<std::ptrdiff_t>(at));
                 return compare_rewrite(fixture, "rewrite.drop_with", route, q, dropped, NumberMode::Typed);
               },
               true};
}

std::optional<Probe> bind_probe(RandomSource& random, const Query& query) {
  const Clause& ret = query.clauses.back();
  // Accessor items first: binding the value before the accessor is the
  // rewrite most likely to tell.
  std::vector<std::size_t> candidates, accessors;
  for (std::size_t i = 0; i < ret.items.size(); ++i) {
    // Aggregates cannot be moved forward: in `WITH *, count(n) AS qv` the count would be grouped
    // by the variables in scope and give other numbers.
    if (ret.items[i].aggregate) continue;
    candidates.push_back(i);
    if (!ret.items[i].accessor.empty()) accessors.push_back(i);
  }
  if (candidates.empty()) return std::nullopt;
  // In the remaining 30 percent the draw is over all candidates, accessor items among them.
  if (!accessors.empty() && random.chance(70)) candidates = accessors;
  // The item is found again by its alias: the shrinker may drop others.
  const std::string alias = ret.items[random.pick(candidates)].alias;
  const bool by_unwind = random.chance(40);
  const Route route = random_read_route(random);
  const std::string oracle = by_unwind ? "rewrite.bind_unwind" : "rewrite.bind_with";
  return Probe{oracle, [alias, by_unwind, route, oracle](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const Clause& last = q.clauses.back();
                 std::size_t index = 0;
                 while (index < last.items.size() && last.items[index].alias != alias) ++index;
                 if (index == last.items.size() || last.items[index].aggregate) return std::nullopt;
                 const ProjectionItem& item = last.items[index];
                 const bool accessor = !item.accessor.empty();
                 // For n.d.year the bound value is n.d and the RETURN reads qv.year; an item
                 // without an accessor is bound whole and read as qv.
                 const std::string bound = accessor ? item.accessed : item.expression;
                 const Scope scope = q.clauses.size() >= 2 ? q.clauses[q.clauses.size() - 2].scope_after : Scope{};
                 Clause binding;
                 if (by_unwind) {
                   binding.kind = ClauseKind::Unwind;
                   // A list of one element yields exactly one row per incoming row, also when the
                   // value is null, so the number of rows stays the same.
                   binding.body = "[" + bound + "] AS qv";
                 } else {
                   binding.kind = ClauseKind::With;
                   // The star carries the variables that the other RETURN items still read; a WITH
                   // of qv alone would hide them.
                   binding.star = !scope.empty();
                   binding.items.push_back(projection_item(bound, "qv"));
                 }
                 binding.scope_after = scope;
                 Query rewritten = q;
                 ProjectionItem& replaced = rewritten.clauses.back().items[index];
                 replaced.expression = accessor ? "qv" + item.accessor : "qv";
                 // Keeps the column's name: `RETURN n` becomes `RETURN qv AS n`. The name comes
                 // from `item`, which belongs to q and is untouched by the change to the copy.
                 if (replaced.alias.empty()) replaced.alias = item.expression;
                 // Must come after the edits through `replaced`, because inserting moves the
                 // clauses and leaves that reference dangling.
                 rewritten.clauses.insert(rewritten.clauses.end() - 1, binding);
                 return compare_rewrite(fixture, oracle, route, q, rewritten, NumberMode::Typed);
               }};
}

// Collects one variable into a list grouped by all the others, then unwinds it under its old name.
// Rows (a1, n1) and (a1, n2) become (a1, [n1, n2]) and then the two rows again.
std::optional<Probe> collect_unwind_probe(RandomSource& random, const Query& query) {
  // (clause, variable) places where an entity bound in every row is in scope.
  std::vector<std::pair<std::size_t, std::string>> places;
  for (std::size_t c = 0; c + 1 < query.clauses.size(); ++c) {
    for (const Variable& v : query.clauses[c].scope_after) {
      if ((is_entity(v.kind) || v.kind == VarKind::Path) && !v.nullable) places.emplace_back(c, v.name);
    }
  }
  if (places.empty()) return std::nullopt;
  const auto place = random.pick(places);
  const Route route = random_read_route(random);
  return Probe{"rewrite.collect_unwind", [place, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const auto& [after, name] = place;
                 if (after + 1 >= q.clauses.size()) return std::nullopt;
                 const Scope& scope = q.clauses[after].scope_after;
                 Clause collect;
                 collect.kind = ClauseKind::With;
                 bool found = false;
                 for (const Variable& v : scope) {
                   if (v.name == name) {
                     found = true;
                     continue;
                   }
                   collect.items.push_back(projection_item(v.name, ""));
                 }
                 // collect skips nulls, so a variable that can be null would lose its rows. The
                 // binding is looked up in the current clauses because a reduction may have
                 // removed the MATCH.
                 if (!found || !bound_in_every_row(q, after, name)) return std::nullopt;
                 collect.items.push_back(projection_item("collect(" + name + ")", "qlist", true));
                 Clause unwind;
                 unwind.kind = ClauseKind::Unwind;
                 unwind.body = "qlist AS " + name;
                 unwind.scope_after = scope;
                 Query rewritten = with_clause_after(q, after, collect);
                 // The collecting WITH now stands at after + 1, so this puts the UNWIND directly
                 // behind it, where qlist is visible.
                 rewritten = with_clause_after(rewritten, after + 1, unwind);
                 // Grouping merges equal keys written apart (1 and 1.0).
                 return compare_rewrite(fixture, "rewrite.collect_unwind", route, q, rewritten, NumberMode::Numeric);
               }};
}

}  // namespace querycheck
