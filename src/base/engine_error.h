#pragma once
// The engine's one error type. Inside the library failures are thrown; every
// extern "C" export and every SQLite callback catches them (src/ffi/guard.h,
// src/types/sql_function_entry.h) and nothing crosses into C or SQLite.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zarn {

enum class ErrorKind : std::uint8_t {
  InvalidQuery,  // "Invalid query: {message}"
  IOError,       // "I/O error: {message}"
  Index,         // "Index error: {message}": a refusal of the vector or full-text index layer
  Incompatible,  // "Incompatible database: {message}": a file an open refuses (its version)
  Migration,     // "Migration error: {message}": a file the migration cannot upgrade
  Internal,      // "Internal error: {message}"
  ParseError,    // the rendered error report, unchanged
  Message,       // a refusal told by its text alone (handle operations, SQL function bodies)
  Sqlite,        // SQLite's message, or a refusal raised as one; code() is the result code
  Argument,      // a refused C argument; code() is the ZARN_* status the export returns
};

// An engine failure: a kind, a message and, for the SQLite and argument
// kinds, a code. rendered() is the text the host sees and the one place the
// kind prefixes live. The message may hold any byte, NUL included: rendered()
// keeps it whole, while what() is the C string view of it.
class EngineError : public std::runtime_error {
 public:
  EngineError(ErrorKind kind, std::string message, int code = 0)
      : std::runtime_error(render(kind, message)), kind_(kind), code_(code), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  std::string rendered() const { return render(kind_, message_); }

  static std::string render(ErrorKind kind, std::string_view message) {
    switch (kind) {
      case ErrorKind::InvalidQuery: return "Invalid query: " + std::string(message);
      case ErrorKind::IOError: return "I/O error: " + std::string(message);
      case ErrorKind::Index: return "Index error: " + std::string(message);
      case ErrorKind::Incompatible: return "Incompatible database: " + std::string(message);
      case ErrorKind::Migration: return "Migration error: " + std::string(message);
      case ErrorKind::Internal: return "Internal error: " + std::string(message);
      case ErrorKind::ParseError:
      case ErrorKind::Message:
      case ErrorKind::Sqlite:
      case ErrorKind::Argument: return std::string(message);
    }
    return std::string(message);
  }

 private:
  ErrorKind kind_;
  int code_;
  std::string message_;
};

inline EngineError invalid_query(std::string message) {
  return EngineError(ErrorKind::InvalidQuery, std::move(message));
}
inline EngineError io_error(std::string message) { return EngineError(ErrorKind::IOError, std::move(message)); }
inline EngineError index_error(std::string message) { return EngineError(ErrorKind::Index, std::move(message)); }
inline EngineError incompatible_database(std::string message) {
  return EngineError(ErrorKind::Incompatible, std::move(message));
}
inline EngineError migration_error(std::string message) {
  return EngineError(ErrorKind::Migration, std::move(message));
}
inline EngineError internal_error(std::string message) {
  return EngineError(ErrorKind::Internal, std::move(message));
}
inline EngineError parse_error(std::string report) { return EngineError(ErrorKind::ParseError, std::move(report)); }
inline EngineError message_error(std::string message) {
  return EngineError(ErrorKind::Message, std::move(message));
}
inline EngineError sqlite_error(int code, std::string message) {
  return EngineError(ErrorKind::Sqlite, std::move(message), code);
}
inline EngineError argument_error(std::int32_t status, std::string message) {
  return EngineError(ErrorKind::Argument, std::move(message), status);
}

// Whether the failure is told by its bare text: a refusal of a handle
// operation or of SQLite.
inline bool is_bare_refusal(const EngineError& e) noexcept {
  return e.kind() == ErrorKind::Message || e.kind() == ErrorKind::Sqlite;
}

// What an engine operation reports when the SQL layer fails under it.
inline EngineError internal_error_from_sqlite(const EngineError& e) {
  return internal_error("database error: " + e.message());
}

}  // namespace zarn
