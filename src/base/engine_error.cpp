/*
 * Turns an error kind and, for SQLite failures, a result code into the prefixed text a host reads.
 * Result codes are first sorted into a few groups, and both the prefix and the environment test
 * rest on that sorting, so moving a code to another group changes both. The exception's
 * constructor calls the renderer before its own members are set, so rendering works from its
 * arguments alone.
 */
#include "base/engine_error.h"

#include <sqlite3.h>

namespace zarn {
namespace {

enum class SqliteFailure { Busy, IO, FileFormat, FunctionBody, Guard, Other };

SqliteFailure classify(int code) {
  // Compared whole, before the mask: both codes have SQLITE_CONSTRAINT as their low byte, so
  // masked they would be indistinguishable and end in Other.
  if (code == SQLITE_CONSTRAINT_FUNCTION) return SqliteFailure::FunctionBody;
  if (code == SQLITE_CONSTRAINT_TRIGGER) return SqliteFailure::Guard;
  // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 & 0xFF
  // gives 10, SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return SqliteFailure::Busy;
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_NOLFS: return SqliteFailure::IO;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return SqliteFailure::FileFormat;
    default: return SqliteFailure::Other;
  }
}

std::string_view sqlite_prefix(int code) {
  switch (classify(code)) {
    case SqliteFailure::Busy: return "Busy: ";
    case SqliteFailure::IO: return "I/O error: ";
    case SqliteFailure::FileFormat: return "Incompatible database: ";
    case SqliteFailure::FunctionBody: return "";  // the body's text is rendered already
    case SqliteFailure::Guard: return "Invalid query: ";
    case SqliteFailure::Other: break;
  }
  return "Internal error: ";
}

std::string_view prefix(ErrorKind kind, int code) {
  switch (kind) {
    case ErrorKind::InvalidQuery: return "Invalid query: ";
    case ErrorKind::IOError: return "I/O error: ";
    case ErrorKind::Index: return "Index error: ";
    case ErrorKind::Incompatible: return "Incompatible database: ";
    case ErrorKind::Internal: return "Internal error: ";
    case ErrorKind::ParseError: return "";
    case ErrorKind::Message:
    case ErrorKind::Argument: return "Usage error: ";
    case ErrorKind::Sqlite: return sqlite_prefix(code);
    case ErrorKind::TypeError: return "TypeError: ";
    case ErrorKind::ArgumentError: return "ArgumentError: ";
    case ErrorKind::ArithmeticError: return "ArithmeticError: ";
  }
  return "Internal error: ";
}

}  // namespace

EngineError sqlite_error(int code, std::string message) {
  // Only this exact text changes kind; the new error then carries code 0 instead of SQLITE_ERROR.
  if (code == SQLITE_ERROR && message == "integer overflow")
    return EngineError(ErrorKind::ArithmeticError, "Integer numeric overflow");
  return EngineError(ErrorKind::Sqlite, std::move(message), code);
}

std::string EngineError::render(ErrorKind kind, std::string_view message, int code) {
  std::string out(prefix(kind, code));
  out += message;
  return out;
}

bool is_environment_failure(int sqlite_code) noexcept {
  const SqliteFailure failure = classify(sqlite_code);
  return failure == SqliteFailure::Busy || failure == SqliteFailure::IO || failure == SqliteFailure::FileFormat;
}

}  // namespace zarn
