// Vector embedder exports: registration and the call into the host.

#include "ffi/vector_embedder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <variant>

#include "base/utf8.h"
#include "core/backends/default/vector/vector_catalog.h"
#include "core/backends/default/vector/vector_drain.h"
#include "core/database.h"
#include "ffi/guard.h"
#include "ffi/handles.h"
#include "types/property_codec.h"
#include "types/sql_functions/text_ops.h"
#include "types/value_text.h"

// Hosts lay these records out from the header; their sizes are fixed.
static_assert(sizeof(zarn_embed_input) == 64);
static_assert(sizeof(zarn_embed_field) == 96);

namespace zarn::ffi {
namespace {

namespace vec = backend::vector;

// The texts a field record points into, kept until the call returns.
struct FieldTexts {
  // The encoded form of the value. Its variant index becomes the record's storage_class, and a
  // text or blob cell also supplies encoded_ptr.
  types::StoredCell cell;
  std::string json;
  std::string display;
};

// data() of an empty string is usually not null, so a zero length is turned into a null pointer
// here. The host can then rely on a pointer being null exactly when its length is 0.
template <class T>
const T* non_empty_or_null(const T* ptr, std::size_t len) {
  return len == 0 ? nullptr : ptr;
}

// The host's numbers are spelled out instead of cast from the enum, so reordering the enum cannot
// change what the host receives. None, and a value outside the enum, gives 0.
int32_t embed_entity_kind(vec::EmbeddingEntityKind kind) {
  switch (kind) {
    case vec::EmbeddingEntityKind::Node: return 1;
    case vec::EmbeddingEntityKind::Relationship: return 2;
    case vec::EmbeddingEntityKind::None: break;
  }
  return 0;
}

// The field's texts, or the failure's message.
std::variant<FieldTexts, std::string> render_embed_field(const types::PropertyValue& value) {
  // The three forms are rendered in turn and the first failure returns its own message, so a
  // FieldTexts that comes back is always complete.
  FieldTexts texts;
  auto cell = types::encode_property_value(value);
  if (!cell) return "encode vector embedding field: " + cell.error().message();
  texts.cell = std::move(cell).value();
  auto json = types::property_value_to_json_text(value);
  if (!json) return "render vector embedding field as JSON: " + types::message(json.error());
  texts.json = std::move(json).value();
  auto display = types::property_value_to_display_text(value);
  if (!display) return "render vector embedding field: " + types::message(display.error());
  texts.display = std::move(display).value();
  return texts;
}

// The record owns nothing: its pointers lead into source and texts. Both must outlive it, and
// texts must not move, because a short string may keep its characters inside the string object
// itself.
zarn_embed_field embed_field_record(const vec::SourceValue& source, const FieldTexts& texts) {
  zarn_embed_field field{};
  // has_name separates a missing name from an empty one: an empty name gives has_name 1 with a
  // null pointer and length 0.
  if (source.name) {
    field.has_name = 1;
    field.name_ptr = non_empty_or_null(source.name->data(), source.name->size());
    field.name_len = source.name->size();
  }
  field.value_type = static_cast<int32_t>(source.value.kind());
  // Both numbers come straight from the engine's own types, so changing the order of the
  // StoredCell alternatives changes what the host sees.
  field.storage_class = static_cast<int32_t>(texts.cell.index());
  // At most one of these three matches. The numeric fields that do not apply keep the 0 they got
  // from value initialisation.
  if (const auto* b = std::get_if<bool>(&source.value.data)) field.int_value = *b ? 1 : 0;
  if (const auto* i = std::get_if<std::int64_t>(&source.value.data)) field.int_value = *i;
  if (const auto* f = std::get_if<double>(&source.value.data)) field.float_value = *f;
  // Text and blob cells share the encoded pair; for other cells bytes stays null and the pair
  // remains null and 0.
  const std::string* bytes = nullptr;
  if (const auto* text = std::get_if<types::CellText>(&texts.cell)) bytes = &text->bytes;
  if (const auto* blob = std::get_if<types::CellBlob>(&texts.cell)) bytes = &blob->bytes;
  if (bytes != nullptr) {
    field.encoded_ptr = non_empty_or_null(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    field.encoded_len = bytes->size();
  }
  field.json_ptr = non_empty_or_null(texts.json.data(), texts.json.size());
  field.json_len = texts.json.size();
  field.text_ptr = non_empty_or_null(texts.display.data(), texts.display.size());
  field.text_len = texts.display.size();
  return field;
}

// The text ends at the first NUL, or at the end of the buffer when the host filled every byte, so
// nothing past the buffer is read. A message that is empty or only white space falls back to the
// status: 7 gives "vector embedder callback returned 7".
std::string embedder_failure_message(int32_t status, const std::vector<char>& buffer) {
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  const std::string text = to_valid_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
  // trimmed is a view into text, hence the copy made on return.
  const std::string_view trimmed = types::sql_functions::trim_white_space(text);
  if (!trimmed.empty()) return std::string(trimmed);
  return "vector embedder callback returned " + std::to_string(status);
}

}  // namespace

vec::EmbeddingBatchResult embedder_trampoline(zarn_embed_fn callback, void* user,
                                              const std::vector<vec::VectorEmbeddingInput>& batch) {
  using Vectors = std::vector<std::vector<float>>;
  // This must come before batch.front(), which needs at least one element.
  if (batch.empty()) return Vectors{};
  // The first input sets the size that the others have to match, since the output buffer is cut
  // into equal slices.
  const std::size_t dims = batch.front().dimensions;
  if (dims == 0) return types::unexpected(std::string("vector embedding dimensions must be positive"));
  for (const vec::VectorEmbeddingInput& input : batch) {
    if (input.dimensions != dims)
      return types::unexpected(std::string("mixed vector embedding dimensions in one callback batch"));
  }
  // Dividing tests the product without computing it, and dims is known not to be 0 by now. With a
  // limit of 100 and dims 30 the quotient is 3: three inputs (90 floats) pass and four (120) are
  // refused.
  if (batch.size() > std::numeric_limits<std::size_t>::max() / dims)
    return types::unexpected(std::string("vector embedding output buffer length overflowed"));

  // Counting first lets reserve cover every push_back below. The field records point into elements
  // of texts, and a reallocation would move those elements and leave the pointers dangling.
  std::size_t field_total = 0;
  for (const vec::VectorEmbeddingInput& input : batch) field_total += input.values.size();
  std::vector<FieldTexts> texts;
  std::vector<zarn_embed_field> fields;
  texts.reserve(field_total);
  fields.reserve(field_total);
  for (const vec::VectorEmbeddingInput& input : batch) {
    for (const vec::SourceValue& source : input.values) {
      auto rendered = render_embed_field(source.value);
      if (auto* failure = std::get_if<std::string>(&rendered)) return types::unexpected(std::move(*failure));
      texts.push_back(std::move(std::get<FieldTexts>(rendered)));
      // The record is built from texts.back(), the element in its final place, and not from the
      // moved-from rendered.
      fields.push_back(embed_field_record(source, texts.back()));
    }
  }
  std::vector<zarn_embed_input> inputs;
  inputs.reserve(batch.size());
  // Fields of all inputs lie in one array and each input gets its own run. Inputs with 2, 0 and 3
  // fields start at offset 0, at null and at offset 2.
  std::size_t next_field = 0;
  for (const vec::VectorEmbeddingInput& input : batch) {
    zarn_embed_input record{};
    record.index_name_ptr = non_empty_or_null(input.index_name.data(), input.index_name.size());
    record.index_name_len = input.index_name.size();
    record.dims = input.dimensions;
    record.purpose = static_cast<int32_t>(input.purpose);
    record.entity_kind = embed_entity_kind(input.entity_kind);
    // The flag tells an absent id, sent as 0, from a real id of 0.
    record.has_entity_id = input.entity_id ? 1 : 0;
    record.entity_id = input.entity_id.value_or(0);
    record.fields = input.values.empty() ? nullptr : fields.data() + next_field;
    record.field_count = input.values.size();
    next_field += input.values.size();
    inputs.push_back(record);
  }

  // One block holds all vectors, input after input. It starts as zeros, as does the message
  // buffer, so an untouched message reads as empty.
  std::vector<float> out(batch.size() * dims, 0.0F);
  std::vector<char> message(kEmbedderMessageBytes, '\0');
  // The records, and the texts behind them, are locals or belong to batch, so the host may use
  // their pointers only during this call.
  const int32_t status = callback(user, inputs.data(), inputs.size(), dims, out.data(), message.data(), message.size());
  // On a nonzero status whatever was written to out is dropped.
  if (status != 0) return types::unexpected(embedder_failure_message(status, message));
  // Input i owns the floats from i * dims up to (i + 1) * dims: with dims 3, input 1 takes
  // elements 3, 4 and 5.
  Vectors vectors(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i)
    vectors[i].assign(out.begin() + static_cast<std::ptrdiff_t>(i * dims),
                      out.begin() + static_cast<std::ptrdiff_t>((i + 1) * dims));
  return vectors;
}

// Without a free function the user pointer stays the host's to release.
HostVectorEmbedder::~HostVectorEmbedder() {
  if (free_user_ != nullptr) free_user_(user_);
}

vec::EmbeddingBatchResult HostVectorEmbedder::embed(const std::vector<vec::VectorEmbeddingInput>& batch) {
  return embedder_trampoline(callback_, user_, batch);
}

void catch_up_vector_indexes(Database& db) {
  sqlite3* conn = db.connection();
  // Autocommit reads 0 inside an open transaction, where SQLite would not let the drain begin its
  // own. vector_root() is tested here because the drain call dereferences it.
  if (db.schema_version() < 9 || sqlite3_get_autocommit(conn) == 0 || !db.vector_root()) return;
  if (!backend::vector::node_vector_index_exists(conn)) return;
  backend::vector::drain_vector_dirty_locked(conn, *db.vector_root(), *db.embedder_registry());
}

}  // namespace zarn::ffi

extern "C" {

// A null callback is refused before ownership passes, so in that one case the user pointer is not
// released here.
ZARN_API int32_t zarn_register_vector_embedder(zarn_db* db, const char* name, size_t name_len,
                                               zarn_embed_fn callback, void* user, zarn_free_fn free_user,
                                               char** err) {
  return zarn::ffi::guarded(err, [&] {
    zarn::ffi::require(callback != nullptr, "vector embedder callback is null");
    // From here on the user pointer is ours: the host embedder releases it
    // once, whether registration fails or the embedder goes later.
    auto host = std::make_unique<zarn::ffi::HostVectorEmbedder>(callback, user, free_user);
    // Checked only after host exists, so a failure from here on unwinds through its destructor and
    // frees the user pointer.
    zarn::ffi::require(db != nullptr, "db is null");
    const std::string text = zarn::ffi::text_arg(name, name_len, "vector embedder name");
    const std::string trimmed(zarn::types::sql_functions::trim_white_space(text));
    zarn::ffi::require(!trimmed.empty(), "vector embedder name cannot be empty");
    db->rep->embedder_registry()->register_embedder(
        trimmed, std::make_shared<zarn::backend::vector::VectorEmbedder>(std::move(host)));
    // This runs after the registration because the drain is handed the registry and has to find
    // the new embedder there.
    zarn::ffi::catch_up_vector_indexes(*db->rep);
  });
}

}  // extern "C"
