#pragma once
// One full-text catalog row as the sidecar operations use it, where its
// sidecar lives, and the checks a row must pass before it is built or read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::backend::fulltext {

// Stored as 'NODE' / 'RELATIONSHIP' in the index catalogs.
enum class EntityKind : std::uint8_t { Node = 0, Relationship = 1 };

// "NODE" or "RELATIONSHIP".
std::string_view entity_kind_column(EntityKind kind);
// "node" or "relationship", as messages name the kinds.
std::string_view entity_kind_word(EntityKind kind);

inline constexpr std::string_view kNodeIdField = "__zarn_node_id";
inline constexpr std::string_view kAllTextField = "__zarn_all";

inline bool is_reserved_field(std::string_view name) { return name == kNodeIdField || name == kAllTextField; }

struct FulltextIndexSpec {
  std::string index_name;
  std::vector<std::string> labels;      // labels or relationship types; empty covers every entity
  std::vector<std::string> properties;  // "*" anywhere makes it a star definition
  std::string analyzer;
  std::string options_json;
  EntityKind entity_kind = EntityKind::Node;

  // A star spec indexes every text property; its other listed names are ignored.
  bool indexes_all_text() const;
  // Whether a property of this name takes part in the documents.
  bool wants_property(std::string_view name) const;
};

// Throws the first rule the row breaks: a name that is blank, no properties,
// a blank property name, an analyzer other than "standard" or "default".
void validate_fulltext_index_spec(const FulltextIndexSpec& spec);

// "<database path>.zarn-fts": the directory holding every full-text sidecar.
std::string fulltext_sidecar_root(std::string_view database_path);
// The index's own directory under the root, named by the lower-case hex of
// its name's bytes so that any name makes one safe path component.
std::string fulltext_sidecar_dir(std::string_view root, std::string_view index_name);

}  // namespace zarn::backend::fulltext
