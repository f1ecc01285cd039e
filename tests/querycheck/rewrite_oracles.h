#pragma once
// Rewrites that keep the answer: WITH * between two clauses, or a WITH that
// passes every variable on dropped (a refusal of either form is a finding);
// an expression in RETURN against the same expression bound first by WITH or
// UNWIND (an accessor applied after the binding); a node, relationship or
// path collected into a list and unwound again; a literal given as a
// parameter instead, after calls of the same text with other values. Each
// factory fixes its choices from the random source and gives no probe when
// the query has no place for the rewrite.

#include <optional>
#include <string>

#include "canonical_json.h"
#include "probe.h"
#include "random_source.h"

namespace querycheck {

std::optional<Probe> with_star_probe(RandomSource& random, const Query& query);
// A WITH that passes every variable on unchanged, dropped: the clauses
// around it read the same variables (the grammar writes such WITHs between
// clauses that reuse a relationship or path variable).
std::optional<Probe> drop_with_probe(RandomSource& random, const Query& query);
// Whether clause `index` is such a WITH.
bool is_pass_through_with(const Query& query, std::size_t index);
std::optional<Probe> bind_probe(RandomSource& random, const Query& query);
std::optional<Probe> collect_unwind_probe(RandomSource& random, const Query& query);
std::optional<Probe> parameter_probe(RandomSource& random, const Query& query);

// The route a rewrite runs on: reads take the fast path or the staged script.
Route random_read_route(RandomSource& random);

// Runs `original` and `rewritten` on `route`: none when the original fails;
// an internal finding when the rewrite fails inside the engine; otherwise
// the comparison of the two answers under `oracle`.
std::optional<Finding> compare_rewrite(Fixture& fixture, const std::string& oracle, Route route, const Query& original,
                                       const Query& rewritten, NumberMode mode);

}  // namespace querycheck
