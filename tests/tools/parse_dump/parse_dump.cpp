// zarn_parse_dump: prints the compliant parser's view of statement lists,
// expressions and patterns, one line per input (see statement_dump.h and
// dump_format.h for the line formats).
//
//   zarn_parse_dump [--spans] [--expressions] [FILE...]
//
// Inputs come from the files named, or from standard input when none is;
// within a file they are separated by lines holding only "----". An input is
// parsed as a statement list through the parse entry; one starting with
// "#expr" as an expression, one starting with "#pattern" as a pattern; with
// --expressions every unmarked input is an expression. A file that cannot be read
// prints one "ERR cannot read FILE" line. The exit status is always 0.

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/parse_dump/dump_format.h"
#include "tools/parse_dump/statement_dump.h"

namespace {

void dump_text(std::string_view text, const zarn::tools::DumpOptions& options, bool expressions) {
  for (const std::string& input : zarn::tools::split_inputs(text)) {
    std::string line;
    try {
      line = zarn::tools::dump_tool_input(input, options, expressions);
    } catch (const std::exception& e) {
      line = std::string("ERR exception: ") + e.what();
    }
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::cout << line << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
  zarn::tools::DumpOptions options;
  bool expressions = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--spans") {
      options.spans = true;
    } else if (arg == "--expressions") {
      expressions = true;
    } else {
      files.emplace_back(arg);
    }
  }
  if (files.empty()) {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    dump_text(text, options, expressions);
  }
  for (const std::string& file : files) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
      std::cout << "ERR cannot read " << file << '\n';
      continue;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    dump_text(text.str(), options, expressions);
  }
  std::cout.flush();
  return 0;
}
