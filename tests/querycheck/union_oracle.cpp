/*
 * Builds UNION queries and checks them against rows worked out from their parts. A query runs on
 * every route and the routes must agree; then its parts run alone, their rows are put together
 * with and without duplicates, and both the query and its twin with the other separator are held
 * against them. Splitting and joining are inverse steps, so one query tests UNION and UNION ALL
 * alike.
 */
#include "union_oracle.h"

#include <set>

#include "answer_compare.h"
#include "graph_vocabulary.h"
#include "query_grammar.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// One flag is enough for the whole query, because split_union turns down a mix of the two
// separators.
struct UnionParts {
  std::vector<Query> parts;
  bool all = false;  // UNION ALL
};

// The parts, or nothing when the separators are mixed or a part is empty.
std::optional<UnionParts> split_union(const Query& query) {
  UnionParts split;
  // Starts with one empty part to take the clauses before the first separator; each separator then
  // opens the next part. Two separators of one kind thus give three parts and a set of size one.
  split.parts.emplace_back();
  std::set<ClauseKind> separators;
  for (const Clause& clause : query.clauses) {
    if (clause.kind == ClauseKind::Union || clause.kind == ClauseKind::UnionAll) {
      separators.insert(clause.kind);
      split.parts.emplace_back();
      continue;
    }
    split.parts.back().clauses.push_back(clause);
  }
  // An empty set means no UNION at all, and two entries mean that UNION and UNION ALL are mixed.
  if (separators.size() != 1 || split.parts.size() < 2) return std::nullopt;
  for (const Query& part : split.parts) {
    // The test for emptiness must come first, since back() on an empty vector is undefined. A
    // leading, trailing or doubled separator leaves such an empty part.
    if (part.clauses.empty() || part.clauses.back().kind != ClauseKind::Return) return std::nullopt;
  }
  split.all = *separators.begin() == ClauseKind::UnionAll;
  return split;
}

// The separator goes before each part except the first. Calling this with the flag of split_union
// reversed gives the other combination of the same parts.
Query joined(const std::vector<Query>& parts, bool all) {
  Query query;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      Clause separator;
      separator.kind = all ? ClauseKind::UnionAll : ClauseKind::Union;
      query.clauses.push_back(separator);
    }
    query.clauses.insert(query.clauses.end(), parts[i].clauses.begin(), parts[i].clauses.end());
  }
  return query;
}

// Numbers as numbers; a column some part fills with collect() as a multiset.
Comparison union_comparison(const std::vector<Query>& parts) {
  Comparison how{false, false, NumberMode::Numeric, {}};
  for (const Query& part : parts) {
    const std::vector<bool> lists = query_comparison(part, false, NumberMode::Numeric).unordered_lists;
    // The parts may report flag lists of different lengths, so the result grows to the longest.
    // Flags {false, true} and {true} combine to {true, true}.
    if (how.unordered_lists.size() < lists.size()) how.unordered_lists.resize(lists.size(), false);
    for (std::size_t c = 0; c < lists.size(); ++c) {
      if (lists[c]) how.unordered_lists[c] = true;
    }
  }
  return how;
}

// The rows of every part, and those rows once each: equal numbers are one,
// lists in another order are not ([2, 1] and [1.0, 2.0] are two rows, even
// in a column another part fills with collect()). A collected list counts in
// the order its part gave alone.
void expected_rows(const std::vector<Answer>& parts, Answer& all, Answer& distinct) {
  // Needs at least one part, as the columns are taken from the first; split_union guarantees two.
  all.ok = distinct.ok = true;
  all.columns = distinct.columns = parts[0].columns;
  std::set<std::string> seen;
  for (const Answer& part : parts) {
    for (const Row& row : part.rows) {
      all.rows.push_back(row);
      std::string key;
      // The separator character keeps cell borders in the key: without it the cells 1 and 23 would
      // give the same key as 12 and 3. The first row with a key is the one kept.
      for (const Cell& cell : row) key += cell.numeric + "\x1f";
      if (seen.insert(key).second) distinct.rows.push_back(row);
    }
  }
}

// A part giving `literal` (or the stored values equal to it) as c0.
Query twin_part(RandomSource& random, const std::string& literal) {
  Query part;
  Clause ret;
  ret.kind = ClauseKind::Return;
  std::string returned = literal;
  switch (random.between(0, 4)) {
    case 0: break;
    case 1: {
      Clause unwind;
      unwind.kind = ClauseKind::Unwind;
      // The literal comes twice, so this part has equal rows of its own, which UNION must also
      // reduce to one.
      unwind.body = "[" + literal + ", " + literal + "] AS x";
      part.clauses.push_back(unwind);
      returned = "x";
      break;
    }
    case 2: {
      Clause with;
      with.kind = ClauseKind::With;
      with.items.push_back(projection_item(literal, "x"));
      part.clauses.push_back(with);
      returned = "x";
      break;
    }
    case 3: {
      Clause match;
      match.kind = ClauseKind::Match;
      // Gives the literal once for each node, and so no row at all on an empty graph.
      match.body = "(n)";
      part.clauses.push_back(match);
      break;
    }
    default: {
      Clause match;
      match.kind = ClauseKind::Match;
      match.body = "(n)";
      // Returns the stored property and not the literal, so a number may come back in another form
      // than the one compared with, such as 1.0 for 1.
      returned = "n." + random.pick({"x", "i", "l", "f"});
      match.where.push_back(returned + " = " + literal);
      part.clauses.push_back(match);
      break;
    }
  }
  ret.items.push_back(projection_item(returned, "c0"));
  part.clauses.push_back(ret);
  return part;
}

// The part again with each node, relationship or path its RETURN gives as
// a bare variable read out of a value instead: the same rows, which UNION
// must then give once. Nothing when the RETURN gives no such variable.
std::optional<Query> held_twin(RandomSource& random, const Query& part) {
  Query twin = part;
  // The variables a RETURN can read are those in scope after the clause before it, so a lone
  // RETURN has nothing to offer.
  if (twin.clauses.size() < 2) return std::nullopt;
  Clause& ret = twin.clauses.back();
  const Scope& before = twin.clauses[twin.clauses.size() - 2].scope_after;
  bool changed = false;
  for (ProjectionItem& item : ret.items) {
    for (const Variable& v : before) {
      // The expression must be the variable's name and nothing more: n qualifies, n.x does not.
      if (v.kind == VarKind::Value || item.aggregate || item.expression != v.name) continue;
      // Must happen before the expression is replaced. Otherwise the column n would be named after
      // the new expression, and the parts of a UNION need the same column names.
      if (item.alias.empty()) item.alias = item.expression;
      item.expression = held_in_value(v.name, random.between(0, kHeldForms - 1));
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return twin;
}

}  // namespace

Query union_query_text(RandomSource& random) {
  const int count = random.chance(75) ? 2 : 3;
  std::vector<Query> parts;
  if (random.chance(40)) {
    // Values equal in Cypher though written apart, one per part.
    const EqualLiterals& pair = random.pick(equal_literal_pairs());
    // The two spellings alternate, so three parts give a, b, a.
    for (int i = 0; i < count; ++i) parts.push_back(twin_part(random, i % 2 == 0 ? pair.a : pair.b));
  } else {
    QueryGrammar grammar(random);
    const int columns = random.between(1, 3);
    for (int i = 0; i < count; ++i) parts.push_back(grammar.read_query_with_columns(columns));
    if (random.chance(30)) {
      // There are always two parts or more, so parts[1] exists. It is replaced, not added to,
      // which keeps the number of parts.
      if (std::optional<Query> twin = held_twin(random, parts[0])) parts[1] = std::move(*twin);
    }
  }
  return joined(parts, random.chance(40));
}

std::optional<Finding> check_union(Database& db, const Query& query, Route route, std::string& refusal) {
  const std::optional<UnionParts> split = split_union(query);
  if (!split) return std::nullopt;
  const std::string text = query.text();
  const Comparison how = union_comparison(split->parts);
  std::vector<Answer> answers;
  // Answers stand in the order of all_routes(), which the comparisons below rely on to name the
  // route of answers[i].
  for (const Route r : all_routes()) answers.push_back(db.run(text, r));
  if (auto fault = internal_fault(text, all_routes(), answers)) return fault;
  bool all_refuse = true;
  // A refusal counts when every route refuses. If some route answers, the loop below compares it
  // with the others.
  for (const Answer& answer : answers) all_refuse = all_refuse && is_refusal(answer);
  if (all_refuse) {
    refusal = answers[0].error;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < answers.size(); ++i) {
    const Route first = all_routes()[0], other = all_routes()[i];
    auto finding = compare_pair("routes", text, route_name(first), answers[0], text, route_name(other), answers[i], how);
    if (finding && !only_condition_order_differs(db, query, answers[0], first, answers[i], how) &&
        !only_condition_order_differs(db, query, answers[i], other, answers[0], how)) {
      return finding;
    }
  }
  std::vector<Answer> parts;
  for (const Query& part : split->parts) {
    parts.push_back(db.run(part.text(), route));
    if (!parts.back().ok) return std::nullopt;  // a part alone fails: a route's evaluation order, not UNION's
  }
  Answer all, distinct;
  expected_rows(parts, all, distinct);
  const Query other = joined(split->parts, !split->all);
  const Answer other_answer = db.run(other.text(), route);
  // Whichever form the query has, these two names pick out the answer to UNION ALL and the answer
  // to UNION.
  const Answer& union_all = split->all ? answers[0] : other_answer;
  const Answer& union_distinct = split->all ? other_answer : answers[0];
  const std::string all_text = split->all ? text : other.text();
  const std::string distinct_text = split->all ? other.text() : text;
  // The fault check above saw the runs of the query itself, not this one of the other combination.
  if (is_internal_fault(other_answer)) {
    return Finding{"internal", "an internal or SQL error", "", other.text(), route_name(route), other_answer, text,
                   route_name(route), answers[0]};
  }
  if (!union_all.ok || !union_distinct.ok) return std::nullopt;
  if (auto finding = compare_pair("union.all", all_text, route_name(route), union_all,
                                  "(the rows of the parts, each run alone)", route_name(route), all, how)) {
    return finding;
  }
  return compare_pair("union.distinct", distinct_text, route_name(route), union_distinct,
                      "(the rows of the parts, each run alone, equal rows once)", route_name(route), distinct, how);
}

Probe union_probe(Route route) {
  return {"union", [route](Fixture& fixture, const Query& query) {
            // The message is dropped here: for the probe, a refused query is simply one without a
            // finding.
            std::string refusal;
            return check_union(fixture.reads(), query, route, refusal);
          }};
}

}  // namespace querycheck
