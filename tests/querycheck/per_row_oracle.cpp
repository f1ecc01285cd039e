/*
 * Makes write statements whose rows hit one entity several times and checks each against a replay
 * of one statement per row. per_row_statement joins a row source to a SET, or an UNWIND to a
 * MERGE; check_per_row gets only that Query, so it works out the case from the clauses. The whole
 * statement runs on one fresh copy of the graph and the replay on another, and the two dumps are
 * compared. A refused statement or a failed replay step ends the check with no finding.
 */
#include "per_row_oracle.h"

#include "answer_compare.h"
#include "graph_dump.h"
#include "graph_vocabulary.h"
#include "ordered_concat.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace querycheck {
namespace {

// The replay costs one statement per row, so a SET over 41 rows or more is left unchecked.
constexpr std::size_t kMaxRows = 40;

std::string maybe_label(RandomSource& random) { return random.chance(60) ? ":" + random.pick(node_labels()) : ""; }
std::string maybe_type(RandomSource& random) { return random.chance(50) ? ":" + random.pick(relationship_types()) : ""; }

Clause with_of(std::vector<ProjectionItem> items) {
  Clause clause;
  clause.kind = ClauseKind::With;
  clause.items = std::move(items);
  return clause;
}

// Rows binding m to a node or relationship that several rows share.
struct RowSource {
  std::vector<Clause> clauses;
  bool relationship = false;
  bool alias_o = false;  // o is m under another name
};

// Every case has to bind m. check_per_row recovers the rest from the finished text: "[r" or
// "relationships(" must appear just when m is a relationship, and the list for i must be spelled
// exactly "[1, 2] AS i".
RowSource row_source(RandomSource& random) {
  RowSource source;
  auto& c = source.clauses;
  switch (random.between(0, 11)) {
    case 0:
      c = {clause_of(ClauseKind::Match, "(n" + maybe_label(random) + ")"),
           clause_of(ClauseKind::Unwind, random.pick({"[n, n]", "[n, n, n]"}) + std::string(" AS m"))};
      break;
    case 1:
      c = {clause_of(ClauseKind::Match, seq({"p = (a", maybe_label(random), ")-[", maybe_type(random), "]->(b)"})),
           clause_of(ClauseKind::Unwind, "nodes(p) AS m")};
      break;
    case 2:
      // collect() puts all nodes in one row; with nodes x and y, ns + ns unwinds to x, y, x, y, so
      // each is written twice.
      c = {clause_of(ClauseKind::Match, "(n" + maybe_label(random) + ")"),
           with_of({projection_item("collect(n)", "ns", true)}), clause_of(ClauseKind::Unwind, "ns + ns AS m")};
      break;
    case 3:
      c = {clause_of(ClauseKind::Match, "(n" + maybe_label(random) + ")"), with_of({projection_item("[n, n]", "ns")}),
           clause_of(ClauseKind::Unwind, "ns AS m")};
      break;
    case 4:
      c = {clause_of(ClauseKind::Match, "(a" + maybe_label(random) + ")-->(b)"), with_of({projection_item("[a]", "ns")}),
           with_of({projection_item("ns[0]", "m")})};
      break;
    case 5:
      c = {clause_of(ClauseKind::Match, "(a" + maybe_label(random) + ")-->(b)"), with_of({projection_item("a", "m")})};
      break;
    case 6:
      c = {clause_of(ClauseKind::Match, "(a)-[" + maybe_type(random) + "]->(b)"),
           clause_of(ClauseKind::Unwind, "[a, b] AS m")};
      break;
    case 7:
      c = {clause_of(ClauseKind::Unwind, "[1, 2] AS i"), clause_of(ClauseKind::Match, "(m" + maybe_label(random) + ")")};
      break;
    case 8:
      source.alias_o = true;
      // m and o name one node, so the SET can read through o what an earlier row wrote through m.
      // WITH drops what it does not list, hence the item for i.
      c = {clause_of(ClauseKind::Unwind, "[1, 2] AS i"), clause_of(ClauseKind::Match, "(n" + maybe_label(random) + ")"),
           with_of({projection_item("i", ""), projection_item("n", "m"), projection_item("n", "o")})};
      break;
    case 9:
      source.relationship = true;
      c = {clause_of(ClauseKind::Match, "()-[r" + maybe_type(random) + "]->()"),
           clause_of(ClauseKind::Unwind, "[r, r] AS m")};
      break;
    case 10:
      source.relationship = true;
      // Paths of one and two hops overlap: a relationship comes up in its own path and again in
      // each longer path through it.
      c = {clause_of(ClauseKind::Match, "p = ()-[" + maybe_type(random) + "*1..2]->()"),
           clause_of(ClauseKind::Unwind, "relationships(p) AS m")};
      break;
    default:
      source.relationship = true;
      c = {clause_of(ClauseKind::Unwind, "[1, 2] AS i"), clause_of(ClauseKind::Match, "()-[r" + maybe_type(random) + "]->()"),
           with_of({projection_item("i", ""), projection_item("r", "m")})};
      break;
  }
  return source;
}

bool binds_i(const Query& query) {
  for (const Clause& clause : query.clauses) {
    if (clause.kind == ClauseKind::Unwind && clause.body == "[1, 2] AS i") return true;
  }
  return false;
}

bool binds_o(const Query& query) {
  for (const Clause& clause : query.clauses) {
    for (const ProjectionItem& item : clause.items) {
      if (item.alias == "o") return true;
    }
  }
  return false;
}

// The SET's value: the same change for every row, or one whose order does
// not matter (a sum), so that any order of the rows gives one graph.
std::string set_body(RandomSource& random, bool relationship, bool with_i, bool with_o) {
  const std::string b = with_o ? "o" : "m";
  // i is 1 or 2, so the two rows of an entity add 3 whichever comes first.
  const std::string index = with_i && random.chance(50) ? "i" : "1";
  std::string key, value;
  switch (random.between(0, 3)) {
    case 0:
      key = relationship ? "w" : "i";
      // A node with i = 5 in three rows and index 1 ends at 8. Without coalesce a missing property
      // stays null, since null + 1 is null, again in any order of rows.
      value = random.chance(70) ? seq({"coalesce(", b, ".", key, ", 0) + ", index}) : seq({b, ".", key, " + ", index});
      break;
    case 1:
      key = "f";
      // The operation is picked once for the statement, as mixing + and * between rows would make
      // their order matter. From no f, two rows of "* 2" give 1.0, then 2.0.
      value = seq({"coalesce(", b, ".f, 0.5) ", random.pick({"+ 1.5", "* 2"})});
      break;
    case 2:
      key = "s";
      value = seq({"coalesce(", b, ".s, '') + 'x'"});
      break;
    default:
      key = relationship ? "w" : "l";
      value = relationship ? seq({"coalesce(", b, ".w, 0) * 2"}) : seq({"coalesce(", b, ".l, []) + [1]"});
      break;
  }
  if (random.chance(20)) return seq({"m += {", key, ": ", value, "}"});
  return seq({"m.", key, " = ", value});
}

// UNWIND [..] AS i MERGE (x:L {i: ..}) with items that may rewrite the
// merged key: a later row must look for its key among the nodes as the rows
// before it left them.
Query merge_per_row_statement(RandomSource& random) {
  std::vector<std::string> elements;
  const int count = random.between(2, 5);
  for (int k = 0; k < count; ++k) elements.push_back(std::to_string(random.between(0, 4)));
  std::string list;
  for (const std::string& element : elements) list += (list.empty() ? "" : ", ") + element;
  // With i % 3 different elements can share a key: 1 and 4 both merge on 1.
  std::string body = seq({"(x:", random.pick(node_labels()), " {i: ", random.pick({"i", "i % 3"}), "})"});
  switch (random.between(0, 4)) {
    case 0:
      // With [1, 1] and no node at 1, the first row creates one and turns its key into 13, so the
      // second row must create another.
      body += " ON CREATE SET x.i = x.i + 12";
      break;
    case 1:
      body += " ON MATCH SET x.i = x.i + 12";
      break;
    case 2:
      body += " SET x.i = x.i + 12";
      break;
    case 3:
      body += " ON CREATE SET x.i = x.i + 12 ON MATCH SET x.i = x.i + 1";
      break;
    default:
      // Here the merged key stays put and v counts: [2, 2] without a matching node creates one
      // with v = 2, then matches it and sets 3.
      body += " ON CREATE SET x.v = i ON MATCH SET x.v = coalesce(x.v, 0) + 1";
      break;
  }
  Query query;
  query.clauses = {clause_of(ClauseKind::Unwind, "[" + list + "] AS i"), clause_of(ClauseKind::Merge, body)};
  return query;
}

// The elements of "[a, b, ...] AS i"; none for another UNWIND.
std::optional<std::vector<std::string>> unwound_literals(const Clause& unwind) {
  const std::string& body = unwind.body;
  const std::size_t close = body.find(']');
  // The first ] closes the list, so a nested list fails the test on the text after it. The npos
  // test has to come before substr, which throws for a position past the end.
  if (unwind.kind != ClauseKind::Unwind || body.empty() || body[0] != '[' || close == std::string::npos ||
      body.substr(close) != "] AS i")
    return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 1;
  while (start < close) {
    // After the last comma find gives npos, which min turns into close. "[3, 0] AS i" gives "3"
    // from position 1 and "0" from position 4; "[] AS i" gives an empty vector, not nullopt.
    const std::size_t comma = std::min(body.find(", ", start), close);
    out.push_back(body.substr(start, comma - start));
    start = comma + 2;
  }
  return out;
}

// The graph the whole statement leaves on a fresh copy; none when it fails,
// with a finding in `failed` for an internal or SQL error and the message
// in `refusal` for a refusal.
std::optional<Answer> graph_after_whole(Fixture& fixture, const std::string& text, Route route, std::string& refusal,
                                        std::optional<Finding>& failed) {
  std::unique_ptr<Database> whole = fixture.fresh_copy();
  const Answer answer = whole->run(text, route);
  if (answer.ok) return graph_dump(*whole);
  // A refusal alone leaves `failed` empty, so the callers return no finding and only this message
  // tells why.
  if (is_refusal(answer)) refusal = answer.error;
  if (is_internal_fault(answer)) {
    failed = Finding{"internal", "an internal or SQL error", "", text, route_name(route), answer, text, route_name(route), answer};
  }
  return std::nullopt;
}

// The MERGE statement against the same MERGE run once per element of its
// list, one statement each.
std::optional<Finding> check_merge_per_row(Fixture& fixture, const Query& statement, Route route,
                                           std::string& refusal) {
  const std::optional<std::vector<std::string>> elements = unwound_literals(statement.clauses[0]);
  if (!elements) return std::nullopt;
  const std::string text = statement.text();
  std::optional<Finding> failed;
  const std::optional<Answer> after_whole = graph_after_whole(fixture, text, route, refusal, failed);
  if (!after_whole) return failed;
  std::unique_ptr<Database> split = fixture.fresh_copy();
  std::string statements;
  for (const std::string& element : *elements) {
    // Binding the literal as i lets the MERGE body run unchanged, as in "WITH 3 AS i MERGE (x:A
    // {i: i})". Being a separate statement, it finds the graph as the previous element left it.
    const std::string one = "WITH " + element + " AS i MERGE " + statement.clauses[1].body;
    if (!split->run(one).ok) return std::nullopt;  // not the statement's own fault
    if (statements.empty()) statements = one + (elements->size() > 1 ? "; ... (one per row)" : "");
  }
  const Answer after_split = graph_dump(*split);
  if (disagreement(*after_whole, after_split, Comparison{false, true, NumberMode::Typed, {}}).empty()) return std::nullopt;
  return Finding{"writes.per_row", "the graph after the MERGE differs from the graph after one statement per row",
                 text + "  (then the other side's statements)", graph_dump_statements(),
                 std::string(route_name(route)) + ", after the statement", *after_whole, graph_dump_statements(),
                 "after " + statements, after_split};
}

}  // namespace

Query per_row_statement(RandomSource& random) {
  if (random.chance(30)) return merge_per_row_statement(random);
  RowSource source = row_source(random);
  Query query;
  query.clauses = source.clauses;
  const bool with_i = binds_i(query);
  query.clauses.push_back(clause_of(ClauseKind::Set, set_body(random, source.relationship, with_i, source.alias_o)));
  return query;
}

std::optional<Finding> check_per_row(Fixture& fixture, const Query& statement, Route route, std::string& refusal) {
  if (statement.clauses.size() == 2 && statement.clauses[1].kind == ClauseKind::Merge) {
    return check_merge_per_row(fixture, statement, route, refusal);
  }
  if (statement.clauses.size() < 2 || statement.clauses.back().kind != ClauseKind::Set) return std::nullopt;
  const Clause& set = statement.clauses.back();
  Query source = statement;
  source.clauses.pop_back();
  // Only the relationship sources bind r or unwind relationships().
  const std::string source_text = source.text();
  const bool relationship =
      source_text.find("[r") != std::string::npos || source_text.find("relationships(") != std::string::npos;
  const bool with_i = binds_i(source);
  const bool with_o = binds_o(source);
  // Each row's entity by id, and its i.
  const std::string element = relationship ? "()-[qo]->()" : "(qo)";
  // Matching the entity again under a new name yields its id and keeps duplicates: a node bound by
  // two rows returns its id twice.
  const std::string ids = source.text() + " WITH m" + (with_i ? ", i" : "") + " MATCH " + element +
                          " WHERE qo = m RETURN id(qo) AS qid" + (with_i ? ", i AS qi" : "");
  // The ids read here are looked up in another copy below, which relies on both copies being built
  // from the same CREATE text.
  Database& reads = fixture.reads();
  const Answer rows = reads.run(ids);
  const Answer count = reads.run(source.text() + " RETURN count(*) AS c");
  // A row lost in the second MATCH, such as one whose m is null, makes the count differ and ends
  // the check. The tests of ok and size must precede the access to rows[0][0].
  if (!rows.ok || !count.ok || count.rows.size() != 1 || rows.rows.size() > kMaxRows ||
      count.rows[0][0].typed != std::to_string(rows.rows.size()))
    return std::nullopt;

  const std::string text = statement.text();
  std::optional<Finding> failed;
  const std::optional<Answer> after_whole = graph_after_whole(fixture, text, route, refusal, failed);
  if (!after_whole) return failed;

  std::unique_ptr<Database> split = fixture.fresh_copy();
  std::string statements;
  // These rows may come in another order than the SET took them; set_body's values give one graph
  // either way. With no rows nothing is replayed, and the SET must have left the graph as it was.
  for (const Row& row : rows.rows) {
    // For id 4 and i = 2 the finished text is, for example, "UNWIND [2] AS i MATCH (m) WHERE id(m)
    // = 4 SET m.i = coalesce(m.i, 0) + i". Column 1 exists only when with_i is set.
    std::string one = with_i ? "UNWIND [" + row[1].typed + "] AS i " : "";
    one += relationship ? "MATCH ()-[m]->()" : "MATCH (m)";
    one += " WHERE id(m) = " + row[0].typed;
    if (with_o) one += std::string(" WITH m, m AS o") + (with_i ? ", i" : "");
    one += " SET " + set.body;
    const Answer applied = split->run(one);
    if (!applied.ok) return std::nullopt;  // not the statement's own fault
    if (statements.empty()) statements = one + (rows.rows.size() > 1 ? "; ... (one per row)" : "");
  }
  const Answer after_split = graph_dump(*split);
  if (disagreement(*after_whole, after_split, Comparison{false, true, NumberMode::Typed, {}}).empty()) return std::nullopt;
  return Finding{"writes.per_row", "the graph after the SET differs from the graph after one statement per row",
                 text + "  (then the other side's statements)", graph_dump_statements(),
                 std::string(route_name(route)) + ", after the statement", *after_whole, graph_dump_statements(),
                 "after " + statements, after_split};
}

Probe per_row_probe(Route route) {
  // The route is captured by value, so the probe can outlive this call. The refusal message is
  // dropped: to the probe a refused statement is one without a finding.
  return {"writes.per_row", [route](Fixture& fixture, const Query& query) {
            std::string refusal;
            return check_per_row(fixture, query, route, refusal);
          }};
}

}  // namespace querycheck
