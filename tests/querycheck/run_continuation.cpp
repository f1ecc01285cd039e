/*
 * Carries a run's counts across an exec of the checker itself. Memory does not survive the exec,
 * so the counts travel as text in an argument, and the function that writes it and the one that
 * parses it must keep to one format. The restart copies the old arguments without the options it
 * sets anew, then replaces the process.
 */
#include "run_continuation.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace querycheck {
namespace {

// The format: "queries=Q,new=F,turns=T,known=L/L/...".
long long carried_field(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(name + "=");
  if (at == std::string::npos) throw std::runtime_error("--carried lacks " + name + ": " + text);
  // Parsing stops at the comma: in "queries=120,new=3" the name new is found at 12, and the number
  // is read from 16, giving 3.
  return std::strtoll(text.c_str() + at + name.size() + 1, nullptr, 10);
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

std::string carried_argument(const CarriedCounts& counts) {
  std::string lines;
  for (const int line : counts.known_lines) lines += (lines.empty() ? "" : "/") + std::to_string(line);
  return "queries=" + std::to_string(counts.queries) + ",new=" + std::to_string(counts.found) +
         ",turns=" + std::to_string(counts.equality_turns) + ",known=" + lines;
}

CarriedCounts parse_carried(const std::string& text) {
  CarriedCounts counts;
  counts.queries = carried_field(text, "queries");
  counts.found = carried_field(text, "new");
  counts.equality_turns = carried_field(text, "turns");
  const std::size_t at = text.find("known=");
  if (at == std::string::npos) throw std::runtime_error("--carried lacks known: " + text);
  // Takes everything after "known=" (6 characters), so this field has to stay last.
  std::istringstream lines(text.substr(at + 6));
  for (std::string line; std::getline(lines, line, '/');) {
    if (!line.empty()) counts.known_lines.push_back(std::stoi(line));
  }
  return counts;
}

std::string continue_in_fresh_process(int argc, char** argv, const Continuation& next) {
  std::vector<std::string> args{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--from-index" || arg == "--seconds" || arg == "--carried") {
      // Left in, the old options would pile up with each restart.
      ++i;  // and its value
    } else {
      args.push_back(arg);
    }
  }
  args.insert(args.end(),
              {"--from-index", std::to_string(next.from_index), "--carried", carried_argument(next.carried)});
  if (next.seconds > 0) args.insert(args.end(), {"--seconds", seconds_text(next.seconds)});
  std::vector<char*> pointers;
  // These point into the strings of args, which must not change from here until the exec.
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // What the summary printed must reach the log before the image goes.
  std::cout.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Names the running binary itself, whatever argv[0] or the working directory say.
  execv("/proc/self/exe", pointers.data());
  return std::string("exec of /proc/self/exe: ") + std::strerror(errno);
}

}  // namespace querycheck
