// The names a block's plan reads and writes, from the first block of real
// analysed statements.
#include "core/backends/default/runtime/block_names.h"

#include <gtest/gtest.h>

#include <string>

#include "base/engine_error.h"
#include "core/engine/ir/lower_block.h"
#include "ql/analyzer/analyzed_parse.h"

namespace zarn::runtime::block_names_test {

template <class Names>
std::string joined(const Names& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

std::string set_text(const char* kind, const backend::catalog::NameSet& set) {
  return std::string(kind) + " +" + joined(set.ensure_list()) + " seen " + joined(set.seen());
}

// "keys +<ensure list> seen <seen>; labels ...; types ...; vars ...", or the error.
std::string names_of(const std::string& cypher) {
  auto statements = ql::parse_and_analyze(cypher);
  if (!statements) return "parse: " + statements.error();
  const auto blocks = engine::segment_statement(std::get<ql::QueryStatement>(statements->front()).clauses);
  static const engine::ir::FunctionRegistry registry;
  // The first block has no block before it, so it is lowered with an empty carried scope.
  engine::ir::CarriedScope scope;
  backend::catalog::BlockNames names;
  // An EngineError comes back as its text, so it shows up as a mismatch with the expected names;
  // other exceptions end the test.
  try {
    names = collect_block_names(engine::ir::lower_hybrid_segment(blocks.front(), registry, scope));
  } catch (const EngineError& e) {
    return e.rendered();
  }
  return set_text("keys", names.keys) + "; " + set_text("labels", names.labels) + "; " +
         set_text("types", names.edge_types) + "; vars " + joined(names.entity_variables) +
         (names.writes ? "; writes" : "");
}

TEST(BlockNames, WrittenNamesInFirstSeenOrderReadNamesSeenOnly) {
  struct Case {
    const char* cypher;
    const char* names;
  };
  // In the first case the ensure list is z,n,w although w stands before n in the query: the names
  // of both nodes come before those of the relationship. The seen list is n,w,z, in sorted order.
  // In the second only w and T are written; k, y and z, and the types R and S, are just read. The
  // third shows that result aliases such as c and s are not property names. The delete adds no
  // names but still counts as a write, and the last checks that quotes and SQL text in a name come
  // through unchanged.
  const Case cases[] = {
      {"CREATE (a:P:Q {z: 'a'})-[:R {w: 1.5}]->(b:P {n: 'b'})",
       "keys +z,n,w seen n,w,z; labels +P,Q seen P,Q; types +R seen R; vars a,b; writes"},
      {"MATCH (a:P)-[r:R|S]->(b) WHERE a.k = 1 AND b.y > 2 CREATE (a)-[:T {w: b.z}]->(b)",
       "keys +w seen k,w,y,z; labels + seen P; types +T seen R,S,T; vars a,b,r; writes"},
      {"MATCH (n:P) RETURN n.name AS name, count(n.age) AS c, n.a + size(n.b) AS s",
       "keys + seen a,age,b,name; labels + seen P; types + seen ; vars n"},
      {"MATCH (n:P) WHERE (n)-[:KNOWS]->(:Q {k: 1}) DETACH DELETE n",
       "keys + seen k; labels + seen P,Q; types + seen KNOWS; vars n; writes"},
      {"CREATE (:`x; DROP TABLE node; --` {`a'b`: 1})",
       "keys +a'b seen a'b; labels +x; DROP TABLE node; -- seen x; DROP TABLE node; --; types + seen ; vars ; writes"},
  };
  for (const Case& c : cases) EXPECT_EQ(names_of(c.cypher), c.names) << c.cypher;
}

}  // namespace zarn::runtime::block_names_test
