#include "core/backends/default/runtime/store_read_catalog.h"

#include "base/engine_error.h"
#include "core/backends/default/catalog/label_groups.h"

namespace zarn::runtime {
namespace {

namespace catalog = backend::catalog;

// A failed lookup reads as an unknown name: the emitters then match by name
// in SQL, which sees the same database.
template <class Lookup>
std::optional<std::int64_t> lookup_or_none(Lookup&& lookup) {
  try {
    return lookup();
  } catch (const EngineError&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::int64_t> StoreReadCatalog::label_type_id(std::string_view label) const {
  return lookup_or_none([&] { return catalog::label_type_id_lookup(db_.connection, db_.catalog, label); });
}

std::optional<std::int64_t> StoreReadCatalog::edge_type_id(std::string_view type) const {
  return lookup_or_none([&] { return catalog::edge_type_id_lookup(db_.connection, db_.catalog, type); });
}

std::optional<std::int64_t> StoreReadCatalog::key_id(std::string_view key) const {
  return lookup_or_none([&] { return catalog::key_id_lookup(db_.connection, db_.catalog, key); });
}

std::vector<std::int64_t> StoreReadCatalog::label_groups_with_all_labels(
    std::span<const std::int64_t> label_ids) const {
  return catalog::label_groups_with_all_labels(db_.catalog, db_.connection, {label_ids.begin(), label_ids.end()});
}

}  // namespace zarn::runtime
