// vector.similarity.cosine(a, b): a is the per-row vector, b the query
// vector. b is read and its norm computed once per statement (SQLite keeps it
// as auxiliary data on the argument while it stays constant); a is read in
// place when it is JSON array text or a typed number list, without building
// a vector.

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "types/byte_io.h"
#include "types/list_codec.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/json_scanner.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// The readers below serve both arguments, so the text to fail with is handed to them as the
// invalid parameter.
constexpr const char* kInvalidA =
    "Invalid input for 'vector.similarity.cosine()': Argument a is not a valid vector for this "
    "similarity function.";
constexpr const char* kInvalidB =
    "Invalid input for 'vector.similarity.cosine()': Argument b is not a valid vector for this "
    "similarity function.";
constexpr const char* kDimensions =
    "Invalid input for 'vector.similarity.cosine()': The supplied vectors do not have the same "
    "number of dimensions.";
constexpr const char* kNotFinite =
    "Invalid input for 'vector.similarity.cosine()': cosine score is not finite.";

using Coordinates = std::vector<double>;

// The query vector in the form kept between rows. While absent is true the score is NULL and the
// other fields hold nothing usable; otherwise the coordinates are non-empty and finite, and the
// norm is finite and above zero.
struct CosineQuery {
  bool absent = true;
  Coordinates coordinates;
  double norm = 0;
};

// One coordinate: a number of a vector, a typed list, a JSON array (whose
// integers may be unsigned past int64) or a generic list; nothing for a null
// or any other value.
template <class Number>
  requires std::is_arithmetic_v<Number>
std::optional<double> coordinate(Number n) {
  return static_cast<double>(n);
}
// A null element yields nothing, which coordinates_of turns into a failure: a null is never
// skipped, since that would shift the later coordinates.
template <class Number>
std::optional<double> coordinate(const std::optional<Number>& item) {
  if (!item) return std::nullopt;
  return static_cast<double>(*item);
}
std::optional<double> coordinate(const JsonValue& item) {
  if (const auto* i = std::get_if<std::int64_t>(&item.data)) return static_cast<double>(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&item.data)) return static_cast<double>(*u);
  if (const auto* d = std::get_if<double>(&item.data)) return *d;
  return std::nullopt;
}
std::optional<double> coordinate(const PropertyValue& item) {
  if (const auto* i = std::get_if<std::int64_t>(&item.data)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&item.data)) return *d;
  return std::nullopt;
}

// Fails on the first item that has no numeric coordinate, so the result has exactly as many
// entries as the input and keeps its order.
template <class Items>
Coordinates coordinates_of(const Items& items, const char* invalid) {
  Coordinates out;
  out.reserve(items.size());
  for (const auto& item : items) {
    const std::optional<double> c = coordinate(item);
    if (!c) fail_argument(invalid);
    out.push_back(*c);
  }
  return out;
}

Coordinates vector_from_json_array(const JsonValue& json, const char* invalid) {
  const auto* array = std::get_if<JsonArray>(&json.data);
  if (array == nullptr) fail_argument(invalid);
  return coordinates_of(*array, invalid);
}

// Takes a vector of whatever element type it holds, or a list whose items are stored as ints,
// floats or generic values. Another value, or a list stored in another form, fails; a generic list
// passes only if each item is a number.
Coordinates decoded_coordinates(const PropertyValue& value, const char* invalid) {
  if (const auto* vector = std::get_if<VectorValue>(&value.data)) {
    return std::visit([&](const auto& values) { return coordinates_of(values, invalid); }, vector->values);
  }
  const auto* list = std::get_if<Box<ListValue>>(&value.data);
  if (list == nullptr) fail_argument(invalid);
  const ListValue& l = **list;
  if (const auto* ints = std::get_if<ListValue::Ints>(&l.items)) return coordinates_of(*ints, invalid);
  if (const auto* floats = std::get_if<ListValue::Floats>(&l.items)) return coordinates_of(*floats, invalid);
  if (const auto* generic = std::get_if<ListValue::Generic>(&l.items)) return coordinates_of(*generic, invalid);
  fail_argument(invalid);
}

// A vector argument; nothing when it is absent (NULL or a JSON null).
std::optional<Coordinates> vector_arg(const StoredCellRef& cell, const char* invalid) {
  std::optional<Coordinates> coordinates = std::visit(
      Overload{
          [](std::monostate) -> std::optional<Coordinates> { return std::nullopt; },
          [&](std::int64_t) -> std::optional<Coordinates> { fail_argument(invalid); },
          [&](double) -> std::optional<Coordinates> { fail_argument(invalid); },
          [&](CellTextRef t) -> std::optional<Coordinates> {
            if (const auto error = check_utf8(t.bytes)) fail_argument(error->message());
            const auto json = parse_json(t.bytes);
            if (!json) fail_argument(invalid);
            if (std::holds_alternative<std::monostate>(json->data)) return std::nullopt;
            return vector_from_json_array(*json, invalid);
          },
          [&](CellBlobRef b) -> std::optional<Coordinates> {
            // The stored-property decoding goes first; only a blob it cannot decode is tried as
            // runtime JSON, which then has to be an array.
            if (auto value = decode_property_blob(b.bytes)) {
              if (value->kind() == ValueKind::Null) return std::nullopt;
              return decoded_coordinates(*value, invalid);
            }
            const std::optional<JsonValue> json = runtime_json_of_blob(b.bytes);
            if (!json) fail_argument(invalid);
            return vector_from_json_array(*json, invalid);
          },
      },
      cell);
  // These checks cover the text and the blob arms alike: a vector that is present has at least one
  // coordinate, and none is infinite or NaN.
  if (coordinates) {
    if (coordinates->empty()) fail_argument(invalid);
    for (const double c : *coordinates) {
      if (!std::isfinite(c)) fail_argument(invalid);
    }
  }
  return coordinates;
}

// For a NULL b this returns the default query with absent still true, not a null pointer, so that
// outcome can be cached like a real vector.
std::unique_ptr<CosineQuery> read_query(sqlite3_value* b) {
  auto query = std::make_unique<CosineQuery>();
  std::optional<Coordinates> coordinates = vector_arg(stored_cell_ref(b), kInvalidB);
  if (!coordinates) return query;
  double sum = 0;
  for (const double c : *coordinates) sum += c * c;
  // A zero sum would make the cosine divide by zero. The test is on the squares, so coordinates
  // that are finite themselves can still fail: 1e200 squares to infinity, and a lone 1e-200
  // squares to 0.
  if (sum == 0 || !std::isfinite(sum)) fail_argument(kInvalidB);
  query->absent = false;
  query->coordinates = std::move(*coordinates);
  query->norm = std::sqrt(sum);
  return query;
}

// Dot product with the query and sum of squares of a, accumulated element
// by element.
struct Accumulator {
  // Held by reference, so the query must outlive the accumulator. It must not be an absent one,
  // whose norm is 0.
  const CosineQuery& query;
  std::size_t count = 0;
  double dot = 0;
  double sum_squares = 0;

  void add(double x) {
    // Checked before indexing, so a vector longer than the query fails at its first surplus
    // element instead of reading past the coordinates. One that is too short shows only in
    // score().
    if (count >= query.coordinates.size()) fail_argument(kDimensions);
    dot += x * query.coordinates[count];
    sum_squares += x * x;
    ++count;
  }
  double score() const {
    if (count != query.coordinates.size()) fail_argument(kDimensions);
    if (sum_squares == 0 || !std::isfinite(sum_squares)) fail_argument(kInvalidA);
    const double cosine = dot / (std::sqrt(sum_squares) * query.norm);
    if (!std::isfinite(cosine)) fail_argument(kNotFinite);
    // Maps the cosine from -1..1 to 0..1; the clamp removes rounding overshoot. For a = (3, 4) and
    // b = (4, 3) the dot product is 24 and both norms are 5, so the cosine 0.96 scores 0.98.
    // Perpendicular vectors score 0.5, opposite ones 0.
    return std::clamp((cosine + 1) / 2, 0.0, 1.0);
  }
};

// Scores while scanning, so no coordinate list is built for a. An empty array, a null or nested
// element, a trailing comma and text after the closing bracket all fail as an invalid a.
double cosine_of_json_text(std::string_view text, const CosineQuery& query) {
  JsonScanner in(text);
  in.skip_space();
  if (!in.eat('[')) fail_argument(kInvalidA);
  in.skip_space();
  if (in.eat(']')) fail_argument(kInvalidA);
  Accumulator acc{query};
  while (true) {
    in.skip_space();
    bool is_float = false;
    const std::optional<std::string_view> token = in.number_token(is_float);
    if (!token) fail_argument(kInvalidA);
    const std::optional<double> x = parse_f64(*token);
    if (!x || !std::isfinite(*x)) fail_argument(kInvalidA);
    acc.add(*x);
    in.skip_space();
    if (in.eat(',')) continue;
    if (!in.eat(']')) fail_argument(kInvalidA);
    in.skip_space();
    if (!in.at_end()) fail_argument(kInvalidA);
    break;
  }
  return acc.score();
}

// The typed-list layout: tag, element count, null count (u32 each), a
// validity bitmap when any element is absent, then 8 bytes per element.
double cosine_of_typed_list(std::string_view blob, const CosineQuery& query) {
  // The header takes 9 bytes (1 + 4 + 4), so this guards the two loads below.
  if (blob.size() <= 8) fail_argument(kInvalidA);
  const auto count = load_le<std::uint32_t>(blob.data() + 1);
  if (count != query.coordinates.size()) fail_argument(kDimensions);
  const auto null_count = load_le<std::uint32_t>(blob.data() + 5);
  if (null_count > count) fail_argument(kInvalidA);
  const std::size_t bitmap_bytes = null_count == 0 ? 0 : (std::size_t{count} + 7) / 8;
  // The size must match exactly, which keeps the reads below inside the blob. Three elements
  // without nulls need 9 + 0 + 24 = 33 bytes; with a null among them, one bitmap byte makes it 34.
  // The count is widened first so that the product is not computed in 32 bits.
  if (blob.size() != 9 + bitmap_bytes + 8 * std::size_t{count}) fail_argument(kInvalidA);
  const char* bitmap = blob.data() + 9;
  const char* values = bitmap + bitmap_bytes;
  const bool is_int = static_cast<std::uint8_t>(blob[0]) == kInt64ListTag;
  Accumulator acc{query};
  for (std::size_t i = 0; i < count; ++i) {
    // One bit per element, lowest bit first: element 10 is bit 2 of byte 1. A clear bit marks an
    // absent element, which a vector may not have.
    if (bitmap_bytes != 0 && ((static_cast<std::uint8_t>(bitmap[i / 8]) >> (i % 8)) & 1) == 0) {
      fail_argument(kInvalidA);
    }
    const char* p = values + 8 * i;
    const double x = is_int ? static_cast<double>(load_le<std::int64_t>(p)) : load_le<double>(p);
    if (!std::isfinite(x)) fail_argument(kInvalidA);
    acc.add(x);
  }
  return acc.score();
}

std::string_view after_json_space(std::string_view text) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r' ||
                           text[0] == '\f')) {
    text.remove_prefix(1);
  }
  return text;
}

// A cheap look at the first significant character, to choose the in-place scanner; whether the
// array is well formed is left to that scanner.
bool starts_array(std::string_view text) {
  const std::string_view rest = after_json_space(text);
  return !rest.empty() && rest[0] == '[';
}

// NULL when a is absent; the score otherwise.
StoredCell cosine(const StoredCellRef& a, const CosineQuery& query) {
  // Decided before a is looked at, so with a NULL b even an invalid a gives NULL.
  if (query.absent) return std::monostate{};
  if (const auto* t = std::get_if<CellTextRef>(&a)) {
    if (const auto error = check_utf8(t->bytes)) fail_argument(error->message());
    if (starts_array(t->bytes)) return cosine_of_json_text(t->bytes, query);
  } else if (const auto* b = std::get_if<CellBlobRef>(&a); b != nullptr && !b->bytes.empty()) {
    const auto tag = static_cast<std::uint8_t>(b->bytes[0]);
    // The JSON text of these two tags starts right after the tag byte, hence the substr(1). A blob
    // that itself begins with a bracket has no tag and is scanned whole.
    if ((tag == kJsonValueTag || tag == kGenericListTag) && starts_array(b->bytes.substr(1))) {
      return cosine_of_json_text(b->bytes.substr(1), query);
    }
    if (tag == '[') return cosine_of_json_text(b->bytes, query);
    if (tag == kInt64ListTag || tag == kFloat64ListTag) return cosine_of_typed_list(b->bytes, query);
  } else if (std::holds_alternative<std::int64_t>(a) || std::holds_alternative<double>(a)) {
    fail_argument(kInvalidA);
  }
  // Whatever has no in-place reader is decoded into a coordinate list here. That includes text not
  // starting with a bracket, where a JSON null gives NULL and anything else fails.
  const std::optional<Coordinates> coordinates = vector_arg(a, kInvalidA);
  if (!coordinates) return std::monostate{};
  Accumulator acc{query};
  for (const double x : *coordinates) acc.add(x);
  return acc.score();
}

// SQLite hands back an untyped pointer, so the cast restores the type that read_query allocated.
void delete_query(void* query) { delete static_cast<CosineQuery*>(query); }

}  // namespace

// A NULL a returns before b is read, so such a row neither reports an invalid b nor fills the
// cache.
StoredCell cypher_vector_similarity_cosine(sqlite3_context* ctx, FunctionArgs args) {
  if (sqlite3_value_type(args[0]) == SQLITE_NULL) return std::monostate{};
  // The 1 is the argument index of b, and must be the same in the set call below. SQLite returns
  // null here on the first use and whenever it has dropped the data, so b is then simply read
  // again.
  if (const auto* cached = static_cast<const CosineQuery*>(sqlite3_get_auxdata(ctx, 1))) {
    return cosine(stored_cell_ref(args[0]), *cached);
  }
  std::unique_ptr<CosineQuery> query = read_query(args[1]);
  StoredCell result = cosine(stored_cell_ref(args[0]), *query);
  // SQLite may free the query inside this call, so it is handed over last.
  sqlite3_set_auxdata(ctx, 1, query.release(), &delete_query);
  return result;
}

}  // namespace zarn::types::sql_functions
