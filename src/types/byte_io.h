#pragma once
// Little-endian fixed-width reads and writes over byte strings. Reads check the
// remaining length first and report a short input as false, never reading past
// the end.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace zarn::types {

static_assert(std::endian::native == std::endian::little, "the codec assumes a little-endian host");

template <class T>
  requires std::is_arithmetic_v<T>
void append_le(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <class T>
  requires std::is_arithmetic_v<T>
T load_le(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }
  bool at_end() const noexcept { return pos_ == bytes_.size(); }

  template <class T>
    requires std::is_arithmetic_v<T>
  bool read(T& value) noexcept {
    if (remaining() < sizeof(T)) return false;
    value = load_le<T>(bytes_.data() + pos_);
    pos_ += sizeof(T);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace zarn::types
