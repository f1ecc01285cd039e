#include "core/live_tables.h"

#include <utility>

#include "core/backends/default/transaction_scope.h"

namespace zarn {

void LiveTables::settle() noexcept {
  for (const std::weak_ptr<ResultTable* const>& watched : std::exchange(tables_, {})) {
    if (const auto table = watched.lock()) backend::ignoring_failures([&] { (*table)->materialize(); });
  }
}

}  // namespace zarn
