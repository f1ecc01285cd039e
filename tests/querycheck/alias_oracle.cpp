#include "alias_oracle.h"

#include "answer_compare.h"
#include "rewrite_oracles.h"
#include "route_oracle.h"

namespace querycheck {
namespace {

// Every reading of `name` as a variable renamed.
std::string renamed(const std::string& text, const std::string& name, const std::string& fresh) {
  std::string out;
  std::size_t from = 0;
  for (const std::size_t at : name_readings(text, name)) {
    out += text.substr(from, at - from) + fresh;
    from = at + name.size();
  }
  return out + text.substr(from);
}

struct AliasPlace {
  std::size_t clause = 0;
  std::string alias;
};

// WITH items whose alias is the name of a variable in scope before the WITH.
std::vector<AliasPlace> taken_names(const Query& query) {
  std::vector<AliasPlace> places;
  for (std::size_t c = 1; c < query.clauses.size(); ++c) {
    if (query.clauses[c].kind != ClauseKind::With) continue;
    for (const ProjectionItem& item : query.clauses[c].items) {
      if (item.alias.empty()) continue;
      for (const Variable& v : query.clauses[c - 1].scope_after) {
        if (v.name == item.alias) places.push_back({c, item.alias});
      }
    }
  }
  return places;
}

// The query with the alias named `fresh` from its WITH on, up to a later
// WITH that names it again (whose items still read it).
std::optional<Query> with_fresh_alias(const Query& query, const AliasPlace& place) {
  if (place.clause >= query.clauses.size()) return std::nullopt;
  const std::string fresh = "q" + place.alias;
  Query rewritten = query;
  bool found = false;
  for (std::size_t c = place.clause; c < rewritten.clauses.size(); ++c) {
    Clause& clause = rewritten.clauses[c];
    bool names_again = false;
    for (ProjectionItem& item : clause.items) {
      if (c == place.clause) {
        if (item.alias == place.alias) {
          item.alias = fresh;
          found = true;
        }
        continue;  // the WITH's own items read the earlier variable
      }
      names_again |= item.alias == place.alias;
      item.expression = renamed(item.expression, place.alias, fresh);
    }
    // A WITH naming it again: its WHERE and ORDER BY read the new variable.
    if (names_again) break;
    clause.body = renamed(clause.body, place.alias, fresh);
    for (std::string& conjunct : clause.where) conjunct = renamed(conjunct, place.alias, fresh);
    for (std::string& key : clause.order_by) key = renamed(key, place.alias, fresh);
  }
  if (!found) return std::nullopt;
  return rewritten;
}

}  // namespace

std::optional<Probe> fresh_alias_probe(RandomSource& random, const Query& query) {
  const std::vector<AliasPlace> places = taken_names(query);
  if (places.empty()) return std::nullopt;
  const AliasPlace place = random.pick(places);
  const Route route = random_read_route(random);
  return Probe{"rewrite.fresh_alias", [place, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::optional<Query> fresh = with_fresh_alias(q, place);
                 if (!fresh) return std::nullopt;
                 return compare_rewrite(fixture, "rewrite.fresh_alias", route, *fresh, q, NumberMode::Typed);
               },
               true};
}

}  // namespace querycheck
