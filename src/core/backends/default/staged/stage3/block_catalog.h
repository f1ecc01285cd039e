#pragma once
// The block dictionary behind the read emitters' catalog interface, so the
// property tests of a pattern are written by the same local filters as on the
// read path. Every answer comes from the block's snapshot: the SQL built over
// it never names a dictionary table. A name whose id is -1 (no dictionary
// row) has no id here.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/read/read_catalog.h"
#include "core/backends/default/staged/binds_schema.h"

namespace zarn::staged {

class BlockCatalog final : public sql::read::ReadCatalog {
 public:
  explicit BlockCatalog(const BlockIds& ids) : ids_(ids) {}

  std::optional<std::int64_t> label_type_id(std::string_view label) const override;
  std::optional<std::int64_t> edge_type_id(std::string_view type) const override;
  std::optional<std::int64_t> key_id(std::string_view key) const override;
  std::vector<std::int64_t> label_groups_with_all_labels(std::span<const std::int64_t> label_ids) const override;
  std::optional<std::string> text_index_name(std::string_view kind, std::int64_t key_id) const override;

 private:
  const BlockIds& ids_;
};

}  // namespace zarn::staged
