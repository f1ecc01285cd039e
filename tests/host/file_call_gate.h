#pragma once
// A gate before the file calls of a child process, for tests of how the
// library meets a broken or full disk, or a slow one. Once installed, every
// write, pwrite and pread of the installing thread, and of the threads it
// starts afterwards, is shown to a supervising thread first (a seccomp filter that notifies it). Calls on files whose path
// contains the text given to fail_writes or slow_reads are counted and
// failed or delayed; every other call goes through as it is. The filter
// stays until the process ends: install it only in a child.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "sanitizer_build.h"

namespace zarn_test {

class FileCallGate {
 public:
  // False when the kernel refuses the filter (too old, or a sandbox that
  // forbids it) or a sanitizer runs; then nothing changed.
  bool install() {
    // A sanitizer runtime takes its own locks around the calls it makes to
    // probe memory, which the filter would hold while the supervisor needs
    // the same locks: under a sanitizer the gate is not installed.
    if (kUnderSanitizer) return false;
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_write, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pread64, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    // The supervisor starts before the filter, which then covers only this
    // thread and the threads it starts later: a call the supervisor makes
    // itself (a sanitizer runtime writes to probe memory) must not wait for
    // its own answer.
    std::promise<int> handed;
    std::thread supervisor([this, fd = handed.get_future()]() mutable {
      const int listener = fd.get();
      if (listener >= 0) supervise(listener);
    });
    const long listener = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    handed.set_value(listener < 0 ? -1 : static_cast<int>(listener));
    if (listener < 0) {
      supervisor.join();
      return false;
    }
    supervisor.detach();
    return true;
  }

  // Writes to paths containing path_part fail with error from the one after
  // the first `passing` of them on, as on a disk that stopped taking data.
  void fail_writes(const std::string& path_part, int passing, int error) {
    const std::lock_guard<std::mutex> lock(mutex_);
    write_path_part_ = path_part;
    passing_ = passing;
    error_ = error;
    writes_seen_ = 0;
  }
  // Each pread of a path containing path_part waits `delay` first.
  void slow_reads(const std::string& path_part, std::chrono::microseconds delay) {
    const std::lock_guard<std::mutex> lock(mutex_);
    read_path_part_ = path_part;
    delay_ = delay;
  }
  void clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    write_path_part_.clear();
    read_path_part_.clear();
  }

 private:
  // 0 to let the call through, else the errno it fails with.
  int verdict(const seccomp_data& call) {
    const bool writes = call.nr != SYS_pread64;
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", static_cast<int>(call.args[0]));
    const ssize_t length = readlink(link, target, sizeof target - 1);
    const std::string path = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
    std::chrono::microseconds delay{0};
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const std::string& part = writes ? write_path_part_ : read_path_part_;
      if (part.empty() || path.find(part) == std::string::npos) return 0;
      if (writes) return writes_seen_++ >= passing_ ? error_ : 0;
      delay = delay_;
    }
    std::this_thread::sleep_for(delay);
    return 0;
  }

  // The thread answers for every other thread's calls; it never writes.
  void supervise(int fd) {
    for (;;) {
      seccomp_notif request;
      std::memset(&request, 0, sizeof request);
      if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      seccomp_notif_resp response;
      std::memset(&response, 0, sizeof response);
      response.id = request.id;
      const int error = verdict(request.data);
      if (error != 0) {
        response.error = -error;
      } else {
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      }
      ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
  }

  std::mutex mutex_;
  std::string write_path_part_;
  int passing_ = 0;
  int error_ = 0;
  int writes_seen_ = 0;
  std::string read_path_part_;
  std::chrono::microseconds delay_{0};
};

}  // namespace zarn_test
