#pragma once
// The text one node or relationship contributes to a full-text index,
// gathered from the graph tables.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

// (property name, text) pairs in ascending name order.
using DocumentTexts = std::vector<std::pair<std::string, std::string>>;

// The non-empty text properties the index definition wants of the entity, or none when
// the entity is missing, outside the definition's labels or types, or has no such
// text. Only values stored as SQLite text take part.
std::optional<DocumentTexts> fulltext_document_texts(sqlite3* db, const FulltextIndexSpec& spec, std::int64_t id);

// The distinct names of text properties on entities of the kind, ascending:
// the property fields of a star definition's sidecar.
std::vector<std::string> text_property_names(sqlite3* db, EntityKind kind);

// Every entity id of the kind, ascending.
std::vector<std::int64_t> all_entity_ids(sqlite3* db, EntityKind kind);

}  // namespace zarn::backend::fulltext
