#pragma once
// The C boundary: argument checks, error delivery and the one place where
// exceptions are turned into a status and a message.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/engine_error.h"
#include "zarn.h"

namespace zarn::ffi {

// The longest message the host receives, in bytes. The engine's own reports
// are shaped to fit; anything longer is cut.
inline constexpr std::size_t kMaxHostMessageBytes = 8000;

// Stores a new copy of prefix + message in *err (when err is not null), with
// ill-formed UTF-8 replaced by U+FFFD and cut to kMaxHostMessageBytes; a text
// holding a NUL byte is delivered as "error".
void set_error(char** err, std::string_view message, std::string_view prefix = {}) noexcept;

// A library-owned C string for the host, with NUL bytes removed.
char* to_host_string(std::string_view text);

// A library-allocated copy of bytes for a *_malloc export; an empty result is
// a non-null placeholder that zarn_free() accepts.
uint8_t* to_host_buffer(std::string_view bytes);

// Runs body, mapping every exception to a status. Body returns void (success
// is ZARN_OK) or an int32_t status of its own. An argument error returns its
// status, any other failure ZARN_EERR; exceptions from outside the engine's
// error family are internal errors.
template <class Body>
int32_t guarded(char** err, Body&& body) noexcept {
  try {
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      return ZARN_OK;
    } else {
      return body();
    }
  } catch (const EngineError& e) {
    try {
      set_error(err, e.rendered());
    } catch (...) {
      set_error(err, "out of memory", "Internal error: ");
    }
    if (e.kind() == ErrorKind::Argument) return e.code();
  } catch (const std::bad_alloc&) {
    set_error(err, "out of memory", "Internal error: ");
  } catch (const std::exception& e) {
    set_error(err, e.what(), "Internal error: ");
  } catch (...) {
    set_error(err, "Internal error: unexpected exception");
  }
  return ZARN_EERR;
}

// Fails the call with ZARN_EARG and message unless ok.
inline void require(bool ok, const char* message) {
  if (!ok) throw argument_error(ZARN_EARG, message);
}

// A NUL-terminated text argument, checked for UTF-8; `not_utf8` is the
// export's message ("openCypher not utf-8", "path not utf-8", ...).
std::string_view cstr_arg(const char* text, const char* not_utf8);

// A pointer-and-length text argument named by `label` ("{label} is not utf-8",
// "{label} pointer is null with non-zero length"), copied.
std::string text_arg(const char* ptr, std::size_t len, std::string_view label,
                     int32_t null_status = ZARN_EUTF);

// Delivers bytes by the _write pattern: ZARN_ESTATE "destination buffer too
// small" when they do not fit, else copies them and reports their length.
void write_to_host(std::string_view bytes, uint8_t* dst, std::size_t capacity,
                   std::size_t* out_written);

}  // namespace zarn::ffi
