#pragma once
// A full-text sidecar as a Xapian database: one document per covered entity.
//   - the entity id: the unique boolean term "Q<decimal id>" (to replace or
//     delete a document) and the document data holding the id in 8
//     big-endian bytes (read from hits). No value slot is used: Xapian merges
//     value streams at commit through a helper that writes from its
//     destructor, so a disk error under that merge ends the process;
//   - every text of the entity, joined with "\n", as unprefixed terms;
//   - each property field's text again under that field's term prefix.
// Xapian has no schema: the field list and the prefix of each property field
// live in the database's user metadata, written only by the final commit of a
// build, so an unfinished build never verifies. The metadata key names the
// layout: a sidecar of an older layout does not verify and is rebuilt.
// Only the files of this folder include this header.

#include <xapian.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

struct PropertyField {
  std::string name;
  std::string prefix;
};

// The property fields of a sidecar in schema order; the id and all-text
// fields are always there once a sidecar verifies.
struct FulltextFields {
  std::vector<PropertyField> properties;

  const PropertyField* find(std::string_view name) const;
};

// The fields of a new sidecar: the given names without "*" and the reserved
// names, sorted by bytes, each once, prefixed by position.
FulltextFields fields_for_names(std::vector<std::string> names);

struct VerifiedSidecar {
  Xapian::Database index;
  FulltextFields fields;
};

// A writer on the sidecar in dir, opened with the Xapian flags given. While
// a writer of another process holds the sidecar's lock the open waits, as
// long as SQLite waits for a busy database; a lock still held then throws
// SidecarLocked. Other failures are refused under the context phrase.
Xapian::WritableDatabase open_sidecar_writer(const std::string& dir, int flags, std::string_view phrase);

// The fields of an open sidecar, checked against the index definition: the
// reserved fields and, unless the definition is a star one, a field per
// listed property. A discarded revision escapes as Xapian reports it.
FulltextFields verified_fields(Xapian::Database& index, const FulltextIndexSpec& spec);

// Opens the sidecar in dir at its newest revision and checks it as
// verified_fields does.
VerifiedSidecar verify_fulltext_sidecar(const std::string& dir, const FulltextIndexSpec& spec);

// Queues the replacement of one entity's document: the old one is deleted
// and the current one, if the entity is covered, added.
void add_fulltext_document(Xapian::WritableDatabase& writer, sqlite3* db, const FulltextIndexSpec& spec,
                           const FulltextFields& fields, std::int64_t id);

// Whether one of the queued entities has a text property the star spec
// wants that the sidecar has no field for: the sidecar must be rebuilt.
bool fulltext_schema_lacks_property(sqlite3* db, const FulltextIndexSpec& spec, const FulltextFields& fields,
                                    const std::vector<std::int64_t>& ids);

// Records the schema in the user metadata of a sidecar under construction;
// it becomes visible with the writer's next commit.
void write_sidecar_schema(Xapian::WritableDatabase& writer, const FulltextFields& fields);

// The entity id stored in a hit's document, or none when it lacks one.
std::optional<std::int64_t> document_entity_id(const Xapian::Document& document);

// Runs read, which opens the sidecar in dir and reads it. A writer in
// another process that commits twice while read reads discards the revision
// read (Xapian::DatabaseModifiedError, from any step, the open included):
// then read runs again on the newest revision, with the sidecar's writers
// held off until it ends, as a busy sidecar holds them (they wait), so that a
// read slower than two commits still completes. Once the busy timeout has
// passed, the last such failure escapes.
void read_newest_revision(const std::string& dir, const std::function<void()>& read);

// "Xapian error text" of a library failure, for context messages.
std::string xapian_error_text(const Xapian::Error& error);

}  // namespace zarn::backend::fulltext
