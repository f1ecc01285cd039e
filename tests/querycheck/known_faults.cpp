/*
 * Turns a text file of known disagreements into compiled regular expressions and checks findings
 * against them. Loading stops at the first malformed line with an exception. Matching tries the
 * entries in file order and credits only the first that fits, so a broad entry placed early takes
 * the hits of narrower ones below it.
 */
#include "known_faults.h"

#include <fstream>
#include <stdexcept>

namespace querycheck {
namespace {

// Cuts at each " :: " and then trims spaces, so a line without a separator gives one field. A
// regular expression that itself contains " :: " is cut too.
std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find(" :: ", start);
    fields.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 4;
  }
  for (std::string& field : fields) {
    while (!field.empty() && field.back() == ' ') field.pop_back();
    while (!field.empty() && field.front() == ' ') field.erase(field.begin());
  }
  return fields;
}

}  // namespace

KnownFaults KnownFaults::load(const std::string& path) {
  KnownFaults known;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  // Blank and comment lines are counted as well, so the number in an error or in fault.line is the
  // one an editor shows.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = split_fields(line);
    if (fields.size() < 3 || fields.size() > 4 || fields[0].empty() || fields[1].empty() || fields[2].empty()) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": expected name :: oracle :: statements [:: answers]");
    }
    KnownFault fault;
    fault.name = fields[0];
    fault.line = number;
    // Searching backwards from position 0 can only find the text at the very start, which makes
    // this a prefix test.
    fault.long_runs_only = fault.name.rfind("(long runs)", 0) == 0;
    try {
      fault.oracle = std::regex(fields[1]);
      fault.statements = std::regex(fields[2]);
      if (fields.size() == 4) {
        fault.answers = std::regex(fields[3]);
        fault.has_answers = true;
      }
    } catch (const std::regex_error& e) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": bad regular expression: " + e.what());
    }
    known.entries_.push_back(std::move(fault));
  }
  return known;
}

// The pointer refers into entries_, so it is valid only while this object lives and its entries
// stay in place.
const KnownFault* KnownFaults::match(const Finding& finding) {
  const std::string statements = finding.setup + "\n" + finding.query_a + "\n" + finding.query_b;
  const std::string answers = finding.answer_a.render() + "\n" + finding.answer_a.error + "\n" +
                              finding.answer_b.render() + "\n" + finding.answer_b.error;
  for (KnownFault& fault : entries_) {
    if (!std::regex_match(finding.oracle, fault.oracle)) continue;
    // Unlike the oracle name, statements and answers are searched for a match anywhere. Their
    // parts are joined by newlines, which `.` does not match, so `.*` stays within one line.
    if (!std::regex_search(statements, fault.statements)) continue;
    if (fault.has_answers && !std::regex_search(answers, fault.answers)) continue;
    ++fault.hits;
    return &fault;
  }
  return nullptr;
}

}  // namespace querycheck
