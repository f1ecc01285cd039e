#pragma once
// How the index sidecar operations (full-text and vector) fail. Their own
// refusals read "Index error: <message>"; a context message is a fixed
// phrase, ": ", then the cause's own text (the index library's, the JSON
// reader's). A failure of the file system under a sidecar is an I/O error,
// "I/O error: <phrase>: <cause>". SQLite failures pass through unchanged.

#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace zarn::backend {

// A sidecar whose write lock another writer kept for the whole wait. Nothing
// is wrong with the index itself, so this failure never marks it FAILED.
class SidecarLocked : public EngineError {
 public:
  explicit SidecarLocked(const EngineError& error) : EngineError(error) {}
};

inline EngineError sidecar_refusal(std::string_view message) { return index_error(std::string(message)); }

inline std::string sidecar_context_text(std::string_view phrase, std::string_view cause) {
  return std::string(phrase) + ": " + std::string(cause);
}

inline EngineError sidecar_context_refusal(std::string_view phrase, std::string_view cause) {
  return index_error(sidecar_context_text(phrase, cause));
}

inline EngineError sidecar_io_error(std::string_view phrase, std::string_view cause) {
  return io_error(sidecar_context_text(phrase, cause));
}

}  // namespace zarn::backend
