#pragma once
// How the vector index operations fail: their own refusals travel like the
// full-text ones, as SQLite misuse errors read "Invalid parameter name:
// <message>"; a context message is a fixed phrase, ": ", then the cause's own
// text (the HNSW library's, the file system's, the JSON reader's). SQLite
// failures pass through unchanged.

#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace zarn::backend::vector {

inline EngineError vector_error(std::string_view message) { return sql_layer_refusal(message); }

inline EngineError vector_context_error(std::string_view context, std::string_view cause) {
  std::string text(context);
  text += ": ";
  text += cause;
  return sql_layer_refusal(text);
}

}  // namespace zarn::backend::vector
