#include "ffi/guard.h"

#include <cstdlib>
#include <cstring>

#include "base/utf8.h"

namespace zarn::ffi {
namespace {

// Stands in for empty host buffers; zarn_free() never releases it.
uint8_t empty_buffer_placeholder[1];

// The message when not even a message can be allocated; zarn_string_free()
// never releases it.
char out_of_memory_message[] = "out of memory";

char* copy_c_string(std::string_view text) {
  auto* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

}  // namespace

void set_error(char** err, std::string_view message, std::string_view prefix) noexcept {
  if (err == nullptr) return;
  try {
    if (message.find('\0') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
      *err = copy_c_string("error");
    } else {
      // Messages may quote bytes of a damaged file or a foreign library;
      // the host is promised UTF-8.
      std::string text(prefix);
      text += message;
      if (!is_utf8(text)) text = to_valid_utf8(text);
      *err = copy_c_string(shortened_text(text, kMaxHostMessageBytes));
    }
  } catch (...) {
    // Out of memory while reporting: the host still gets a message.
    *err = out_of_memory_message;
  }
}

char* to_host_string(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return copy_c_string(text);
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '\0') cleaned.push_back(c);
  return copy_c_string(cleaned);
}

uint8_t* to_host_buffer(std::string_view bytes) {
  if (bytes.empty()) return empty_buffer_placeholder;
  auto* out = static_cast<uint8_t*>(std::malloc(bytes.size()));
  if (out == nullptr) throw std::bad_alloc();
  std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

std::string_view cstr_arg(const char* text, const char* not_utf8) {
  const std::string_view view(text);
  if (!is_utf8(view)) throw argument_error(ZARN_EUTF, not_utf8);
  return view;
}

std::string text_arg(const char* ptr, std::size_t len, std::string_view label,
                     int32_t null_status) {
  if (ptr == nullptr) {
    if (len == 0) return {};
    throw argument_error(null_status, std::string(label) + " pointer is null with non-zero length");
  }
  const std::string_view view(ptr, len);
  if (!is_utf8(view)) throw argument_error(ZARN_EUTF, std::string(label) + " is not utf-8");
  return std::string(view);
}

void write_to_host(std::string_view bytes, uint8_t* dst, std::size_t capacity,
                   std::size_t* out_written) {
  if (capacity < bytes.size()) throw argument_error(ZARN_ESTATE, "destination buffer too small");
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
  *out_written = bytes.size();
}

}  // namespace zarn::ffi

extern "C" ZARN_API void zarn_string_free(char* s) {
  if (s != zarn::ffi::out_of_memory_message) std::free(s);
}

extern "C" ZARN_API void zarn_free(uint8_t* ptr, size_t len) {
  // Empty results hand out a static placeholder with length 0: never freed.
  if (ptr == nullptr || len == 0) return;
  std::free(ptr);
}
