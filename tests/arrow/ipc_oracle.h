#pragma once
// The Arrow IPC test oracle: tests/arrow/read_ipc.mjs run by node over files
// the tests wrote, reading them with an independent Arrow implementation.
// scripts/deps.sh installs node and the reader; when either is missing the
// oracle fails the test rather than skipping it.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef ZARN_ARROW_ORACLE
#error "ZARN_ARROW_ORACLE names tests/arrow/read_ipc.mjs (tests/CMakeLists.txt)"
#endif

namespace zarn::test::arrow_oracle {

// A fresh folder for one test's files, removed at the end.
class IpcFileFolder {
 public:
  IpcFileFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarn-ipc-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~IpcFileFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  IpcFileFolder(const IpcFileFolder&) = delete;
  IpcFileFolder& operator=(const IpcFileFolder&) = delete;

  // Writes bytes to a file named name and returns its path.
  std::string write(const std::string& name, std::string_view bytes) const {
    const auto file = (path_ / (name + ".arrow")).string();
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
  }

 private:
  std::filesystem::path path_;
};

// One node process over every file: one description line per file, in order.
// Fails the test (and returns what was read) when node does not run cleanly.
inline std::vector<std::string> describe_ipc_files(const std::vector<std::string>& files) {
  std::string command = "node '" ZARN_ARROW_ORACLE "'";
  for (const auto& file : files) command += " '" + file + "'";  // paths of our own temp folder: no quotes inside
  command += " 2>&1";
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot start node";
    return lines;
  }
  std::string output;
  char chunk[4096];
  while (const std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << "the Arrow oracle failed (run scripts/deps.sh):\n" << output;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? output.size() : end + 1;
  }
  EXPECT_EQ(lines.size(), files.size()) << output;
  return lines;
}

}  // namespace zarn::test::arrow_oracle
