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

// Every message the host receives begins with the prefix of its kind, so a
// host can tell a busy database from a refused query without reading on:
//   "Error: "                 the statement text does not parse or is invalid
//                             (the rendered report)
//   "Invalid query: "         the statement is refused or cannot be planned
//   "TypeError: ", "ArgumentError: ", "ArithmeticError: "
//                             a value is wrong while the statement runs
//   "Busy: "                  another connection holds the lock: retry later
//   "I/O error: "             the file, its directory or the disk failed
//   "Index error: "           a full-text or vector index refused
//   "Incompatible database: " the file's format or schema version
//   "Usage error: "           the host used a handle or an argument wrongly
//   "Internal error: "        a fault of the library
enum class ErrorKind : std::uint8_t {
  InvalidQuery,     // "Invalid query: "
  IOError,          // "I/O error: "
  Index,            // "Index error: "
  Incompatible,     // "Incompatible database: "; a file an open or a migration refuses
  Internal,         // "Internal error: "
  ParseError,       // the rendered report, unchanged: it begins "Error: "
  Message,          // "Usage error: "; a refusal of how the host used a handle or what it handed over
  Sqlite,           // SQLite's message, prefixed by its result code (code()): see render()
  Argument,         // "Usage error: "; a refused C argument; code() is the ZARN_* status to return
  TypeError,        // "TypeError: "; the Cypher error classes of failing SQL function bodies
  ArgumentError,    // "ArgumentError: "
  ArithmeticError,  // "ArithmeticError: "
};

// An engine failure: a kind, a message and, for the SQLite and argument
// kinds, a code. rendered() is the text the host sees and render() the one
// place the prefixes live. The message may hold any byte, NUL included:
// rendered() keeps it whole, while what() is the C string view of it.
class EngineError : public std::runtime_error {
 public:
  EngineError(ErrorKind kind, std::string message, int code = 0)
      : std::runtime_error(render(kind, message, code)), kind_(kind), code_(code), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  int code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  std::string rendered() const { return render(kind_, message_, code_); }

  // The kind's prefix followed by the message. A SQLite failure takes its
  // prefix from its result code: busy and locked "Busy: "; I/O, full disk,
  // cannot open, read-only and permission "I/O error: "; corrupt and not a
  // database "Incompatible database: "; a failing SQL function or guard
  // trigger none of its own (the function's text carries its class, a
  // guard's refusal "Invalid query: "); any other "Internal error: ".
  static std::string render(ErrorKind kind, std::string_view message, int code = 0);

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
inline EngineError internal_error(std::string message) {
  return EngineError(ErrorKind::Internal, std::move(message));
}
inline EngineError parse_error(std::string report) { return EngineError(ErrorKind::ParseError, std::move(report)); }
inline EngineError message_error(std::string message) {
  return EngineError(ErrorKind::Message, std::move(message));
}
// A failure SQLite reports with `code`; SQLite's own arithmetic (sum(),
// abs()) failing on a 64-bit overflow is the engine's integer overflow.
EngineError sqlite_error(int code, std::string message);
inline EngineError argument_error(std::int32_t status, std::string message) {
  return EngineError(ErrorKind::Argument, std::move(message), status);
}

// Whether a SQLite result code tells of the environment rather than of the
// statement: busy or locked, I/O, a full disk, a file that cannot be opened
// or written, a damaged file. Such failures keep their code wherever they
// pass, so that the host sees what to do.
bool is_environment_failure(int sqlite_code) noexcept;

// Whether the failure is told by its bare text: a refusal of a handle
// operation or of SQLite.
inline bool is_bare_refusal(const EngineError& e) noexcept {
  return e.kind() == ErrorKind::Message || e.kind() == ErrorKind::Sqlite;
}

// What an engine operation reports when the SQL layer fails under it: an
// internal "database error: {}", unless the environment failed.
inline EngineError internal_error_from_sqlite(const EngineError& e) {
  if (e.kind() == ErrorKind::Sqlite && is_environment_failure(e.code())) return e;
  return internal_error("database error: " + e.message());
}

}  // namespace zarn
