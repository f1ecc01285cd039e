// Cypher's <, <=, > and >= over the cells generated SQL carries. Temporal
// values order by their instants within their kind, JSON-backed values as
// numbers and lists; NaN is unordered against numbers (false) and
// incomparable with the rest (unknown).
//
// Integers and floats compare exactly, never by rounding the integer to a
// double, so the order agrees with the sort key: 9007199254740993 is greater
// than 9007199254740992.0.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>
#include <vector>

#include "types/list_codec.h"
#include "types/overload.h"
#include "types/property_codec.h"
#include "types/runtime_values.h"
#include "types/sql_functions/arguments.h"
#include "types/sql_functions/bodies.h"
#include "types/sqlite_cell.h"
#include "types/temporal/temporal_instants.h"
#include "types/temporal/temporal_json.h"

namespace zarn::types::sql_functions {

namespace {

// A NULL cell or a JSON null. As a whole operand it makes the result NULL; inside a list it only
// matters if the comparison reaches its position.
struct OrdNull {};
// NaN found in a cell, either as a double or as a blob tagged kNanTag. cypher_ordered settles it
// before order_compare runs.
struct OrdUnordered {};
// A value with no order at all, such as a duration, a map, a path or a blob with an unhandled tag.
// Comparing it with anything but NULL or NaN ends in order_compare's empty result.
struct OrdIncomparable {};
struct OrdString {
  std::string_view bytes;
};
// Temporal values compare only within their kind, field by field.
struct OrdTemporal {
  // Part of the comparison, not just a label: keys of different kinds use different units, so
  // order_compare refuses to compare them.
  ValueKind kind;
  // Most significant part first, unused slots zero, because std::array compares lexicographically.
  // 2024-03-05 becomes {2024, 3, 5, 0} and sorts before {2024, 4, 1, 0} on the second slot.
  std::array<std::int64_t, 4> key{};
};
// Declared ahead because the variant and the list contain each other. This works since std::vector
// accepts an element type that is still incomplete.
struct OrdList;
using OrderOperand = std::variant<OrdNull, bool, std::int64_t, double, OrdUnordered, OrdString,
                                  OrdTemporal, OrdList, OrdIncomparable>;
struct OrdList {
  std::vector<OrderOperand> items;
};

// Needed before json_order_operand, which hands temporal objects found inside JSON to this
// function.
OrderOperand temporal_order_operand(std::string_view blob);

// Strings borrow from json, which must outlive the operand. Temporal values
// inside JSON order as the values.
OrderOperand json_order_operand(const JsonValue& json) {
  return std::visit(
      Overload{
          [](std::monostate) -> OrderOperand { return OrdNull{}; },
          [](bool b) -> OrderOperand { return b; },
          [](std::int64_t i) -> OrderOperand { return i; },
          [](std::uint64_t u) -> OrderOperand { return static_cast<double>(u); },
          [](double d) -> OrderOperand { return d; },
          [](const std::string& s) -> OrderOperand { return OrdString{s}; },
          [&json](const JsonArray& array) -> OrderOperand {
            // A path is also a JSON array but must not order as a list. The size test spares
            // arrays of up to two items the path check.
            if (array.size() > 2 && path_json_length(json)) return OrdIncomparable{};
            OrdList list;
            list.items.reserve(array.size());
            for (const auto& item : array) list.items.push_back(json_order_operand(item));
            return list;
          },
          [&](const JsonObject&) -> OrderOperand {
            // The decoded blob is a temporary, which is fine because the temporal operand copies
            // plain integers out of it and keeps no view.
            if (const auto temporal = temporal_blob_of_json(json)) return temporal_order_operand(*temporal);
            return OrdIncomparable{};
          },
      },
      json.data);
}

OrderOperand temporal_order_operand(std::string_view blob) {
  const PropertyValue value = take(decode_property_blob(blob));
  const ValueKind kind = value.kind();
  return std::visit(
      Overload{
          [&](const DateValue& d) -> OrderOperand {
            return OrdTemporal{kind, {d.year, d.month, d.day, 0}};
          },
          [&](const LocalTimeValue& t) -> OrderOperand {
            return OrdTemporal{kind, {t.hour, t.minute, t.second, t.nanosecond}};
          },
          [&](const ZonedTimeValue& t) -> OrderOperand {
            // Ordering by the UTC position lets times with different offsets compare: 12:00+01:00
            // and 11:00Z get the same key, so <= holds and < does not.
            return OrdTemporal{kind, {zoned_time_utc_nanos(t), 0, 0, 0}};
          },
          [&](const LocalDateTimeValue& dt) -> OrderOperand {
            const EpochParts parts = local_datetime_epoch_parts(dt);
            // The day goes before the nanoseconds, so a later day wins whatever the time of day.
            return OrdTemporal{kind, {parts.epoch_day, parts.nanos_of_day, 0, 0}};
          },
          [&](const ZonedDateTimeValue& z) -> OrderOperand {
            const EpochParts parts = zoned_datetime_instant_parts(z);
            return OrdTemporal{kind, {parts.epoch_day, parts.nanos_of_day, 0, 0}};
          },
          [](const auto&) -> OrderOperand { return OrdIncomparable{}; },  // durations
      },
      value.data);
}

// Tags whose blobs are expanded to JSON before ordering. The typed list tags are included so that
// every list, however stored, is compared by the same element rules.
bool is_ordering_json_tag(std::uint8_t tag) {
  return tag == kJsonValueTag || tag == kGenericListTag || tag == kStringListTag ||
         tag == kBoolListTag || tag == kInt64ListTag || tag == kFloat64ListTag;
}

// The caller supplies json_storage because strings in the returned operand may point into it. Each
// operand needs its own storage: reusing one would leave the first operand's views dangling.
OrderOperand order_operand(sqlite3_value* value, std::optional<JsonValue>& json_storage) {
  const StoredCellRef cell = arg_cell(value);
  return std::visit(
      Overload{
          [](std::monostate) -> OrderOperand { return OrdNull{}; },
          [](std::int64_t i) -> OrderOperand { return i; },
          [](double d) -> OrderOperand {
            if (std::isnan(d)) return OrdUnordered{};
            return d;
          },
          [](CellTextRef t) -> OrderOperand { return OrdString{t.bytes}; },
          [&](CellBlobRef b) -> OrderOperand {
            // Booleans are recognised before the tag byte is looked at, and the empty check must
            // come before b.bytes[0] is read.
            if (const auto flag = stored_bool_of(cell)) return *flag;
            if (b.bytes.empty()) return OrdIncomparable{};
            const auto tag = static_cast<std::uint8_t>(b.bytes[0]);
            if (tag == kNanTag) return OrdUnordered{};
            if (is_temporal_blob(cell)) return temporal_order_operand(b.bytes);
            if (is_ordering_json_tag(tag)) {
              json_storage = runtime_json_of_blob(b.bytes);
              return json_order_operand(*json_storage);
            }
            return OrdIncomparable{};
          },
      },
      cell);
}

// Two NaNs, or a NaN and a number, would come out as 0 here, meaning equal, so callers must filter
// NaN first.
template <class T>
int three_way(const T& x, const T& y) {
  return x < y ? -1 : (x > y ? 1 : 0);
}

// -1, 0, 1, or nothing when the two cannot be ordered.
std::optional<int> order_compare(const OrderOperand& a, const OrderOperand& b) {
  if (const auto* x = std::get_if<std::int64_t>(&a)) {
    if (const auto* y = std::get_if<std::int64_t>(&b)) return three_way(*x, *y);
    if (const auto* y = std::get_if<double>(&b)) return compare_int_float(*x, *y);
    return std::nullopt;
  }
  if (const auto* x = std::get_if<double>(&a)) {
    if (const auto* y = std::get_if<double>(&b)) {
      if (std::isnan(*x) || std::isnan(*y)) return std::nullopt;
      return three_way(*x, *y);
    }
    if (const auto* y = std::get_if<std::int64_t>(&b)) {
      const auto r = compare_int_float(*y, *x);
      if (!r) return std::nullopt;
      // compare_int_float takes the integer first, so the sign is turned round for a float on the
      // left. For 2.5 against 2 it yields -1, and the result is 1.
      return -*r;
    }
    return std::nullopt;
  }
  // Mixed integers and floats were handled above, so from here on differing alternatives mean
  // differing kinds, which have no order.
  if (a.index() != b.index()) return std::nullopt;
  if (const auto* x = std::get_if<bool>(&a)) return three_way(*x, std::get<bool>(b));
  if (const auto* x = std::get_if<OrdString>(&a)) {
    // The bytes compare as unsigned values, so UTF-8 text sorts by code point: "Z" comes before
    // "a", and no locale is involved.
    const std::string_view y = std::get<OrdString>(b).bytes;
    const int c = x->bytes.compare(y);  // byte-wise; a prefix sorts first
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (const auto* x = std::get_if<OrdTemporal>(&a)) {
    const auto& y = std::get<OrdTemporal>(b);
    if (x->kind != y.kind) return std::nullopt;
    return three_way(x->key, y.key);
  }
  if (const auto* x = std::get_if<OrdList>(&a)) {
    const auto& y = std::get<OrdList>(b);
    const std::size_t common = std::min(x->items.size(), y.items.size());
    for (std::size_t i = 0; i < common; ++i) {
      const auto c = order_compare(x->items[i], y.items[i]);
      // The first position that differs or cannot be ordered decides. [1, null] against [2, null]
      // gives -1 at once, while [1, null] against [1, 2] gives nothing.
      if (!c || *c != 0) return c;
    }
    // With all shared positions equal, the shorter list comes first: [1, 2] is less than [1, 2,
    // 0].
    return three_way(x->items.size(), y.items.size());
  }
  return std::nullopt;  // Null, Unordered and Incomparable never order
}

bool is_number(const OrderOperand& v) {
  return std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v);
}

constexpr bool selected(OrderOp op, int c) {
  switch (op) {
    case OrderOp::Lt: return c < 0;
    case OrderOp::Lte: return c <= 0;
    case OrderOp::Gt: return c > 0;
    case OrderOp::Gte: return c >= 0;
  }
  return false;
}

}  // namespace

template <OrderOp Op>
StoredCell cypher_ordered(sqlite3_context*, FunctionArgs args) {
  // Two integer cells skip the building of operands; the result is the same as on the general
  // path.
  if (both_integers(args)) {
    const std::int64_t x = sqlite3_value_int64(args[0]), y = sqlite3_value_int64(args[1]);
    return std::int64_t{selected(Op, three_way(x, y)) ? 1 : 0};
  }
  // Declared before the operands that may borrow from them, so they are also destroyed after them.
  std::optional<JsonValue> json_a, json_b;
  const OrderOperand a = order_operand(args[0], json_a);
  const OrderOperand b = order_operand(args[1], json_b);
  // Checked ahead of NaN, so NULL < NaN is NULL rather than false.
  if (std::holds_alternative<OrdNull>(a) || std::holds_alternative<OrdNull>(b)) return std::monostate{};
  // NaN is not less, equal or greater than any number: false, not unknown.
  const bool a_nan = std::holds_alternative<OrdUnordered>(a);
  const bool b_nan = std::holds_alternative<OrdUnordered>(b);
  if (a_nan || b_nan) {
    const OrderOperand& other = a_nan ? b : a;
    // 1 < NaN and NaN <= NaN both return 0, whereas 'a' < NaN falls through to NULL.
    if (is_number(other) || std::holds_alternative<OrdUnordered>(other)) return std::int64_t{0};
    return std::monostate{};
  }
  const std::optional<int> c = order_compare(a, b);
  if (!c) return std::monostate{};
  return std::int64_t{selected(Op, *c) ? 1 : 0};
}

// The template body is defined only in this file, so each operator that registration.cpp names has
// to be instantiated here.
template StoredCell cypher_ordered<OrderOp::Lt>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_ordered<OrderOp::Lte>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_ordered<OrderOp::Gt>(sqlite3_context*, FunctionArgs);
template StoredCell cypher_ordered<OrderOp::Gte>(sqlite3_context*, FunctionArgs);

}  // namespace zarn::types::sql_functions
