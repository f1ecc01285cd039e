/*
 * Turns structures of the Arrow C data interface into the fields and arrays used here.
 * import_arrow_field reads a schema into a tree of names and types; import_arrow_array then walks
 * a host array alongside such a tree, so the two must agree in shape. Buffers are referenced, not
 * copied: the import takes over the host's release callback, and the nodes share the owner that
 * runs it. Buffer sizes are not known on this path, so the final validation can test pointers,
 * offsets and child lengths but not how long a buffer is.
 */
#include "types/arrow/c_data_import.h"

#include <fmt/format.h>

#include <string_view>

#include "base/engine_error.h"

namespace zarn::types::arrow {
namespace {

// id decides how elements are read and text is what messages show, so the many formats that share
// Other differ by text alone.
struct CFormatName {
  std::string_view format;
  ArrowTypeId id;
  std::string_view text;
};

// These match as whole strings; formats that carry parameters are taken apart in
// c_parameterised_type_text.
constexpr CFormatName kCFormatNames[] = {
    {"n", ArrowTypeId::Null, "Null"},          {"b", ArrowTypeId::Boolean, "Boolean"},
    {"c", ArrowTypeId::Int8, "Int8"},          {"C", ArrowTypeId::UInt8, "UInt8"},
    {"s", ArrowTypeId::Int16, "Int16"},        {"S", ArrowTypeId::UInt16, "UInt16"},
    {"i", ArrowTypeId::Int32, "Int32"},        {"I", ArrowTypeId::UInt32, "UInt32"},
    {"l", ArrowTypeId::Int64, "Int64"},        {"L", ArrowTypeId::UInt64, "UInt64"},
    {"e", ArrowTypeId::Float16, "Float16"},    {"f", ArrowTypeId::Float32, "Float32"},
    {"g", ArrowTypeId::Float64, "Float64"},    {"z", ArrowTypeId::Binary, "Binary"},
    {"Z", ArrowTypeId::LargeBinary, "LargeBinary"}, {"u", ArrowTypeId::Utf8, "Utf8"},
    {"U", ArrowTypeId::LargeUtf8, "LargeUtf8"},     {"+l", ArrowTypeId::List, "List"},
    {"+L", ArrowTypeId::LargeList, "LargeList"},    {"+s", ArrowTypeId::Struct, "Struct"},
    {"+m", ArrowTypeId::Map, "Map"},           {"tdD", ArrowTypeId::Other, "Date32"},
    {"tdm", ArrowTypeId::Other, "Date64"},     {"tts", ArrowTypeId::Other, "Time32(Second)"},
    {"ttm", ArrowTypeId::Other, "Time32(Millisecond)"}, {"ttu", ArrowTypeId::Other, "Time64(Microsecond)"},
    {"ttn", ArrowTypeId::Other, "Time64(Nanosecond)"},  {"tDs", ArrowTypeId::Other, "Duration(Second)"},
    {"tDm", ArrowTypeId::Other, "Duration(Millisecond)"}, {"tDu", ArrowTypeId::Other, "Duration(Microsecond)"},
    {"tDn", ArrowTypeId::Other, "Duration(Nanosecond)"},  {"tiM", ArrowTypeId::Other, "Interval(YearMonth)"},
    {"tiD", ArrowTypeId::Other, "Interval(DayTime)"},     {"tin", ArrowTypeId::Other, "Interval(MonthDayNano)"},
    {"vu", ArrowTypeId::Other, "Utf8View"},    {"vz", ArrowTypeId::Other, "BinaryView"},
    {"+r", ArrowTypeId::Other, "RunEndEncoded"}, {"+vl", ArrowTypeId::Other, "ListView"},
    {"+vL", ArrowTypeId::Other, "LargeListView"},
};

std::string_view c_time_unit(char c) {
  switch (c) {
    case 's': return "Second";
    case 'm': return "Millisecond";
    case 'u': return "Microsecond";
    default: return "Nanosecond";
  }
}

// Formats with parameters: timestamps, decimals, fixed sizes, unions.
std::string c_parameterised_type_text(std::string_view f) {
  // The size test comes first so that f[3] exists. "tsu:UTC" gives Timestamp(Microsecond,
  // Some("UTC")), and "tsn:" with its empty zone gives Timestamp(Nanosecond, None).
  if (f.size() >= 4 && f.substr(0, 2) == "ts" && f[3] == ':') {
    const std::string_view tz = f.substr(4);
    return fmt::format("Timestamp({}, {})", c_time_unit(f[2]), tz.empty() ? "None" : fmt::format("Some(\"{}\")", tz));
  }
  if (f.substr(0, 2) == "d:") {
    const std::string_view params = f.substr(2);
    // A third parameter gives the bit width, and 128 is the default. "d:38,4,256" loses its suffix
    // and becomes Decimal256(38, 4); "d:10,2" and "d:10,2,128" both become Decimal128(10, 2).
    const bool wide = params.size() >= 4 && params.substr(params.size() - 4) == ",256";
    std::string shown(wide ? params.substr(0, params.size() - 4) : params);
    if (!wide && shown.size() >= 4 && shown.substr(shown.size() - 4) == ",128") shown.resize(shown.size() - 4);
    const auto comma = shown.find(',');
    if (comma != std::string::npos) shown.replace(comma, 1, ", ");
    return fmt::format("Decimal{}({})", wide ? 256 : 128, shown);
  }
  if (f.substr(0, 2) == "w:") return fmt::format("FixedSizeBinary({})", f.substr(2));
  if (f.substr(0, 3) == "+w:") return fmt::format("FixedSizeList({})", f.substr(3));
  // The type ids after the prefix are dropped. c_other_has_validity looks for the word Union, so
  // the two have to change together.
  if (f.substr(0, 3) == "+us") return "Union(Sparse)";
  if (f.substr(0, 3) == "+ud") return "Union(Dense)";
  // An unknown format fails while the schema is imported, before any array is touched.
  throw message_error(fmt::format("unsupported Arrow format string: {}", f));
}

ArrowDataType c_format_type(std::string_view f) {
  for (const auto& known : kCFormatNames)
    if (known.format == f) return {known.id, std::string(known.text)};
  return {ArrowTypeId::Other, c_parameterised_type_text(f)};
}

// Builds one node and then its children, with depth stopping runaway nesting. A throw partway
// frees the nodes built so far through their unique_ptrs.
std::unique_ptr<ArrowField> c_schema_field(const ArrowSchema& schema, int depth) {
  if (depth > kMaxArrowNesting) throw message_error(fmt::format("Arrow schema nests deeper than {} levels", kMaxArrowNesting));
  // In the C data interface a null release marks a released structure, whose other pointers must
  // not be followed.
  if (schema.release == nullptr) throw message_error("Arrow schema is released");
  if (schema.format == nullptr) throw message_error("Arrow schema has no format");
  auto field = std::make_unique<ArrowField>();
  field->name = schema.name != nullptr ? schema.name : "";
  field->type = c_format_type(schema.format);
  // The schema's own format is the index type and the dictionary holds the value type: "i" with a
  // dictionary of "u" gives Dictionary(Int32, Utf8). The id becomes Other because reading it as
  // Int32 would hand out indexes in place of values.
  if (schema.dictionary != nullptr) {
    const auto values = c_schema_field(*schema.dictionary, depth + 1);
    field->type = {ArrowTypeId::Other, fmt::format("Dictionary({}, {})", field->type.text, values->type.text)};
    return field;
  }
  if (schema.n_children < 0 || (schema.n_children > 0 && schema.children == nullptr))
    throw message_error("Arrow schema children are missing");
  for (std::int64_t i = 0; i < schema.n_children; ++i) {
    if (schema.children[i] == nullptr) throw message_error("Arrow schema child is null");
    field->children.push_back(c_schema_field(*schema.children[i], depth + 1));
  }
  return field;
}

// How many buffers the C data interface gives an array of the type; none
// for types read only as nulls.
std::optional<std::int64_t> c_buffer_count(ArrowTypeId id) {
  switch (id) {
    case ArrowTypeId::Null: return 0;
    case ArrowTypeId::Struct: return 1;
    case ArrowTypeId::Binary:
    case ArrowTypeId::LargeBinary:
    case ArrowTypeId::Utf8:
    case ArrowTypeId::LargeUtf8: return 3;
    case ArrowTypeId::Other: return std::nullopt;
    // Validity plus one buffer of values, bits or offsets: the numbers, Boolean, lists and maps.
    default: return 2;
  }
}

// The validity bitmap of a type read only as nulls, where the layout has one.
bool c_other_has_validity(const ArrowField& field) {
  // These types share the id Other, so the text has to tell them apart and must stay spelled as
  // the format functions write it. Their first buffer, if present, is not a validity bitmap.
  const std::string_view t = field.type.text;
  return !(t.starts_with("Union") || t == "RunEndEncoded");
}

// Holds the moved structure and releases it when the last node sharing it is gone. A copy of this
// object would release the same memory twice, so it is kept behind a shared_ptr.
struct OwnedCArray {
  ArrowArray raw;
  ~OwnedCArray() {
    if (raw.release != nullptr) raw.release(&raw);
  }
};

// An index past the table gives null, so a type with fewer buffers keeps empty fields: Int32 has
// two, and index 2 yields no bytes buffer.
const std::uint8_t* c_buffer_at(const ArrowArray& a, std::int64_t i) {
  return i < a.n_buffers ? static_cast<const std::uint8_t*>(a.buffers[i]) : nullptr;
}

// Type and name come from the field, counts and pointers from raw. Each node holds owner, so a
// child kept on its own still keeps the whole host array alive.
std::shared_ptr<ArrowArrayData> c_array_data(const ArrowField& field, const ArrowArray& raw,
                                        const std::shared_ptr<const void>& owner, int depth) {
  if (depth > kMaxArrowNesting) throw message_error(fmt::format("Arrow arrays nest deeper than {} levels", kMaxArrowNesting));
  auto data = std::make_shared<ArrowArrayData>();
  data->type = field.type;
  data->name = field.name;
  data->owner = owner;
  // Refused before the casts, which would turn -1 into 2^64 - 1.
  if (raw.length < 0 || raw.offset < 0) throw message_error("Arrow array has a negative length or offset");
  data->length = static_cast<std::uint64_t>(raw.length);
  data->offset = static_cast<std::uint64_t>(raw.offset);
  data->null_count = raw.null_count;
  if (raw.n_buffers < 0 || (raw.n_buffers > 0 && raw.buffers == nullptr))
    throw message_error("Arrow array buffers are missing");
  // The count must match exactly, because the buffers below are picked by position.
  const auto expected = c_buffer_count(field.type.id);
  if (expected && raw.n_buffers != *expected)
    throw message_error(fmt::format("Arrow {} array has {} buffers, expected {}", field.type.text, raw.n_buffers, *expected));
  // Values and children are not imported for these types. Nulls can still be told from the bitmap,
  // and reading any other element ends in the unsupported type error.
  if (field.type.id == ArrowTypeId::Other) {
    if (c_other_has_validity(field)) data->validity.data = c_buffer_at(raw, 0);
    return data;
  }
  data->validity.data = c_buffer_at(raw, 0);
  data->values.data = c_buffer_at(raw, 1);
  data->bytes.data = c_buffer_at(raw, 2);
  if (field.type.id == ArrowTypeId::Null) return data;
  const std::size_t children = field.children.size();
  // Equal counts let the loop index the field's children and the array's with the same i.
  if (raw.n_children != static_cast<std::int64_t>(children) || (children > 0 && raw.children == nullptr))
    throw message_error(fmt::format("Arrow {} array has {} children, its field {}", field.type.text, raw.n_children, children));
  for (std::size_t i = 0; i < children; ++i) {
    if (raw.children[i] == nullptr) throw message_error("Arrow array child is null");
    data->children.push_back(c_array_data(*field.children[i], *raw.children[i], owner, depth + 1));
  }
  return data;
}

}  // namespace

// The schema is only read, and releasing it stays with the caller.
ArrowField import_arrow_field(const ArrowSchema& schema) { return std::move(*c_schema_field(schema, 0)); }

SharedArrowArray import_arrow_array(const ArrowField& field, ArrowArray& array) {
  if (array.release == nullptr) throw message_error("Arrow array is already released");
  // Allocated before the array is taken, so if this throws the host still owns it.
  auto owned = std::make_shared<OwnedCArray>();
  owned->raw = array;
  array.release = nullptr;  // moved: the host's copy is released as far as it is concerned
  const std::shared_ptr<const void> owner = owned;
  // Ownership has moved by now: if this or the validation throws, owned's destructor releases the
  // array, and the host must not.
  std::shared_ptr<ArrowArrayData> data = c_array_data(field, owned->raw, owner, 0);
  // Runs before the array is handed out, since element reads do no checks of their own.
  validate_arrow_array(*data);
  return data;
}

}  // namespace zarn::types::arrow
