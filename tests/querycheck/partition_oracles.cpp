/*
 * Checks the database against itself by counting the same rows in different ways. A random
 * predicate is placed after one clause of a query, the rest of the query is cut off, and an
 * aggregate is returned instead. One probe splits the rows by the predicate's three truth values
 * and adds up the parts; the other compares filtering with summing a CASE. The random choices are
 * made when a probe is built, so running it again repeats the same test.
 */
#include "partition_oracles.h"

#include "expression_grammar.h"
#include "rewrite_oracles.h"

namespace querycheck {
namespace {

// The query up to clause `through`, with `predicate` as one more condition
// on its rows (a conjunct of that clause's WHERE, or WITH * WHERE), ending in
// RETURN of `result`.
Query filtered_prefix(const Query& query, std::size_t through, const std::string& predicate, const std::string& result) {
  Query prefix;
  // Copies the clauses 0 to `through`, so `through` must be a valid index; both probes check this
  // before they call.
  prefix.clauses.assign(query.clauses.begin(), query.clauses.begin() + static_cast<std::ptrdiff_t>(through + 1));
  Clause& last = prefix.clauses.back();
  if (!predicate.empty()) {
    // MATCH and WITH drop the rows their own WHERE rejects. An OPTIONAL MATCH would instead keep
    // the row with nulls, so other clauses get a separate WITH * WHERE, which really filters.
    if (last.kind == ClauseKind::Match || last.kind == ClauseKind::With) {
      last.where.push_back(predicate);
    } else {
      Clause filter;
      filter.kind = ClauseKind::With;
      filter.star = true;
      filter.where.push_back(predicate);
      prefix.clauses.push_back(filter);
    }
  }
  Clause ret;
  ret.kind = ClauseKind::Return;
  ret.items.push_back(projection_item(result, "c", true));
  prefix.clauses.push_back(ret);
  return prefix;
}

// The single integer an aggregate query answered, if it did.
std::optional<long long> single_count(const Answer& answer) {
  // Anything but one row with one column counts as no answer, and so does a value stoll cannot
  // parse or fit.
  if (!answer.ok || answer.rows.size() != 1 || answer.rows[0].size() != 1) return std::nullopt;
  try {
    return std::stoll(answer.rows[0][0].typed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Dresses up a computed sum as a database answer, so that a finding can show it beside the real
// one.
Answer count_answer(long long count, const std::string& column) {
  Answer answer;
  answer.ok = true;
  answer.columns = {column};
  answer.rows.push_back({Cell{std::to_string(count), std::to_string(count)}});
  return answer;
}

struct PredicatePlace {
  std::size_t through = 0;
  std::string predicate;
};

std::optional<PredicatePlace> random_place(RandomSource& random, const Query& query) {
  std::vector<std::size_t> places;
  // The last clause is left out, because the prefix gets a RETURN of its own in its place. Clauses
  // that leave no variable in scope are skipped, as the predicate is built over that scope.
  for (std::size_t c = 0; c + 1 < query.clauses.size(); ++c) {
    if (!query.clauses[c].scope_after.empty()) places.push_back(c);
  }
  if (places.empty()) return std::nullopt;
  PredicatePlace place;
  place.through = random.pick(places);
  ExpressionGrammar expressions(random, query.clauses[place.through].scope_after);
  place.predicate = expressions.predicate();
  return place;
}

}  // namespace

std::optional<Probe> where_partition_probe(RandomSource& random, const Query& query) {
  const std::optional<PredicatePlace> place = random_place(random, query);
  if (!place) return std::nullopt;
  const Route route = random_read_route(random);
  return Probe{"partition.where", [place = *place, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 // The place was chosen on the query the probe was built from; the one passed in
                 // may have fewer clauses.
                 if (place.through + 1 >= q.clauses.size()) return std::nullopt;
                 Database& db = fixture.reads();
                 const std::string p = strip_marks(place.predicate);
                 const Query all = filtered_prefix(q, place.through, "", "count(*)");
                 const Answer whole = db.run(all.text(), route);
                 const std::optional<long long> total = single_count(whole);
                 if (!total) return std::nullopt;
                 long long sum = 0;
                 std::string parts;
                 std::string first_text;
                 // For each row a predicate is true, false or null, and exactly one of these forms
                 // is then true. Ten rows with four true, five false and one null must count 4 + 5
                 // + 1. The parentheses keep NOT and IS NULL applied to the whole predicate.
                 for (const std::string& form : {"(" + p + ")", "NOT (" + p + ")", "(" + p + ") IS NULL"}) {
                   const Query part = filtered_prefix(q, place.through, form, "count(*)");
                   const Answer answer = db.run(part.text(), route);
                   const std::optional<long long> count = single_count(answer);
                   // A predicate that fails on some rows may fail in one form
                   // and not another (evaluation order): not this oracle's finding.
                   if (!count) return std::nullopt;
                   // Only the first form's text is kept for the finding; the other two are
                   // mentioned in words.
                   if (first_text.empty()) first_text = part.text();
                   sum += *count;
                   parts += (parts.empty() ? "" : " + ") + std::to_string(*count);
                 }
                 if (sum == *total) return std::nullopt;
                 return Finding{"partition.where", "p, NOT p and p IS NULL count " + parts + ", not " + std::to_string(*total),
                                "", all.text(), route_name(route), whole,
                                first_text + "  (also with NOT (p) and (p) IS NULL)", route_name(route),
                                count_answer(sum, "c")};
               }};
}

// Counting the rows that pass a WHERE must equal summing 1 for each row where the predicate is
// true. A null predicate falls to ELSE and adds 0, just as WHERE drops the row, and with no rows
// at all both sides give 0.
std::optional<Probe> count_case_probe(RandomSource& random, const Query& query) {
  const std::optional<PredicatePlace> place = random_place(random, query);
  if (!place) return std::nullopt;
  const Route route = random_read_route(random);
  return Probe{"partition.count_case", [place = *place, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 if (place.through + 1 >= q.clauses.size()) return std::nullopt;
                 Database& db = fixture.reads();
                 const std::string p = strip_marks(place.predicate);
                 const Query filtered = filtered_prefix(q, place.through, p, "count(*)");
                 // The empty predicate adds no filter, so the CASE sees every row of the prefix.
                 const Query summed = filtered_prefix(q, place.through, "", "sum(CASE WHEN " + p + " THEN 1 ELSE 0 END)");
                 const Answer a = db.run(filtered.text(), route);
                 const Answer b = db.run(summed.text(), route);
                 if (!a.ok || !b.ok) return std::nullopt;  // as above: evaluation order
                 return compare_pair("partition.count_case", filtered.text(), route_name(route), a, summed.text(),
                                     route_name(route), b, Comparison{});
               }};
}

}  // namespace querycheck
