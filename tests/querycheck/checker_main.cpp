// zarn_querycheck: random graphs and queries through the library's routes and
// rewrites; prints every disagreement and a count per oracle.
//   zarn_querycheck [--seed S] [--queries N | --seconds T | --query I] [--known FILE]
//                   [--require-known-hits] [--no-shrink] [--verbose] [--slow-seconds S]
// --query I repeats the one query of index I of the seed (a report names both).
// --slow-seconds S: a statement taking longer (CPU seconds) is a finding
// (default 1; 0 turns the check off).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "check_run.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: zarn_querycheck [--seed S] [--queries N | --seconds T | --query I] [--known FILE]\n"
               "                       [--require-known-hits] [--no-shrink] [--verbose] [--slow-seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  querycheck::RunOptions options;
  std::string known_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seed" && has_value) {
      options.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--queries" && has_value) {
      options.queries = std::strtoll(argv[++i], nullptr, 10);
    } else if (arg == "--seconds" && has_value) {
      options.seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--query" && has_value) {
      options.only_index = std::strtoll(argv[++i], nullptr, 10);
    } else if (arg == "--known" && has_value) {
      known_path = argv[++i];
    } else if (arg == "--require-known-hits") {
      options.require_known_hits = true;
    } else if (arg == "--no-shrink") {
      options.shrink = false;
    } else if (arg == "--slow-seconds" && has_value) {
      options.slow_seconds = std::strtod(argv[++i], nullptr);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      return usage();
    }
  }
  try {
    querycheck::KnownFaults known = known_path.empty() ? querycheck::KnownFaults{} : querycheck::KnownFaults::load(known_path);
    return querycheck::CheckRun(options, std::move(known)).run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarn_querycheck: %s\n", e.what());
    return 2;
  }
}
