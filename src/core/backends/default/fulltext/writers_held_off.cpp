/*
 * Takes a shared lock on one byte of a lock file, retrying with growing pauses until a deadline,
 * and keeps it for the object's lifetime.
 */
#include "core/backends/default/fulltext/writers_held_off.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zarn::backend::fulltext {

WritersHeldOff::WritersHeldOff(const std::string& dir, std::chrono::steady_clock::time_point give_up)
    : fd_(::open((dir + "/flintlock").c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ < 0) return;
  // The braces zero l_pid as well, which the F_OFD_ commands require.
  struct flock byte_zero {};
  byte_zero.l_type = F_RDLCK;
  byte_zero.l_whence = SEEK_SET;
  byte_zero.l_start = 0;
  byte_zero.l_len = 1;
  auto pause = std::chrono::milliseconds(1);
  while (fcntl(fd_, F_OFD_SETLK, &byte_zero) != 0) {
    const bool held_by_writer = errno == EAGAIN || errno == EACCES || errno == EINTR;
    if (!held_by_writer || std::chrono::steady_clock::now() >= give_up) {
      ::close(fd_);
      // Keeps the destructor from closing the descriptor again.
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

WritersHeldOff::~WritersHeldOff() {
  // Closing the descriptor also releases the lock, so no unlock call is needed.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zarn::backend::fulltext
