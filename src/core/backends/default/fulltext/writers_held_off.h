#pragma once
// Keeps new writers out of a full-text sidecar while a reader reads it, for
// a reader whose revision a writer discarded. Only the files of this folder
// include this header.

#include <chrono>
#include <string>

namespace zarn::backend::fulltext {

// Xapian's writers hold an open-file-description lock on byte 0 of the
// sidecar's "flintlock" file for as long as they are open; a read lock on
// that byte keeps writers of every process and thread out, and readers share
// it. A writer already open is waited for until give_up; when it is still
// open then, or the sidecar never had a writer, nothing is held and the
// reader goes on as before.
class WritersHeldOff {
 public:
  WritersHeldOff(const std::string& dir, std::chrono::steady_clock::time_point give_up);
  ~WritersHeldOff();
  WritersHeldOff(const WritersHeldOff&) = delete;
  WritersHeldOff& operator=(const WritersHeldOff&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace zarn::backend::fulltext
