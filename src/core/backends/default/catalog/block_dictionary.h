#pragma once
// The block dictionary: the ids of every property key, label and
// relationship type one block of a read-write statement names, made sure of
// before the block's SQL is written (which carries ids as literals).
//
// The collectors that walk a block's plan fill a BlockNames; this file holds
// what follows: ensuring the written names, looking up the rest, and the
// label groups and text indexes the stages read.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/backends/default/catalog/catalog_cache.h"

struct sqlite3;

namespace zarn::backend::catalog {

// Names of one kind met in a block: every name seen, and those to be created
// in first-seen order.
class NameSet {
 public:
  void note_read(const std::string& name) { seen_.insert(name); }
  void note_write(const std::string& name) {
    seen_.insert(name);
    if (ensured_.insert(name).second) ensure_list_.push_back(name);
  }
  const std::vector<std::string>& ensure_list() const noexcept { return ensure_list_; }
  const std::set<std::string>& seen() const noexcept { return seen_; }

 private:
  std::vector<std::string> ensure_list_;
  std::set<std::string> seen_;
  std::set<std::string> ensured_;
};

struct BlockNames {
  NameSet keys;
  NameSet labels;
  NameSet edge_types;
  // The block has at least one write operation.
  bool writes = false;
  // Node and relationship variables of the match part, of every optional
  // match group, and of variable-length relationships that have one.
  std::vector<std::string> entity_variables;
};

// A name without a dictionary row has the id -1.
struct BlockDictionary {
  std::map<std::string, std::int64_t> key_ids;
  std::map<std::string, std::int64_t> label_ids;
  std::map<std::int64_t, std::vector<std::int64_t>> label_groups;  // label id -> ascending group ids
  std::map<std::string, std::int64_t> edge_type_ids;
  std::map<std::int64_t, std::string> np_text_indexes;  // key id -> index name
};

inline constexpr std::int64_t kMissingId = -1;

// Each name with its cached id, or -1.
std::map<std::string, std::int64_t> dictcache_name_id_map(const std::set<std::string>& names,
                                                          const NameIds& ids);

// The key names a block creates: those noted for writing and, when the block
// writes, also every seen key and entity variable (in byte order), once each.
std::vector<std::string> block_key_names_to_ensure(const BlockNames& names);

// Ensures keys, then labels, then relationship types; looks up every seen
// name; loads the label groups of each label and the node-property text
// indexes. Dictionary failures pass through unchanged; a failure to read the
// index metadata is EngineError Internal "failed to load zarn_index_meta: {}".
BlockDictionary build_block_dictionary(sqlite3* db, CatalogCache& cache, const BlockNames& names);

}  // namespace zarn::backend::catalog
