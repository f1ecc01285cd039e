/*
 * Reads, checks and writes a Xapian index whose field list lives in metadata beside the documents.
 * Writing goes through an opened writer that takes one document per entity, with the schema
 * recorded separately; reading parses that schema and compares it with the index definition before
 * handing out the fields. Library errors become refusals on the way, except a discarded revision,
 * which must reach read_newest_revision unchanged for the read to run again. The encoders of ids
 * and schema must stay in step with their decoders.
 */
#include "core/backends/default/fulltext/xapian_sidecar.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/backends/default/connection.h"
#include "core/backends/default/fulltext/fulltext_documents.h"
#include "core/backends/default/fulltext/writers_held_off.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/json_value.h"

namespace zarn::backend::fulltext {
namespace {

// The schema key of sidecars whose documents hold the entity id in their
// data; the older layout kept it in a value slot under "zarn.fulltext.schema".
constexpr std::string_view kSchemaMetadataKey = "zarn.fulltext.schema.2";

std::string entity_id_term(std::int64_t id) { return "Q" + std::to_string(id); }

// The most significant byte comes first: 258 becomes six zero bytes, then 0x01 and 0x02. Working
// on an unsigned copy keeps the shifts well defined for negative ids; document_entity_id reverses
// the encoding.
std::string entity_id_bytes(std::int64_t id) {
  auto bits = static_cast<std::uint64_t>(id);
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  return bytes;
}

types::JsonValue field_entry(std::string_view name, std::string_view prefix) {
  return types::JsonValue{types::JsonArray{types::JsonValue{std::string(name)}, types::JsonValue{std::string(prefix)}}};
}

// The (name, prefix) pairs of the stored schema in order; empty when a
// sidecar carries none (an unfinished build).
std::vector<PropertyField> stored_schema(const Xapian::Database& index) {
  const std::string text = index.get_metadata(std::string(kSchemaMetadataKey));
  if (text.empty()) return {};
  auto parsed = types::parse_json(text);
  if (!parsed) throw sidecar_context_refusal("open index", "unreadable sidecar schema: " + parsed.error());
  std::vector<PropertyField> fields;
  const auto* entries = std::get_if<types::JsonArray>(&parsed->data);
  // A top-level value that is not an array is read as an empty list, which verified_fields then
  // refuses for its missing reserved fields.
  for (const types::JsonValue& entry : entries != nullptr ? *entries : types::JsonArray{}) {
    const auto* pair = std::get_if<types::JsonArray>(&entry.data);
    // Each lookup yields null once an earlier one has failed, so the single test below covers a
    // wrong shape, a wrong length and a non-string member.
    const std::string* name = pair != nullptr && pair->size() == 2 ? std::get_if<std::string>(&(*pair)[0].data) : nullptr;
    const std::string* prefix = name != nullptr ? std::get_if<std::string>(&(*pair)[1].data) : nullptr;
    if (prefix == nullptr) throw sidecar_context_refusal("open index", "unreadable sidecar schema: " + text);
    fields.push_back({*name, *prefix});
  }
  return fields;
}

void require_reserved_field(const std::vector<PropertyField>& schema, std::string_view name, std::string_view phrase) {
  const bool present =
      std::any_of(schema.begin(), schema.end(), [&](const PropertyField& field) { return field.name == name; });
  if (!present) throw sidecar_context_refusal(phrase, "no field named '" + std::string(name) + "'");
}

}  // namespace

const PropertyField* FulltextFields::find(std::string_view name) const {
  const auto it = std::find_if(properties.begin(), properties.end(),
                               [&](const PropertyField& field) { return field.name == name; });
  return it == properties.end() ? nullptr : &*it;
}

FulltextFields fields_for_names(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& name) { return name == "*" || is_reserved_field(name); });
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  FulltextFields fields;
  fields.properties.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The number is the position after sorting and removing repeats: title, body, title gives body
    // XF0: and title XF1:. The closing colon keeps prefixes apart, since without it XF1 before the
    // term 0a would equal XF10 before a.
    fields.properties.push_back({std::move(names[i]), "XF" + std::to_string(i) + ":"});
  }
  return fields;
}

Xapian::WritableDatabase open_sidecar_writer(const std::string& dir, int flags, std::string_view phrase) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kLongestPause = std::chrono::milliseconds(50);
  const Clock::time_point give_up = Clock::now() + kBusyTimeout;
  auto pause = std::chrono::milliseconds(1);
  // Only a held lock is worth waiting for, with pauses of 1, 2, 4 ms and so on up to 50. Its error
  // type derives from Xapian::Error, so its handler has to come before the general one.
  for (;;) {
    try {
      return Xapian::WritableDatabase(dir, flags);
    } catch (const Xapian::DatabaseLockError& e) {
      if (Clock::now() >= give_up) throw SidecarLocked(sidecar_context_refusal(phrase, xapian_error_text(e)));
    } catch (const Xapian::Error& e) {
      throw sidecar_context_refusal(phrase, xapian_error_text(e));
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
}

FulltextFields verified_fields(Xapian::Database& index, const FulltextIndexSpec& spec) {
  std::vector<PropertyField> schema;
  try {
    schema = stored_schema(index);
  } catch (const Xapian::DatabaseModifiedError&) {
    // Not turned into a refusal, because read_newest_revision retries on this type alone.
    throw;
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("open index", xapian_error_text(e));
  }
  require_reserved_field(schema, kNodeIdField, "fulltext sidecar is missing node_id field");
  require_reserved_field(schema, kAllTextField, "fulltext sidecar is missing all-text field");
  FulltextFields fields;
  for (PropertyField& field : schema) {
    if (!is_reserved_field(field.name)) fields.properties.push_back(std::move(field));
  }
  if (!spec.indexes_all_text()) {
    for (const std::string& name : spec.properties) {
      // Reserved names were left out of the collected fields above, so looking them up here would
      // wrongly report them missing.
      if (is_reserved_field(name) || fields.find(name) != nullptr) continue;
      throw sidecar_refusal("fulltext sidecar is missing property field '" + name + "'");
    }
  }
  return fields;
}

VerifiedSidecar verify_fulltext_sidecar(const std::string& dir, const FulltextIndexSpec& spec) {
  std::optional<VerifiedSidecar> verified;
  try {
    read_newest_revision(dir, [&] {
      std::optional<Xapian::Database> index;
      try {
        index.emplace(dir);
      } catch (const Xapian::DatabaseModifiedError&) {
        throw;
      } catch (const Xapian::Error& e) {
        throw sidecar_context_refusal("open index", xapian_error_text(e));
      }
      FulltextFields fields = verified_fields(*index, spec);
      verified.emplace(VerifiedSidecar{std::move(*index), std::move(fields)});
    });
  } catch (const Xapian::Error& e) {
    // A discarded revision that outlasts the retries arrives here and becomes a refusal like other
    // failures.
    throw sidecar_context_refusal("open index", xapian_error_text(e));
  }
  return std::move(*verified);
}

void add_fulltext_document(Xapian::WritableDatabase& writer, sqlite3* db, const FulltextIndexSpec& spec,
                           const FulltextFields& fields, std::int64_t id) {
  const std::string id_term = entity_id_term(id);
  try {
    // Deleting comes before the texts are looked up, so an entity that is no longer covered just
    // loses its document, and a second call for the same id still leaves one document.
    writer.delete_document(id_term);
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("add fulltext document", xapian_error_text(e));
  }
  const auto texts = fulltext_document_texts(db, spec, id);
  if (!texts) return;
  std::string all_text;
  for (const auto& [name, text] : *texts) {
    if (!all_text.empty()) all_text += '\n';
    all_text += text;
  }
  try {
    Xapian::Document document;
    Xapian::TermGenerator terms;
    terms.set_document(document);
    terms.index_text(all_text);
    for (const auto& [name, text] : *texts) {
      const PropertyField* field = fields.find(name);
      // A text without a field of its own can still be found through the unprefixed terms above.
      if (field == nullptr) continue;
      // Leaves a gap in the term positions, so a phrase does not match across the end of one text
      // and the start of the next.
      terms.increase_termpos();
      terms.index_text(text, 1, field->prefix);
    }
    document.add_boolean_term(id_term);
    document.set_data(entity_id_bytes(id));
    writer.add_document(document);
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("add fulltext document", xapian_error_text(e));
  }
}

bool fulltext_schema_lacks_property(sqlite3* db, const FulltextIndexSpec& spec, const FulltextFields& fields,
                                    const std::vector<std::int64_t>& ids) {
  // For a definition that lists its properties, verified_fields does the field check; only a star
  // one can meet new names in the data.
  if (!spec.indexes_all_text()) return false;
  for (const std::int64_t id : ids) {
    const auto texts = fulltext_document_texts(db, spec, id);
    if (!texts) continue;
    for (const auto& pair : *texts) {
      if (!is_reserved_field(pair.first) && fields.find(pair.first) == nullptr) return true;
    }
  }
  return false;
}

void write_sidecar_schema(Xapian::WritableDatabase& writer, const FulltextFields& fields) {
  // The reserved fields lead, in the [name, prefix] form that stored_schema parses; the properties
  // body and title then add ["body","XF0:"] and ["title","XF1:"].
  types::JsonArray entries{field_entry(kNodeIdField, "Q"), field_entry(kAllTextField, "")};
  for (const PropertyField& field : fields.properties) entries.push_back(field_entry(field.name, field.prefix));
  std::string text;
  types::write_json(text, types::JsonValue{std::move(entries)});
  writer.set_metadata(std::string(kSchemaMetadataKey), text);
}

std::optional<std::int64_t> document_entity_id(const Xapian::Document& document) {
  const std::string bytes = document.get_data();
  if (bytes.size() != 8) return std::nullopt;
  std::uint64_t bits = 0;
  // The cast to unsigned char stops a byte such as 0xFF from being sign-extended and overwriting
  // the higher bits.
  for (const char c : bytes) bits = (bits << 8) | static_cast<unsigned char>(c);
  return static_cast<std::int64_t>(bits);
}

void read_newest_revision(const std::string& dir, const std::function<void()>& read) {
  const auto give_up = std::chrono::steady_clock::now() + kBusyTimeout;
  std::optional<WritersHeldOff> held_off;
  for (;;) {
    try {
      read();
      return;
    } catch (const Xapian::DatabaseModifiedError&) {
      if (std::chrono::steady_clock::now() >= give_up) throw;
    }
    // The first attempt runs without a lock; the hold is set up once, after the first failure, and
    // ends when this function returns or throws. Since read may run several times, it must start
    // afresh on each run.
    if (!held_off) held_off.emplace(dir, give_up);
  }
}

std::string xapian_error_text(const Xapian::Error& error) { return error.get_description(); }

}  // namespace zarn::backend::fulltext
