#pragma once
// An environment variable set for one scope and restored afterwards: how a
// test steers a statement onto one route (ZARN_READ_FAST_PATH,
// ZARN_SMALL_WRITE_FAST_PATH are read once per statement).

#include <cstdlib>
#include <optional>
#include <string>

namespace zarn_test {

inline constexpr const char* kReadFastPathSwitch = "ZARN_READ_FAST_PATH";
inline constexpr const char* kSmallWriteSwitch = "ZARN_SMALL_WRITE_FAST_PATH";

class EnvScope {
 public:
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value, 1);
  }
  ~EnvScope() {
    if (saved_) {
      setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace zarn_test
