#pragma once
// Output values: what one result cell becomes on its way to the host (row
// cells of the C interface, JSON rows, the Arrow export).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "types/stored_cell.h"

struct sqlite3_stmt;
struct sqlite3_value;

namespace zarn::types {

// Borrowed kinds point into the SQLite row they were read from and are valid
// only until the statement steps, resets or is finalised.
struct BorrowedText {
  std::string_view bytes;
};
struct BorrowedJson {
  std::string_view bytes;
};
struct OwnedText {
  std::string bytes;
};
struct OwnedJson {
  std::string bytes;
};

// Kind numbers 0..7 are the alternative indexes of ResultValue::Data.
enum class ResultKind : std::uint8_t {
  Null = 0,
  Bool = 1,
  Integer = 2,
  Float = 3,
  BorrowedText = 4,
  BorrowedJson = 5,
  OwnedText = 6,
  OwnedJson = 7,
};

struct ResultValue {
  using Data = std::variant<std::monostate, bool, std::int64_t, double, BorrowedText, BorrowedJson,
                            OwnedText, OwnedJson>;
  Data data;

  ResultKind kind() const noexcept { return static_cast<ResultKind>(data.index()); }
  // Text kinds (4, 6) become C cell type 4, Json kinds (5, 7) cell type 5.
  bool is_text() const noexcept {
    return kind() == ResultKind::BorrowedText || kind() == ResultKind::OwnedText;
  }
  bool is_json() const noexcept {
    return kind() == ResultKind::BorrowedJson || kind() == ResultKind::OwnedJson;
  }
  // The bytes of a Text or Json kind; empty for the others.
  std::string_view text() const noexcept;
  // An owned copy: borrowed kinds become their owned counterparts.
  ResultValue to_owned() const;
};

// What a result column holds, as the statement's YieldSelect step flags it
// (one byte per column; any unknown byte reads as Value). The conversion
// itself follows the cell: node, relationship and path cells carry their own
// runtime tags.
enum class ColumnFlag : std::uint8_t { Value = 0, Node = 1, Relationship = 2, Path = 3 };
ColumnFlag column_flag_from_byte(std::uint8_t byte) noexcept;

// Converts one cell; never fails. Stored property values decode and render,
// runtime blobs (JSON values, entities, paths, references, the NaN marker)
// are read by their tags, and anything unreadable falls back to its bytes as
// text or JSON.
ResultValue result_value_from_cell(const StoredCellRef& cell);

// The same for a value read from SQLite. The result may borrow from it.
ResultValue result_value_from_sqlite(sqlite3_value* value);
// REQUIRES: stmt has a current row and column is in range.
ResultValue result_value_from_column(sqlite3_stmt* stmt, int column);

}  // namespace zarn::types
