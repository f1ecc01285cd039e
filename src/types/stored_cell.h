#pragma once
// SQLite cells as the codec sees them: the owned cell that encoding produces
// and statements bind, and the borrowed cell read from a result row or a
// function argument. Alternatives follow the storage classes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace zarn::types {

enum class StorageClass : std::uint8_t { Null, Integer, Real, Text, Blob };

struct CellText {
  std::string bytes;
  friend bool operator==(const CellText&, const CellText&) = default;
};
struct CellBlob {
  std::string bytes;
  friend bool operator==(const CellBlob&, const CellBlob&) = default;
};
struct CellTextRef {
  std::string_view bytes;  // UTF-8 by SQLite's contract
};
struct CellBlobRef {
  std::string_view bytes;
};

using StoredCell = std::variant<std::monostate, std::int64_t, double, CellText, CellBlob>;
using StoredCellRef = std::variant<std::monostate, std::int64_t, double, CellTextRef, CellBlobRef>;

inline StorageClass storage_class(const StoredCellRef& cell) noexcept {
  return static_cast<StorageClass>(cell.index());
}

// Borrows without copying; the reference lives as long as the cell.
StoredCellRef stored_cell_as_ref(const StoredCell& cell) noexcept;

// An owned copy. Throws EngineError Internal "invalid UTF-8" for a text cell
// that is not UTF-8.
StoredCell stored_cell_from_ref(const StoredCellRef& cell);

}  // namespace zarn::types
