#pragma once
// The engine's error types. Inside the library failures are thrown; every
// extern "C" export and every SQLite callback catches them (src/ffi/guard.h,
// src/types/sql_function_entry.h) and nothing crosses into C or SQLite.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

enum class ErrorKind { InvalidQuery, IOError, Internal, ParseError };

// An engine failure: a kind and a message. rendered() is its display text and
// the one place the kind prefixes live; a ParseError is its report, unchanged.
class EngineError : public std::runtime_error {
 public:
  EngineError(ErrorKind kind, std::string message)
      : std::runtime_error(render(kind, message)), kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  const std::string& message() const noexcept { return message_; }
  std::string rendered() const { return what(); }

  static std::string render(ErrorKind kind, std::string_view message) {
    switch (kind) {
      case ErrorKind::InvalidQuery: return "Invalid query: " + std::string(message);
      case ErrorKind::IOError: return "I/O error: " + std::string(message);
      case ErrorKind::Internal: return "Internal error: " + std::string(message);
      case ErrorKind::ParseError: return std::string(message);
    }
    return std::string(message);
  }

 private:
  ErrorKind kind_;
  std::string message_;
};

inline EngineError invalid_query(std::string message) {
  return EngineError(ErrorKind::InvalidQuery, std::move(message));
}
inline EngineError internal_error(std::string message) {
  return EngineError(ErrorKind::Internal, std::move(message));
}

// A failure of a handle-layer operation (open, migrate, vacuum, transactions,
// savepoints, export), reported to the host as its bare message text.
class MessageError : public std::runtime_error {
 public:
  explicit MessageError(std::string message) : std::runtime_error(std::move(message)) {}
};

// A failure reported by SQLite, or a refusal the backend raises while it runs
// SQL. Its text is SQLite's message (or the refusal's carrier text).
class SqliteError : public MessageError {
 public:
  SqliteError(int code, std::string message) : MessageError(std::move(message)), code_(code) {}
  int code() const noexcept { return code_; }

 private:
  int code_;
};

// The backend's own refusals raised inside SQL-layer operations all travel in
// this one carrier, so the host sees "Invalid parameter name: <message>".
inline SqliteError sql_layer_refusal(std::string_view message) {
  return SqliteError(/*SQLITE_MISUSE*/ 21, "Invalid parameter name: " + std::string(message));
}

// What an engine operation reports when the SQL layer fails under it.
inline EngineError internal_error_from_sqlite(const SqliteError& e) {
  return internal_error("database error: " + std::string(e.what()));
}

}  // namespace zarn
