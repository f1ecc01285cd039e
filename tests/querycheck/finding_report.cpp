/*
 * Turns a finding, two answers that should have agreed, into a report for a person and a signature
 * string for grouping. report_text prints the seed, the graph, the setup and both sides; each side
 * goes through answer_text, which is also handed the opposite answer so that a long result can
 * shrink to the rows that differ. finding_signature boils the same finding down to its oracle,
 * detail, refusal classes and the features of one statement.
 */
#include "finding_report.h"

#include <regex>
#include <set>
#include <string>

#include "answer_compare.h"

namespace querycheck {
namespace {

// A row as text, long cells cut.
std::string row_text(const Row& row) {
  std::string text = "  [";
  for (std::size_t c = 0; c < row.size(); ++c) {
    std::string cell = row[c].typed;
    if (cell.size() > 240) cell = cell.substr(0, 240) + "...";
    text += (c > 0 ? ", " : "") + cell;
  }
  return text + "]\n";
}

// The rows of `answer` that `other` lacks (as multisets), at most a few.
std::string rows_only_in(const Answer& answer, const Answer& other) {
  // One copy is taken out for each match, so duplicates count: with [1], [1] against a single [1],
  // one [1] is still reported.
  std::multiset<std::string> rest;
  for (const Row& row : other.rows) rest.insert(row_text(row));
  std::string text;
  int shown = 0;
  for (const Row& row : answer.rows) {
    const std::string line = row_text(row);
    const auto found = rest.find(line);
    if (found != rest.end()) {
      rest.erase(found);
      continue;
    }
    // The counter runs on past the eight rows printed, so that the closing line can give the
    // total.
    if (shown++ < 8) text += line;
  }
  if (shown > 8) text += "  ... " + std::to_string(shown) + " such rows\n";
  return text;
}

std::string answer_text(const Answer& answer, const Answer& other) {
  // Rows are matched up only when both sides succeeded; if the other side failed, or this one has
  // at most six rows, its rows are printed in full.
  if (answer.ok && other.ok && answer.rows.size() > 6) {
    const std::string only = rows_only_in(answer, other);
    return "  " + std::to_string(answer.rows.size()) + " rows; " + (only.empty() ? "the same rows in another order\n" : "rows the other lacks:\n" + only);
  }
  if (answer.ok) {
    std::string text;
    for (const Row& row : answer.rows) text += row_text(row);
    return text.empty() ? "  (no rows)\n" : text;
  }
  // Internal errors may carry generated SQL: the first line is enough.
  std::string message = first_line(answer.error);
  if (message.size() > 300) message = message.substr(0, 300) + "...";
  return "  error: " + message + "\n";
}

// The clause keywords, functions and operators of a statement.
std::string features(const std::string& statement) {
  static const std::regex function(R"(([A-Za-z_][A-Za-z_.]*)\s*\()");
  static const std::regex keyword(
      R"(\b(OPTIONAL MATCH|MATCH|WITH|UNWIND|RETURN|CREATE|MERGE|SET|REMOVE|DETACH DELETE|DELETE|WHERE|ORDER BY|SKIP|LIMIT|DISTINCT|EXISTS|STARTS WITH|ENDS WITH|CONTAINS|IN|IS NULL|IS NOT NULL|CASE|ON CREATE|ON MATCH)\b)");
  // Function names go into a sorted set, while clauses keep their order and repeats. MATCH (n)
  // RETURN size(n.t) gives "MATCH RETURN / MATCH size", since a keyword before a parenthesis also
  // fits the function pattern.
  std::set<std::string> names;
  for (std::sregex_iterator it(statement.begin(), statement.end(), function), end; it != end; ++it) names.insert((*it)[1]);
  std::string clauses;
  for (std::sregex_iterator it(statement.begin(), statement.end(), keyword), end; it != end; ++it) {
    clauses += (*it)[1].str() + " ";
  }
  if (statement.find("*") != std::string::npos && statement.find("-[") != std::string::npos) clauses += "varlength ";
  std::string text = clauses + "/";
  for (const std::string& name : names) text += " " + name;
  return text;
}

}  // namespace

std::string report_text(const Finding& finding, const TestGraph& graph, std::uint64_t seed, long long query_index) {
  std::string text = "==== disagreement [" + finding.oracle + "]: " + finding.detail + " (seed " + std::to_string(seed) +
                     ", query " + std::to_string(query_index) + ")\n";
  text += "signature: " + finding_signature(finding) + "\n";
  const std::string create = graph.create_text();
  text += "graph: " + (create.empty() ? std::string("(empty)") : create) + "\n";
  if (!finding.setup.empty()) text += "setup: " + finding.setup + "\n";
  text += "[" + finding.label_a + "] " + finding.query_a + "\n" + answer_text(finding.answer_a, finding.answer_b);
  text += "[" + finding.label_b + "] " + finding.query_b + "\n" + answer_text(finding.answer_b, finding.answer_a);
  return text;
}

std::string finding_signature(const Finding& finding) {
  std::string signature = finding.oracle + " | " + finding.detail;
  // Side A comes before side B and a side that succeeded adds nothing, so a signature carries
  // none, one or two refusal classes.
  for (const Answer* answer : {&finding.answer_a, &finding.answer_b}) {
    if (!answer->ok) signature += " | " + refusal_class(answer->error);
  }
  // A placeholder stands in parentheses where one side is not a statement.
  const std::string& statement = finding.query_a.rfind("(", 0) == 0 ? finding.query_b : finding.query_a;
  return signature + " | " + features(statement);
}

}  // namespace querycheck
