#pragma once
// A run goes on in a fresh process after a statement ran out of memory: the
// allocator keeps the address space the statement took, and under the
// checker's cap later statements would fail too and be reported falsely.
// The process prints its summary, then executes itself again with the same
// arguments from the next query; what it counted travels in --carried, so
// that the last process's exit status covers the whole run. Each process's
// summary counts its own queries: summed, the logs of a run give the run.

#include <string>
#include <vector>

namespace querycheck {

// What the earlier processes of a run counted.
struct CarriedCounts {
  long long queries = 0;
  long long found = 0;           // findings no known entry matched
  long long equality_turns = 0;  // so that a process goes on with the scenario an unbroken run takes
  std::vector<int> known_lines;  // lines of the known list an entry of which matched
};

// The value of --carried, and back; parsing throws std::runtime_error.
std::string carried_argument(const CarriedCounts& counts);
CarriedCounts parse_carried(const std::string& text);

struct Continuation {
  long long from_index = 0;
  double seconds = 0;  // CPU seconds left of a timed run; 0: the run counts queries
  CarriedCounts carried;
};

// Replaces the process with the checker run with `argv`'s arguments, less
// --from-index, --seconds and --carried, and those of `next`. Returns only
// when that fails, with the reason.
std::string continue_in_fresh_process(int argc, char** argv, const Continuation& next);

}  // namespace querycheck
