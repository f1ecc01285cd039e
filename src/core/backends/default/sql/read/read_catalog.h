#pragma once
// The catalog lookups of the read emitters, supplied by the database handle.
// Every lookup reads the catalog as it is when the statement is emitted, so
// the ids written into the SQL include labels, groups and types that earlier
// statements of the same text created.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/sql/dictionary_ids.h"

namespace zarn::sql::read {

class ReadCatalog : public DictionaryIdLookup {
 public:
  // The property key's id; nothing for an unknown key or a failed lookup.
  virtual std::optional<std::int64_t> key_id(std::string_view key) const = 0;
  // The ids of the label groups that hold every given label, ascending.
  // Throws EngineError when the catalog cannot be read.
  virtual std::vector<std::int64_t> label_groups_with_all_labels(std::span<const std::int64_t> label_ids) const = 0;
  // The name of the full-equality text index registered for the key under
  // kind ("np_txt_full_eq", "ep_txt_full_eq"); nothing when there is none or
  // the lookup failed.
  virtual std::optional<std::string> text_index_name(std::string_view kind, std::int64_t key_id) const {
    (void)kind;
    (void)key_id;
    return std::nullopt;
  }
};

}  // namespace zarn::sql::read
