#pragma once
// How the full-text sidecar operations fail. Their own refusals travel like
// the other backend refusals, as SQLite misuse errors whose text reads
// "Invalid parameter name: <message>"; a context message is a fixed phrase,
// ": ", then the cause's own text (Xapian's, the file system's, the JSON
// reader's). SQLite failures pass through unchanged.

#include <string>
#include <string_view>

#include "base/engine_error.h"

namespace zarn::backend::fulltext {

inline EngineError fulltext_failure(std::string_view message) { return sql_layer_refusal(message); }

inline EngineError fulltext_context_failure(std::string_view phrase, std::string_view cause) {
  std::string text(phrase);
  text += ": ";
  text += cause;
  return sql_layer_refusal(text);
}

}  // namespace zarn::backend::fulltext
