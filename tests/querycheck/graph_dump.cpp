/*
 * Reads a graph back through queries and turns it into answers that can be compared row by row.
 * The dump joins two ordered queries into one answer. The shape check brings the rows of SHOW and
 * a recount from plain MATCH rows to the same text keys, sums both into sorted maps and compares
 * the two. The keys must therefore be spelled exactly alike on both sides, quotes and "null"
 * included.
 */
#include "graph_dump.h"

#include <map>

namespace querycheck {
namespace {

// Ordering by id makes dumps of two databases line up row for row; the recounts below need no
// order, since they are summed in maps.
constexpr const char* kNodeDump =
    "MATCH (n) RETURN id(n) AS id, labels(n) AS labels, properties(n) AS properties ORDER BY id";
constexpr const char* kRelationshipDump =
    "MATCH (a)-[r]->(b) RETURN id(r) AS id, type(r) AS type, id(a) AS start, id(b) AS end, properties(r) AS "
    "properties ORDER BY id";
constexpr const char* kShape =
    "SHOW CURRENT GRAPH SHAPE YIELD element_kind, element_name, source_label, target_label, property_name, "
    "owner_count, present_count";
constexpr const char* kNodeRecount = "MATCH (n) RETURN labels(n), keys(n)";
constexpr const char* kRelationshipRecount = "MATCH (a)-[r]->(b) RETURN type(r), labels(a), labels(b), keys(r)";

// The names of a canonical JSON list of texts, such as ["A","B"]; the
// vocabulary has no quotes or escapes in names.
std::vector<std::string> name_list(const std::string& canonical) {
  // Takes the text between successive pairs of quotes: in ["A","B"] the quotes at 1 and 3 give A,
  // and the search goes on from 4. A list without quotes, such as [], gives no names.
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = canonical.find('"', at)) != std::string::npos) {
    const std::size_t end = canonical.find('"', at + 1);
    if (end == std::string::npos) break;
    names.push_back(canonical.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

// A label list, or one "null" for an element without labels (the shape's
// row for unlabelled elements).
std::vector<std::string> labels_or_null(const std::string& canonical) {
  // The quotes that name_list strips are put back, because the shape's cells carry them and the
  // keys are compared as text.
  std::vector<std::string> labels = name_list(canonical);
  for (std::string& label : labels) label = "\"" + label + "\"";
  if (labels.empty()) labels.push_back("null");
  return labels;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

Answer counts_answer(const std::map<std::string, long long>& counts) {
  Answer answer;
  answer.ok = true;
  for (const auto& [key, count] : counts) {
    // The recount never holds a zero, so a reported row with count 0 has to be dropped or it would
    // pass for a difference.
    if (count == 0) continue;
    answer.rows.push_back({Cell{key, key}, Cell{std::to_string(count), std::to_string(count)}});
  }
  return answer;
}

}  // namespace

std::string graph_dump_statements() { return std::string(kNodeDump) + "; " + kRelationshipDump; }

Answer graph_dump(Database& db) {
  Answer nodes = db.run(kNodeDump);
  const Answer relationships = db.run(kRelationshipDump);
  // When both queries fail, the answer of the node query is the one returned.
  if (!nodes.ok) return nodes;
  if (!relationships.ok) return relationships;
  nodes.rows.insert(nodes.rows.end(), relationships.rows.begin(), relationships.rows.end());
  return nodes;
}

std::optional<Finding> check_graph_shape(Database& db, const std::string& label) {
  const Answer shape = db.run(kShape);
  const Answer node_rows = db.run(kNodeRecount);
  const Answer relationship_rows = db.run(kRelationshipRecount);
  if (!shape.ok || !node_rows.ok || !relationship_rows.ok) {
    // The first failure in the order the queries ran is reported, on both sides of the finding.
    const Answer& failed = !shape.ok ? shape : !node_rows.ok ? node_rows : relationship_rows;
    return Finding{"shape", "the shape or its recount failed", "", kShape, label, failed, kNodeRecount, label, failed};
  }
  // Keys: kind | name | source | target | property, as SHOW writes them.
  std::map<std::string, long long> reported, recounted;
  for (const Row& row : shape.rows) {
    if (row.size() != 7) continue;
    // Property rows are counted by present_count, the seventh column, the others by owner_count,
    // the sixth.
    const bool property_row = row[0].typed.find("property") != std::string::npos;
    const std::string key = row[0].typed + " " + row[1].typed + " " + row[2].typed + " " + row[3].typed + " " + row[4].typed;
    // Adding rather than assigning lets several rows with the same key count together.
    reported[key] += std::stoll(property_row ? row[6].typed : row[5].typed);
  }
  // A node counts once under each of its labels: one with labels A and B and the key s adds 1 to
  // four entries, two for the node and two for the property.
  for (const Row& row : node_rows.rows) {
    for (const std::string& node_label : labels_or_null(row[0].typed)) {
      ++recounted["\"node\" " + node_label + " null null null"];
      for (const std::string& key : name_list(row[1].typed)) {
        ++recounted["\"node_property\" " + node_label + " null null " + quoted(key)];
      }
    }
  }
  for (const Row& row : relationship_rows.rows) {
    // The type is a single JSON text that already has its quotes, unlike the names taken out of
    // lists.
    const std::string type = row[0].typed;
    for (const std::string& source : labels_or_null(row[1].typed)) {
      // Each pair of a source label and a target label counts, so a relationship from a node with
      // A and B to one with C adds 1 to two entries, and as many again for each of its keys.
      for (const std::string& target : labels_or_null(row[2].typed)) {
        ++recounted["\"relationship\" " + type + " " + source + " " + target + " null"];
        for (const std::string& key : name_list(row[3].typed)) {
          ++recounted["\"relationship_property\" " + type + " " + source + " " + target + " " + quoted(key)];
        }
      }
    }
  }
  const Answer a = counts_answer(reported), b = counts_answer(recounted);
  // The sizes are compared first because std::equal with three iterators would otherwise read past
  // the end of b. Both maps iterate in key order, so equal counts stand at equal positions.
  if (a.rows.size() == b.rows.size() && std::equal(a.rows.begin(), a.rows.end(), b.rows.begin(), [](const Row& x, const Row& y) {
        return x[0].typed == y[0].typed && x[1].typed == y[1].typed;
      }))
    return std::nullopt;
  return Finding{"shape", "graph-shape counts differ from a recount", "", kShape, label, a,
                 std::string(kNodeRecount) + "; " + kRelationshipRecount, label + ", recounted", b};
}

}  // namespace querycheck
