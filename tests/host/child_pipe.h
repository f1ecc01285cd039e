#pragma once
// A pipe between a test and a child process it forks. After the fork each
// process keeps only the end it uses, so a reader sees the end of the pipe
// when the writer dies.

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>

namespace zarn_test {

class ChildPipe {
 public:
  ChildPipe() { EXPECT_EQ(pipe(ends_), 0); }
  ~ChildPipe() {
    for (int fd : ends_) close(fd);
  }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;

  void keep_only(bool reading) {
    int& other = ends_[reading ? 1 : 0];
    close(other);
    other = -1;
  }
  // One value; a value is never split, as it is shorter than PIPE_BUF.
  bool send(std::int32_t value = 1) const { return write(ends_[1], &value, sizeof value) == sizeof value; }
  // False at the end of the pipe.
  bool receive(std::int32_t& value) const { return read(ends_[0], &value, sizeof value) == sizeof value; }
  bool receive() const {
    std::int32_t value = 0;
    return receive(value);
  }
  // Whether a value or the end of the pipe waits to be read.
  bool readable() const {
    pollfd ready{ends_[0], POLLIN, 0};
    return poll(&ready, 1, 0) == 1;
  }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace zarn_test
