/*
 * Converts cells between the owned form and the borrowed form, keeping the storage class and the
 * bytes. Borrowing cannot fail, whereas taking ownership copies the bytes and refuses malformed
 * text.
 */
#include "types/stored_cell.h"

#include "base/engine_error.h"
#include "base/utf8.h"
#include "types/overload.h"

namespace zarn::types {

StoredCellRef stored_cell_as_ref(const StoredCell& cell) noexcept {
  // The return types are spelled out because std::visit needs the same result type from each
  // alternative.
  return std::visit(Overload{
                        [](std::monostate) -> StoredCellRef { return std::monostate{}; },
                        [](std::int64_t v) -> StoredCellRef { return v; },
                        [](double v) -> StoredCellRef { return v; },
                        [](const CellText& t) -> StoredCellRef { return CellTextRef{t.bytes}; },
                        [](const CellBlob& b) -> StoredCellRef { return CellBlobRef{b.bytes}; },
                    },
                    cell);
}

StoredCell stored_cell_from_ref(const StoredCellRef& cell) {
  return std::visit(Overload{
                        [](std::monostate) -> StoredCell { return std::monostate{}; },
                        [](std::int64_t v) -> StoredCell { return v; },
                        [](double v) -> StoredCell { return v; },
                        [](CellTextRef t) -> StoredCell {
                          // Checked before the copy, so an owned text cell made here holds valid
                          // UTF-8. Blobs may contain arbitrary bytes and pass unchecked.
                          if (!is_utf8(t.bytes)) throw internal_error("invalid UTF-8");
                          return CellText{std::string(t.bytes)};
                        },
                        [](CellBlobRef b) -> StoredCell { return CellBlob{std::string(b.bytes)}; },
                    },
                    cell);
}

}  // namespace zarn::types
