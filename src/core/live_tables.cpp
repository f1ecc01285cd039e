/*
 * Copies rows into watched tables through weak pointers, which keep no table alive: one already
 * closed fails to lock and is passed over.
 */
#include "core/live_tables.h"

#include <utility>
#include <vector>

#include "core/backends/default/transaction_scope.h"

namespace zarn {

void LiveTables::settle_unread() noexcept {
  std::erase_if(tables_, [](const std::weak_ptr<ResultTable* const>& watched) {
    const auto table = watched.lock();
    if (!table) return true;
    // False keeps the entry, so a later settle can still reach this table.
    if ((*table)->read_through()) return false;
    backend::ignoring_failures([&] { (*table)->materialize(); });
    return true;
  });
}

void LiveTables::settle() noexcept {
  for (const std::weak_ptr<ResultTable* const>& watched : std::exchange(tables_, {})) {
    if (const auto table = watched.lock()) backend::ignoring_failures([&] { (*table)->materialize(); });
  }
}

}  // namespace zarn
