#pragma once
// The disagreements already known, from known_faults.txt: until its fault is
// mended, a finding an entry matches is counted against the entry instead of
// failing the run. One entry per line:
//   name :: oracle :: regular expression over the statements [:: regular expression over the answers]
// The oracle is a regular expression too, matched against the whole name.
// The name says which fault it is (the issue and item, or "new: ..."). A name
// starting with "(long runs)" marks a fault the fixed-seed pass does not
// meet: that entry is not required to match there.

#include <regex>
#include <string>
#include <vector>

#include "probe.h"

namespace querycheck {

struct KnownFault {
  std::string name;
  std::regex oracle;
  std::regex statements;
  std::regex answers;
  bool has_answers = false;
  int line = 0;
  long long hits = 0;
  bool long_runs_only = false;
};

class KnownFaults {
 public:
  // Throws std::runtime_error naming the line of a malformed entry.
  static KnownFaults load(const std::string& path);

  // The entry matching the finding, or null; counts the hit.
  const KnownFault* match(const Finding& finding);
  const std::vector<KnownFault>& entries() const { return entries_; }

 private:
  std::vector<KnownFault> entries_;
};

}  // namespace querycheck
