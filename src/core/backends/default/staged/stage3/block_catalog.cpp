/*
 * Answers catalog questions from the maps of the block's id snapshot. The three name lookups go
 * through one helper, which gives a missing name and a negative id the same empty answer, while
 * the label-set lookup intersects the group lists of its labels.
 */
#include "core/backends/default/staged/stage3/block_catalog.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace zarn::staged {

namespace block_catalog_detail {

// The map compares std::string keys only, so the view is copied into one for the search. An id of
// 0 is a real answer; -1 is not.
std::optional<std::int64_t> known_id(const std::map<std::string, std::int64_t>& ids, std::string_view name) {
  const auto found = ids.find(std::string(name));
  if (found == ids.end() || found->second < 0) return std::nullopt;
  return found->second;
}

}  // namespace block_catalog_detail

std::optional<std::int64_t> BlockCatalog::label_type_id(std::string_view label) const {
  return block_catalog_detail::known_id(ids_.label_ids, label);
}

std::optional<std::int64_t> BlockCatalog::edge_type_id(std::string_view type) const {
  return block_catalog_detail::known_id(ids_.edge_type_ids, type);
}

std::optional<std::int64_t> BlockCatalog::key_id(std::string_view key) const {
  return block_catalog_detail::known_id(ids_.key_ids, key);
}

std::vector<std::int64_t> BlockCatalog::label_groups_with_all_labels(std::span<const std::int64_t> label_ids) const {
  std::vector<std::int64_t> groups;
  bool first = true;
  for (const std::int64_t label : label_ids) {
    const auto found = ids_.label_groups.find(label);
    if (found == ids_.label_groups.end()) return {};
    if (first) {
      groups = found->second;
      first = false;
      continue;
    }
    // Groups {1, 3, 5} and {3, 5, 8} leave {3, 5}. Both lists must be in ascending order, and the
    // result stays so for the next label.
    std::vector<std::int64_t> common;
    std::set_intersection(groups.begin(), groups.end(), found->second.begin(), found->second.end(),
                          std::back_inserter(common));
    groups = std::move(common);
  }
  return groups;
}

std::optional<std::string> BlockCatalog::text_index_name(std::string_view kind, std::int64_t key_id) const {
  if (kind != "np_txt_full_eq") return std::nullopt;
  const auto found = ids_.np_text_indexes.find(key_id);
  if (found == ids_.np_text_indexes.end()) return std::nullopt;
  return found->second;
}

}  // namespace zarn::staged
