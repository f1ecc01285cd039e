#pragma once
// The write workloads of kWrites, each run by both sides on the loaded file:
// Zarn and the hand-written SQL each make their own `calls` calls (on
// persons or with markers of their own, so neither side's writes hide the
// other's), in transactions of a thousand calls, the sides alternating
// transaction by transaction. The rows each side wrote are then read back
// through Zarn and compared with the rows expected.

#include <cstddef>
#include <vector>

#include "graph_generator.h"
#include "sql_writer.h"
#include "zarn_runner.h"

namespace zarn_bench {

struct WriteRun {
  std::vector<double> zarn_us;  // per call
  std::vector<double> sql_us;
  bool agree = true;  // both sides stored what was expected
};

// Runs write `index` of kWrites once on the loaded graph. Prints each
// difference.
WriteRun run_write(std::size_t index, ZarnRunner& zarn, SqlWriter& sql, const Graph& graph, std::size_t calls);

}  // namespace zarn_bench
