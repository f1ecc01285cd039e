#pragma once
// How the index sidecar operations (full-text and vector) fail. Their own
// refusals travel like the other backend refusals, as SQLite misuse errors
// whose text reads "Invalid parameter name: <message>"; a context message is a
// fixed phrase, ": ", then the cause's own text (the index library's, the file
// system's, the JSON reader's). SQLite failures pass through unchanged.

#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace zarn::backend {

inline EngineError sidecar_refusal(std::string_view message) { return sql_layer_refusal(message); }

inline EngineError sidecar_context_refusal(std::string_view phrase, std::string_view cause) {
  std::string text(phrase);
  text += ": ";
  text += cause;
  return sql_layer_refusal(text);
}

}  // namespace zarn::backend
