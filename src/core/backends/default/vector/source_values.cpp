/*
 * Turns the stored properties of nodes and edges into the 32-bit float vectors an index takes, and
 * hashes those properties so that a change in them shows. Vectors come either from a raw cell,
 * whose numeric blobs are read in place, or from a decoded property value; both ways push their
 * numbers through VectorCollector, which applies the same rules and messages.
 * load_entity_source_values gathers the properties an index selects, and its result has the form
 * that both stored_vector_from_source and vector_source_hash read. Input that cannot be used
 * throws, while an entity the index does not cover gives none.
 */
#include "core/backends/default/vector/source_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "base/sqlite_handle.h"
#include "base/utf8.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/float_text.h"
#include "types/json_value.h"
#include "types/list_codec.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/sqlite_cell.h"
#include "types/value_text.h"
#include "types/vector_codec.h"

namespace zarn::backend::vector {
namespace {

// Indexed by the value of PropertyValue's kind, so the order must follow that enumeration. The
// names are also fed to vector_source_hash: renaming one changes the hash of every entity with
// such a value.
constexpr std::string_view kSourceTypeNames[] = {
    "null",       "bool",           "integer", "float",    "string", "date",     "local_time", "zoned_time",
    "local_datetime", "zoned_datetime", "duration", "point", "geometry", "geography", "list",   "vector",
    "bytes"};

std::string dimensions_message(const VectorIndexSpec& spec, std::size_t length, std::string_view entity) {
  return "vector index '" + spec.index_name + "' received " + std::to_string(length) + " dimensions for " +
         std::string(entity) + " but the index expects " + std::to_string(spec.dimensions);
}

std::string numeric_item_message(const VectorIndexSpec& spec, std::string_view entity, std::string_view found,
                                 std::size_t position) {
  return "vector index '" + spec.index_name + "' requires numeric list values for " + std::string(entity) +
         "; found " + std::string(found) + " at dimension " + std::to_string(position);
}

// Narrows each number to a 32-bit float and checks it, then the length.
class VectorCollector {
 public:
  VectorCollector(const VectorIndexSpec& spec, std::string_view entity) : spec_(spec), entity_(entity) {}

  void push(double number) {
    const auto narrowed = static_cast<float>(number);
    // Tested after narrowing, because a finite double can be too large for a float: 1e39 becomes
    // infinite and is refused, though it was a valid number in the source.
    if (!std::isfinite(narrowed))
      throw sidecar_refusal(non_finite_vector_message(spec_, floats_.size(), entity_, narrowed));
    floats_.push_back(narrowed);
  }
  // The count of numbers accepted so far is the position of the refused one, counted from 0: in
  // [1, 2, "x"] the string is found at dimension 2.
  void refuse_item(std::string_view found) const {
    throw sidecar_refusal(numeric_item_message(spec_, entity_, found, floats_.size()));
  }
  // Takes the length as an argument so that the blob readers can test a declared count before they
  // read any item.
  void check_length(std::size_t length) const {
    if (length != static_cast<std::uint64_t>(spec_.dimensions))
      throw sidecar_refusal(dimensions_message(spec_, length, entity_));
  }
  // Callable only on an expiring collector, since it gives the floats away. For sources without a
  // declared count this is the first length test, so a bad item is reported before a wrong length.
  std::vector<float> finish() && {
    check_length(floats_.size());
    return std::move(floats_);
  }

 private:
  // Neither the spec nor the entity text is copied; both must outlive the collector.
  const VectorIndexSpec& spec_;
  std::string_view entity_;
  std::vector<float> floats_;
};

// Pushes the numbers of a list in order and refuses the first item that is not one. The integers
// and floats of a generic list may be mixed. The length is left to finish().
void collect_list_items(VectorCollector& out, const types::ListValue& list) {
  std::visit(types::Overload{
                 [&](const types::ListValue::Generic& items) {
                   for (const types::PropertyValue& item : items) {
                     if (const auto* i = std::get_if<std::int64_t>(&item.data)) {
                       out.push(static_cast<double>(*i));
                     } else if (const auto* f = std::get_if<double>(&item.data)) {
                       out.push(*f);
                     } else {
                       out.refuse_item(vector_value_type_name(item));
                     }
                   }
                 },
                 [&](const types::ListValue::Ints& items) {
                   for (const auto& item : items) item ? out.push(static_cast<double>(*item)) : out.refuse_item("null");
                 },
                 [&](const types::ListValue::Floats& items) {
                   for (const auto& item : items) item ? out.push(*item) : out.refuse_item("null");
                 },
                 [&](const types::ListValue::Strings& items) {
                   // No item of a string list can be used, so the first one settles the refusal.
                   // An empty list passes here and is left to the length test in finish(); bool
                   // lists below work the same way.
                   if (!items.empty()) out.refuse_item(items.front() ? "string" : "null");
                 },
                 [&](const types::ListValue::Bools& items) {
                   if (!items.empty()) out.refuse_item(items.front() ? "bool" : "null");
                 },
             },
             list.items);
}

// These are JSON's own type names, so a refusal can say "boolean" here where
// vector_value_type_name says "bool". The number cases are there because std::visit needs an
// answer for each alternative; the caller pushes numbers before it asks for a name.
std::string_view json_type_name(const types::JsonValue& value) {
  return std::visit(types::Overload{
                        [](std::monostate) { return std::string_view("null"); },
                        [](bool) { return std::string_view("boolean"); },
                        [](std::int64_t) { return std::string_view("number"); },
                        [](std::uint64_t) { return std::string_view("number"); },
                        [](double) { return std::string_view("number"); },
                        [](const std::string&) { return std::string_view("string"); },
                        [](const types::JsonArray&) { return std::string_view("list"); },
                        [](const types::JsonObject&) { return std::string_view("map"); },
                    },
                    value.data);
}

template <class T>
T read_le_value(const char* bytes) {
  T value;
  // Copied rather than cast because items lie at odd offsets, such as 9 in a list blob. No bytes
  // are swapped, so the blob's order has to be the host's.
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}

// Tag 0x40: coordinate type, 16-bit count, then the coordinates.
std::vector<float> vector_from_vector_blob(const VectorIndexSpec& spec, std::string_view entity,
                                           std::string_view blob) {
  if (blob.size() < 4) throw sidecar_refusal("decode vector source value: truncated header");
  const auto type = types::vector_coord_type_from_code(static_cast<std::uint8_t>(blob[1]));
  if (!type) throw sidecar_context_refusal("decode vector source value", type.error().message());
  const std::size_t count = read_le_value<std::uint16_t>(blob.data() + 2);
  VectorCollector out(spec, entity);
  // Tested before the payload, so a vector of the wrong size is reported by its dimensions and not
  // as a bad payload.
  out.check_length(count);
  // Both tables are indexed by the coordinate type's value. A new type needs an entry in each, in
  // the enumeration's order, and a case in the switch below.
  static constexpr std::size_t kWidths[] = {1, 2, 4, 8, 4, 8};
  static constexpr std::string_view kNames[] = {"i8", "i16", "i32", "i64", "f32", "f64"};
  const auto index = static_cast<std::size_t>(*type);
  const std::string_view payload = blob.substr(4);
  // The length must fit exactly; missing and surplus bytes are both refused. Three f32 coordinates
  // need 12 bytes after the 4-byte header. The count has 16 bits, so the product cannot overflow.
  if (payload.size() != count * kWidths[index])
    throw sidecar_refusal("decode vector source value: invalid " + std::string(kNames[index]) + " payload length");
  for (std::size_t i = 0; i < count; ++i) {
    const char* at = payload.data() + i * kWidths[index];
    switch (*type) {
      case types::VectorCoordType::I8: out.push(read_le_value<std::int8_t>(at)); break;
      case types::VectorCoordType::I16: out.push(read_le_value<std::int16_t>(at)); break;
      case types::VectorCoordType::I32: out.push(read_le_value<std::int32_t>(at)); break;
      case types::VectorCoordType::I64: out.push(static_cast<double>(read_le_value<std::int64_t>(at))); break;
      case types::VectorCoordType::F32: out.push(read_le_value<float>(at)); break;
      case types::VectorCoordType::F64: out.push(read_le_value<double>(at)); break;
    }
  }
  return std::move(out).finish();
}

// Tags 0x37 / 0x38: counts, optional validity bitmap, 8-byte items.
std::vector<float> vector_from_numeric_list_blob(const VectorIndexSpec& spec, std::string_view entity,
                                                 std::string_view blob) {
  // The header takes 9 bytes: the tag, the item count at offset 1 and the null count at offset 5.
  if (blob.size() <= 8) throw sidecar_refusal("decode vector source list: truncated header");
  const std::uint32_t count = read_le_value<std::uint32_t>(blob.data() + 1);
  const std::uint32_t null_count = read_le_value<std::uint32_t>(blob.data() + 5);
  VectorCollector out(spec, entity);
  out.check_length(count);
  if (null_count > count) throw sidecar_refusal("decode vector source list: invalid null count");
  // The bitmap is present only when the list has nulls, one bit an item, rounded up to whole
  // bytes. Ten items with one null take 9 + 2 + 80 = 91 bytes; without nulls they take 89.
  const std::size_t bitmap = null_count != 0 ? (static_cast<std::size_t>(count) + 7) / 8 : 0;
  const std::size_t expected = 9 + bitmap + 8 * static_cast<std::size_t>(count);
  if (blob.size() < expected) throw sidecar_refusal("decode vector source list: truncated payload");
  if (blob.size() > expected) throw sidecar_refusal("decode vector source list: trailing bytes after payload");
  const bool floats = static_cast<std::uint8_t>(blob[0]) == types::kFloat64ListTag;
  const char* items = blob.data() + 9 + bitmap;
  for (std::size_t i = 0; i < count; ++i) {
    // A set bit marks an item that is present, lowest bit first: item 9 is bit 1 of the byte at
    // offset 10. Nulls are refused here and not by their count above, so that the message can name
    // the position.
    if (bitmap != 0 && ((static_cast<unsigned char>(blob[9 + i / 8]) >> (i % 8)) & 1U) == 0) out.refuse_item("null");
    const char* at = items + 8 * i;
    out.push(floats ? read_le_value<double>(at) : static_cast<double>(read_le_value<std::int64_t>(at)));
  }
  return std::move(out).finish();
}

// The JSON text of a JSON list blob, when the blob is one.
std::optional<std::string_view> json_list_text(std::string_view blob) {
  // The result is a view into the blob, without its leading tag byte if it has one. None means
  // only that the blob is not taken for JSON here; the caller then decodes it in full.
  if (blob.empty()) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(blob[0]);
  if (tag == types::kGenericListTag) return blob.substr(1);
  if (tag == 3 && blob.size() > 1 && blob[1] == '[') return blob.substr(1);
  if (blob[0] == '[') return blob;
  return std::nullopt;
}

}  // namespace

std::string entity_description(EntityKind kind, std::int64_t id) {
  return std::string(fulltext::entity_kind_word(kind)) + " " + std::to_string(id);
}

std::string_view vector_value_type_name(const types::PropertyValue& value) {
  return kSourceTypeNames[static_cast<std::size_t>(value.kind())];
}

// Widening a float to double is exact, so the text shows the value that was tested.
std::string vector_float_text(float value) { return types::numeric_literal_text(static_cast<double>(value)); }

std::string non_finite_vector_message(const VectorIndexSpec& spec, std::size_t position, std::string_view entity,
                                      float value) {
  return "vector index '" + spec.index_name + "' received a non-finite value at dimension " +
         std::to_string(position) + " for " + std::string(entity) + ": " + vector_float_text(value);
}

types::PropertyValue decode_source_cell(const types::StoredCellRef& cell) {
  // Text is tested for UTF-8 before decoding, so bad bytes are reported as such and not as a
  // failed property value.
  if (const auto* text = std::get_if<types::CellTextRef>(&cell)) {
    if (const auto bad = check_utf8(text->bytes))
      throw sidecar_context_refusal("decode vector source text as UTF-8", bad->message());
  }
  auto decoded = types::decode_property_value(cell);
  if (!decoded) throw sidecar_context_refusal("decode vector source property value", decoded.error().message());
  return std::move(decoded).value();
}

std::vector<float> vector_from_property_value(const VectorIndexSpec& spec, std::string_view entity,
                                              const types::PropertyValue& value) {
  VectorCollector out(spec, entity);
  if (const auto* list = std::get_if<types::Box<types::ListValue>>(&value.data)) {
    collect_list_items(out, **list);
  } else if (const auto* vec = std::get_if<types::VectorValue>(&value.data)) {
    // One generic lambda serves each coordinate type. All of them pass through double, so they are
    // narrowed and tested as list items are.
    std::visit(
        [&](const auto& coordinates) {
          for (const auto c : coordinates) out.push(static_cast<double>(c));
        },
        vec->values);
  } else {
    throw sidecar_refusal("vector index '" + spec.index_name + "' requires a numeric list or vector for " +
                       std::string(entity) + "; found " + std::string(vector_value_type_name(value)));
  }
  return std::move(out).finish();
}

std::vector<float> vector_from_stored_cell(const VectorIndexSpec& spec, std::string_view entity,
                                           const types::StoredCellRef& cell) {
  // Blobs of a known numeric form are read straight into floats, without building a property value
  // for each item. Everything else, an empty blob included, falls through to the full decode at
  // the end.
  if (const auto* blob = std::get_if<types::CellBlobRef>(&cell); blob != nullptr && !blob->bytes.empty()) {
    const std::string_view bytes = blob->bytes;
    const auto tag = static_cast<std::uint8_t>(bytes[0]);
    if (tag == types::kVectorTag) return vector_from_vector_blob(spec, entity, bytes);
    if (tag == types::kInt64ListTag || tag == types::kFloat64ListTag)
      return vector_from_numeric_list_blob(spec, entity, bytes);
    if (const auto json = json_list_text(bytes)) {
      auto parsed = types::parse_json(*json);
      if (!parsed) throw sidecar_context_refusal("decode vector source JSON list", parsed.error());
      // Text that fails to parse throws above; text that parses to something other than an array
      // is left to the full decode.
      if (const auto* array = std::get_if<types::JsonArray>(&parsed->data)) {
        VectorCollector out(spec, entity);
        for (const types::JsonValue& item : *array) {
          if (const auto* i = std::get_if<std::int64_t>(&item.data)) {
            out.push(static_cast<double>(*i));
          } else if (const auto* u = std::get_if<std::uint64_t>(&item.data)) {
            out.push(static_cast<double>(*u));
          } else if (const auto* d = std::get_if<double>(&item.data)) {
            out.push(*d);
          } else {
            out.refuse_item(json_type_name(item));
          }
        }
        return std::move(out).finish();
      }
    }
  }
  // The fallback also produces the refusal for cells of the wrong type, because it knows the
  // decoded value's type name.
  return vector_from_property_value(spec, entity, decode_source_cell(cell));
}

std::vector<float> stored_vector_from_source(const VectorIndexSpec& spec, std::int64_t id,
                                             const std::vector<SourceValue>& values) {
  const std::string& property = stored_vector_source_property(spec);
  const std::string entity = entity_description(spec.entity_kind, id);
  const SourceValue* found = nullptr;
  std::size_t matches = 0;
  for (const SourceValue& value : values) {
    if (value.name == property) {
      found = &value;
      ++matches;
    }
  }
  // Exactly one match is required: a missing property and one that appears twice are both refused.
  // Past this point `found` is set. A value without a name equals no property.
  if (matches != 1)
    throw sidecar_refusal("vector index '" + spec.index_name + "' expected vector source property '" + property +
                       "' for " + entity);
  return vector_from_property_value(spec, entity, found->value);
}

// The hash depends on the order of `values`, so the same properties in another order give another
// hash. Callers that compare hashes must pass them in the same order each time.
std::string vector_source_hash(const VectorIndexSpec& spec, const std::vector<SourceValue>& values) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  const auto feed = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ULL;
    }
    // Ends each piece with a byte that valid UTF-8 does not contain, so "ab" followed by "c" does
    // not hash as "a" followed by "bc" would.
    hash ^= 0xFFU;
    hash *= 0x100000001b3ULL;
  };
  // The embedder and its fingerprint come first, so changing either one changes the hash even when
  // the properties stay as they were.
  feed(spec.embedder.value_or(""));
  feed(spec.embedder_fingerprint.value_or(""));
  for (const SourceValue& value : values) {
    feed(value.name.value_or(""));
    // The type is hashed beside the JSON text, so values of two types that render to the same text
    // still differ.
    feed(vector_value_type_name(value.value));
    auto json = types::property_value_to_json_text(value.value);
    if (!json) throw sidecar_context_refusal("render vector source property value", types::message(json.error()));
    feed(*json);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  // Written from the right into sixteen zeros, so small hashes keep their leading zeros and the
  // text has a fixed length.
  for (int i = 15; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kHex[hash & 0xF];
    hash >>= 4;
  }
  return text;
}

// Gives none in three cases: the entity does not exist, it carries none of the index's labels, or
// it has none of the selected properties. Damaged labels or values throw instead.
std::optional<std::vector<SourceValue>> load_entity_source_values(sqlite3* db, const VectorIndexSpec& spec,
                                                                  std::int64_t id) {
  const bool node = spec.entity_kind == EntityKind::Node;
  std::vector<std::string> names;
  {
    // For a node, the labels are gathered into one JSON column. A node without labels thus still
    // returns a row, with '[]', and a missing row means that the node itself is missing. An edge
    // has a single type, read as plain text.
    sqlite::StmtHandle stmt = sqlite::prepare(
        db, node ? "SELECT COALESCE((SELECT json_group_array(type) FROM (\n"
                   "         SELECT lt.type FROM label_group_member lgm\n"
                   "           JOIN label_type lt ON lt.id = lgm.type_id\n"
                   "          WHERE lgm.group_id = n.label_group_id ORDER BY lgm.ordinal)), '[]')\n"
                   "  FROM node n WHERE n.id = ?1"
                 : "SELECT t.type FROM edge e JOIN edge_type t ON t.id = e.type_id WHERE e.id = ?1");
    fulltext::bind_int64(db, stmt.get(), 1, id);
    if (!fulltext::step_row(db, stmt.get())) return std::nullopt;
    // This view belongs to the statement's current row, so the names are copied out before the
    // block ends and finalises the statement.
    const std::string_view column = sqlite::column_text(stmt.get(), 0);
    if (node) {
      auto parsed = types::parse_json(column);
      const auto* array = parsed ? std::get_if<types::JsonArray>(&parsed->data) : nullptr;
      if (array == nullptr)
        throw sidecar_context_refusal("node labels_json", parsed ? "expected a JSON array of strings" : parsed.error());
      for (const types::JsonValue& element : *array) {
        const auto* text = std::get_if<std::string>(&element.data);
        if (text == nullptr) throw sidecar_context_refusal("node labels_json", "expected a JSON array of strings");
        names.push_back(*text);
      }
    } else {
      names.emplace_back(column);
    }
  }
  // An index without labels takes every entity; otherwise one label in common is enough. A node
  // with A and B passes for an index on B and C, but not for one on C alone.
  if (!spec.labels.empty() && std::none_of(names.begin(), names.end(), [&](const std::string& name) {
        return std::find(spec.labels.begin(), spec.labels.end(), name) != spec.labels.end();
      }))
    return std::nullopt;

  std::vector<SourceValue> by_name;
  {
    // Sorted by name so that an index on "*" gets its values, and with them its hash, in an order
    // that does not depend on how the rows are stored.
    sqlite::StmtHandle stmt = sqlite::prepare(
        db, node ? "SELECT k.name, p.value FROM node_property p JOIN key_dict k ON k.id = p.key_id\n"
                   " WHERE p.node_id = ?1 ORDER BY k.name"
                 : "SELECT k.name, p.value FROM edge_property p JOIN key_dict k ON k.id = p.key_id\n"
                   " WHERE p.edge_id = ?1 ORDER BY k.name");
    fulltext::bind_int64(db, stmt.get(), 1, id);
    while (fulltext::step_row(db, stmt.get())) {
      std::string name(sqlite::column_text(stmt.get(), 0));
      by_name.push_back(SourceValue{decode_source_cell(types::stored_cell_ref(stmt.get(), 1)), std::move(name)});
    }
  }
  // A "*" anywhere in the list selects all properties, whatever else is named beside it.
  const bool every = std::find(spec.properties.begin(), spec.properties.end(), "*") != spec.properties.end();
  std::vector<SourceValue> selected;
  if (every) {
    selected = std::move(by_name);
  } else {
    // Named properties come out in the order the index lists them, not sorted, and those the
    // entity lacks are skipped. Values are copied because a name listed twice is taken twice;
    // stored_vector_from_source refuses such a pair.
    for (const std::string& property : spec.properties) {
      const auto found = std::find_if(by_name.begin(), by_name.end(),
                                      [&](const SourceValue& value) { return value.name == property; });
      if (found != by_name.end()) selected.push_back(*found);
    }
  }
  if (selected.empty()) return std::nullopt;
  return selected;
}

// Lists the ids of every node or edge, in rising order and without regard to an index's labels or
// properties; load_entity_source_values does that filtering for each id. All ids are held in
// memory at once, and the statement is finished when the function returns.
std::vector<std::int64_t> list_entity_ids(sqlite3* db, EntityKind kind) {
  sqlite::StmtHandle stmt = sqlite::prepare(
      db, kind == EntityKind::Node ? "SELECT id FROM node ORDER BY id" : "SELECT id FROM edge ORDER BY id");
  std::vector<std::int64_t> ids;
  while (fulltext::step_row(db, stmt.get())) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  return ids;
}

}  // namespace zarn::backend::vector
