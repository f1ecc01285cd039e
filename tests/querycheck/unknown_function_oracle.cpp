/*
 * Puts a WITH that calls a function the engine does not know just before the query's last clause
 * and expects the statement to be refused. A query that fails by itself proves nothing and gives
 * no finding.
 */
#include "unknown_function_oracle.h"

#include <string>

namespace querycheck {

std::optional<Probe> unknown_function_probe(const Query& query) {
  if (query.clauses.size() < 2 || query.clauses[query.clauses.size() - 2].scope_after.empty()) return std::nullopt;
  return Probe{"rewrite.unknown_function", [](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 // Tested again because the probe may be applied to another query than the one it
                 // was made for.
                 if (q.clauses.size() < 2) return std::nullopt;
                 const Scope& scope = q.clauses[q.clauses.size() - 2].scope_after;
                 if (scope.empty()) return std::nullopt;
                 Clause unread;
                 unread.kind = ClauseKind::With;
                 unread.star = true;
                 unread.items.push_back(projection_item("qnosuchfunction(1)", "qunread"));
                 // The scope leaves out qunread, as nothing later reads it.
                 unread.scope_after = scope;
                 Query rewritten = q;
                 rewritten.clauses.insert(rewritten.clauses.end() - 1, unread);
                 const std::string a = q.text(), b = rewritten.text();
                 Database& db = fixture.reads();
                 const Answer answer_a = db.run(a);
                 if (!answer_a.ok) return std::nullopt;
                 const Answer answer_b = db.run(b);
                 // Failing for another reason is not enough: the message must name the unknown
                 // function.
                 if (!answer_b.ok && answer_b.error.find("Unknown function") != std::string::npos) return std::nullopt;
                 return Finding{"rewrite.unknown_function", "an unknown function not refused", "", a, "default",
                                answer_a, b, "default", answer_b};
               }};
}

}  // namespace querycheck
