#include "text_sequence_oracle.h"

#include <memory>
#include <string>

#include "graph_dump.h"
#include "query_grammar.h"
#include "route_oracle.h"

namespace querycheck {

std::optional<Probe> text_sequence_probe(RandomSource& random, const WriteStatement& write) {
  // The parameter would reach both statements of the text: leave such writes out.
  if (!write.query.rows_json.empty()) return std::nullopt;
  QueryGrammar grammar(random);
  const Query read = grammar.read_query();
  const Route route = random.chance(50) ? Route::Default : Route::StagedReads;
  return Probe{"statements.text", [read, route](Fixture& fixture, const Query& q) -> std::optional<Finding> {
                 const std::string first = q.text(), second = read.text();
                 const std::string text = first + ";\n" + second;
                 std::unique_ptr<Database> apart = fixture.fresh_copy();
                 const Answer written = apart->run(first, route);
                 const Answer expected = written.ok ? apart->run(second, route) : written;
                 std::unique_ptr<Database> together = fixture.fresh_copy();
                 const Answer answer = together->run(text, route, "", true);
                 // Both fail: on the same statement, unless the read's own
                 // conditions fail in another order.
                 if (answer.ok || expected.ok) {
                   if (auto finding = compare_pair("statements.text", text, route_name(route), answer,
                                                   first + "\n  then " + second, std::string(route_name(route)) + ", apart",
                                                   expected, query_comparison(read, true, NumberMode::Typed))) {
                     return finding;
                   }
                 }
                 const Comparison as_dumped{false, true, NumberMode::Typed, {}};
                 const Answer after_text = graph_dump(*together);
                 auto finding = compare_pair("statements.text", graph_dump_statements(), "after the text", after_text,
                                             graph_dump_statements(), "after the two apart", graph_dump(*apart),
                                             as_dumped);
                 // A text that fails its check runs no statement; one whose
                 // read fails keeps the write, as the two apart do.
                 if (finding && !answer.ok && disagreement(after_text, graph_dump(*fixture.fresh_copy()), as_dumped).empty())
                   finding.reset();
                 if (finding) {
                   finding->setup = text;
                   return finding;
                 }
                 return std::nullopt;
               }};
}

}  // namespace querycheck
