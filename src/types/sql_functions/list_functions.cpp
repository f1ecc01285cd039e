// size(), list slicing, reverse() and the list predicates all(), any() and
// single(). Lists arrive as JSON-backed values, stored list blobs or JSON
// payloads; each body reads its argument through its JSON text, so every
// form behaves alike.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sql_functions/decoded_lists.h"
#include "types/sql_functions/text_ops.h"
#include "types/sqlite_cell.h"

namespace zarn::types::sql_functions {

namespace {

// SQL truth of a flag argument: numbers when non-zero, text unless exactly
// "0", blobs when non-empty; NULL is false.
bool sql_truthy(sqlite3_value* value) {
  // Any text but the exact "0" counts as true, so "", "00" and "0.0" are all true here. NULL
  // matches none of the tests and falls through to false.
  const StoredCellRef cell = stored_cell_ref(value);
  if (const auto* i = std::get_if<std::int64_t>(&cell)) return *i != 0;
  if (const auto* d = std::get_if<double>(&cell)) return *d != 0.0;
  if (const auto* t = std::get_if<CellTextRef>(&cell)) return t->bytes != "0";
  if (const auto* b = std::get_if<CellBlobRef>(&cell)) return !b->bytes.empty();
  return false;
}

// The caller must already know that the value is one of the three number forms, since std::get
// throws on anything else. An unsigned value reads as the largest int64, which resolve_bound then
// cuts to the list length. A float is truncated toward zero, so 2.9 gives 2 and -1.5 gives -1.
std::int64_t json_number_as_int(const JsonValue& json) {
  if (const auto* i = std::get_if<std::int64_t>(&json.data)) return *i;
  if (std::holds_alternative<std::uint64_t>(json.data)) return std::numeric_limits<std::int64_t>::max();
  return saturating_float_to_int(std::trunc(std::get<double>(json.data)));
}

// A slice bound; nothing when the slice is NULL because of it.
std::optional<std::int64_t> slice_bound(sqlite3_value* value) {
  const StoredCellRef cell = arg_cell(value);
  if (std::holds_alternative<std::monostate>(cell)) return std::nullopt;
  const JsonValue json = cell_json_value(cell);
  if (std::holds_alternative<std::int64_t>(json.data) ||
      std::holds_alternative<std::uint64_t>(json.data) || std::holds_alternative<double>(json.data)) {
    return json_number_as_int(json);
  }
  if (const auto* text = std::get_if<std::string>(&json.data)) {
    // A text bound counts only when, once trimmed, it parses as a 64-bit integer: " 2 " gives 2,
    // while "x" makes the whole slice NULL.
    const auto parsed = parse_i64(trim_white_space(*text));
    if (!parsed) return std::nullopt;
    return *parsed;
  }
  // Booleans, lists and objects are no bounds, so they make the slice NULL instead of failing.
  return std::nullopt;
}

// Turns a bound into an index in 0..n, counting a negative one from the end. With n = 5, -2
// becomes 3, -7 becomes 0 and 9 becomes 5. The sum cannot overflow, because a negative number is
// added to a size that is not negative.
std::size_t resolve_bound(std::int64_t bound, std::size_t n) {
  const auto size = static_cast<std::int64_t>(std::min<std::size_t>(n, std::numeric_limits<std::int64_t>::max()));
  if (bound < 0) bound = bound < -size ? 0 : bound + size;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(bound, 0, size));
}

// Three-valued logic over predicate results that were already computed per element. Whatever
// settles the answer is tested before the unknowns, so an unknown matters only while it could
// still change the outcome.
template <ListPredicate P>
std::optional<bool> list_predicate(const JsonArray& results) {
  std::size_t trues = 0, falses = 0;
  bool unknown = false;
  for (const auto& item : results) {
    if (const auto* b = std::get_if<bool>(&item.data)) {
      ++(*b ? trues : falses);
    } else {
      // A null lands here, and so does any other element that is not a boolean.
      unknown = true;
    }
  }
  if constexpr (P == ListPredicate::All) {
    // [true, false, null] is false, [true, null] is unknown, and an empty list is true.
    if (falses > 0) return false;
    if (unknown) return std::nullopt;
    return true;
  } else if constexpr (P == ListPredicate::Any) {
    if (trues > 0) return true;
    if (unknown) return std::nullopt;
    return false;
  } else {
    // Two trues settle it whatever the unknowns are. With [true, null] the null could be a second
    // true, so the answer stays unknown; an empty list gives false.
    if (trues >= 2) return false;
    if (unknown) return std::nullopt;
    return trues == 1;
  }
}

}  // namespace

// Plain text is counted in code points directly, without a JSON reading. Other values go through
// their decoded JSON, where a list gives its element count, a string its code points, and the rest
// NULL.
StoredCell cypher_size(sqlite3_context* ctx, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  if (const auto* text = std::get_if<CellTextRef>(&cell)) {
    return static_cast<std::int64_t>(code_point_count(text->bytes));
  }
  const std::shared_ptr<const JsonValue> shared = shared_cell_json(ctx, cell);
  const JsonValue& json = *shared;
  if (const auto* array = std::get_if<JsonArray>(&json.data)) {
    return static_cast<std::int64_t>(array->size());
  }
  if (const auto* text = std::get_if<std::string>(&json.data)) {
    return static_cast<std::int64_t>(code_point_count(*text));
  }
  return std::monostate{};
}

// The arguments are list, from, to, has_from and has_to. The flags tell an omitted bound, which
// takes the list's own end, from a bound that is NULL, which makes the result NULL.
StoredCell cypher_list_slice(sqlite3_context* ctx, FunctionArgs args) {
  const bool has_from = sql_truthy(args[3]);
  const bool has_to = sql_truthy(args[4]);
  const StoredCellRef list_cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(list_cell)) return std::monostate{};
  // The decoded list is shared and const, so a copy is taken whose elements can be moved into the
  // slice.
  JsonValue list = *shared_cell_json(ctx, list_cell);
  auto* items = std::get_if<JsonArray>(&list.data);
  if (items == nullptr) return std::monostate{};
  const std::size_t n = items->size();
  std::size_t from = 0, to = n;
  if (has_from) {
    const std::optional<std::int64_t> bound = slice_bound(args[1]);
    if (!bound) return std::monostate{};
    from = resolve_bound(*bound, n);
  }
  if (has_to) {
    const std::optional<std::int64_t> bound = slice_bound(args[2]);
    if (!bound) return std::monostate{};
    to = resolve_bound(*bound, n);
  }
  JsonValue slice{JsonArray{}};
  // Crossed or equal bounds give an empty list, not NULL, and never form a backward range. For
  // five elements, from -3 to -1 resolves to 2 and 4, which keeps the third and fourth.
  if (from < to) {
    auto& out = std::get<JsonArray>(slice.data);
    out.assign(std::make_move_iterator(items->begin() + static_cast<std::ptrdiff_t>(from)),
               std::make_move_iterator(items->begin() + static_cast<std::ptrdiff_t>(to)));
  }
  return json_backed(slice);
}

// Text is reversed by code points, so multi-byte characters stay whole. A list is reversed in a
// copy, because the decoded value is shared with other readers.
StoredCell cypher_reverse(sqlite3_context* ctx, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  if (const auto* text = std::get_if<CellTextRef>(&cell)) return CellText{reverse_code_points(text->bytes)};
  JsonValue json = *shared_cell_json(ctx, cell);
  if (auto* array = std::get_if<JsonArray>(&json.data)) {
    std::reverse(array->begin(), array->end());
    return json_backed(json);
  }
  if (const auto* text = std::get_if<std::string>(&json.data)) return CellText{reverse_code_points(*text)};
  return std::monostate{};
}

template <ListPredicate P>
StoredCell cypher_list_predicate(sqlite3_context* ctx, FunctionArgs args) {
  const StoredCellRef cell = arg_cell(args[0]);
  if (std::holds_alternative<std::monostate>(cell)) return std::monostate{};
  const std::shared_ptr<const JsonValue> json = shared_cell_json(ctx, cell);
  const auto* results = std::get_if<JsonArray>(&json->data);
  if (results == nullptr) return std::monostate{};
  return bool_result(list_predicate<P>(*results));
}

// The template body lives in this file, so other files can link only to the forms instantiated
// here. A further predicate needs its own line, and its own branch in list_predicate, whose last
// branch takes whatever is neither All nor Any.
template StoredCell cypher_list_predicate<ListPredicate::All>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_list_predicate<ListPredicate::Any>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_list_predicate<ListPredicate::Single>(sqlite3_context*, FunctionArgs);

}  // namespace zarn::types::sql_functions
