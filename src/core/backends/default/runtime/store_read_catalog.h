#pragma once
// The read emitters' catalog lookups answered from the handle's catalog
// caches, refreshed from the connection on a miss, so ids written into SQL
// are those of the catalog when the statement is planned.

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/backends/default/store.h"

namespace zarn::runtime {

class StoreReadCatalog final : public sql::read::ReadCatalog {
 public:
  explicit StoreReadCatalog(const backend::Store& db) : db_(db) {}

  std::optional<std::int64_t> label_type_id(std::string_view label) const override;
  std::optional<std::int64_t> edge_type_id(std::string_view type) const override;
  std::optional<std::int64_t> key_id(std::string_view key) const override;
  std::vector<std::int64_t> label_groups_with_all_labels(std::span<const std::int64_t> label_ids) const override;
  std::optional<std::string> text_index_name(std::string_view kind, std::int64_t key_id) const override;

 private:
  const backend::Store& db_;
};

}  // namespace zarn::runtime
