// zarn_querycheck: random graphs and queries through the library's routes and
// rewrites; prints every disagreement and a count per oracle.
//   zarn_querycheck [--seed S] [--queries N | --seconds T | --query I] [--known FILE]
//                   [--require-known-hits] [--no-shrink] [--verbose] [--slow-seconds S]
//                   [--memory-limit-mb M] [--show-known] [--from-index I] [--carried C]
// --query I repeats the one query of index I of the seed (a report names both).
// --slow-seconds S: a statement taking longer (CPU seconds) is a finding
// (default 1; 0 turns the check off).
// --memory-limit-mb M caps the process's address space (default 2048; 0: no
// cap, as under the address sanitizer, whose shadow memory a cap would
// refuse), so that a statement allocating without end fails with "out of
// memory" instead of taking the machine's memory.
// --show-known prints the first finding each entry of the known list matches
// (unshrunk), as an example of its fault.
// After a statement runs out of memory, a run of several queries prints its
// summary and goes on in a fresh process (run_continuation.h), which it
// starts with --from-index I (the first query's index) and --carried C
// (what the earlier processes counted).

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "check_run.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUERYCHECK_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QUERYCHECK_UNDER_ASAN)
constexpr long kDefaultMemoryLimitMb = 0;
#else
constexpr long kDefaultMemoryLimitMb = 2048;
#endif

void cap_memory(long megabytes) {
  if (megabytes <= 0) return;
  const rlim_t bytes = static_cast<rlim_t>(megabytes) * 1024 * 1024;
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::perror("zarn_querycheck: setrlimit");
}

int usage() {
  std::fprintf(stderr,
               "usage: zarn_querycheck [--seed S] [--queries N | --seconds T | --query I] [--known FILE]\n"
               "                       [--require-known-hits] [--no-shrink] [--verbose] [--slow-seconds S]\n"
               "                       [--memory-limit-mb M] [--show-known] [--from-index I] [--carried C]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  querycheck::RunOptions options;
  std::string known_path;
  long memory_limit_mb = kDefaultMemoryLimitMb;
  std::string carried;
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
    } else if (arg == "--memory-limit-mb" && has_value) {
      memory_limit_mb = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--from-index" && has_value) {
      options.from_index = std::strtoll(argv[++i], nullptr, 10);
    } else if (arg == "--carried" && has_value) {
      carried = argv[++i];
    } else if (arg == "--show-known") {
      options.show_known = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else {
      return usage();
    }
  }
  cap_memory(memory_limit_mb);
  try {
    if (!carried.empty()) options.carried = querycheck::parse_carried(carried);
    querycheck::KnownFaults known = known_path.empty() ? querycheck::KnownFaults{} : querycheck::KnownFaults::load(known_path);
    querycheck::CheckRun run(std::move(options), std::move(known));
    const int status = run.run();
    if (const auto& next = run.continuation()) {
      std::fprintf(stderr, "zarn_querycheck: %s\n", querycheck::continue_in_fresh_process(argc, argv, *next).c_str());
      return 2;
    }
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarn_querycheck: %s\n", e.what());
    return 2;
  }
}
