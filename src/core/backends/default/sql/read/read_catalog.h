#pragma once
// The catalog lookups of the read emitters, supplied by the database handle.
// Every lookup reads the catalog as it is when the statement is emitted, so
// the ids written into the SQL include labels, groups and types that earlier
// statements of the same text created.

#include <cstdint>
#include <optional>
#include <span>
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
};

}  // namespace zarn::sql::read
