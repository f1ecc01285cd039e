#pragma once
// The property value model: every value a node or relationship property can
// hold and every value the SQL functions exchange with SQLite. Maps are not
// part of it; they exist only as runtime JSON while a query runs.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "types/box.h"
#include "types/spatial_values.h"
#include "types/temporal/temporal_values.h"
#include "types/vector_value.h"

namespace zarn::types {

// An owned byte string (kept apart from text, which must be UTF-8).
struct BytesValue {
  std::string bytes;
  friend bool operator==(const BytesValue&, const BytesValue&) = default;
};

struct ListValue;

// Kind numbers 0..16; they are the alternative indexes of PropertyValue::Data.
enum class ValueKind : std::uint8_t {
  Null, Bool, Integer, Float, String, Date, LocalTime, ZonedTime, LocalDateTime, ZonedDateTime,
  Duration, Point, Geometry, Geography, List, Vector, Bytes,
};

// A Float may hold any double in memory; only finite ones can be stored. A
// String is valid UTF-8. Copying deep-copies every payload.
struct PropertyValue {
  using Data = std::variant<std::monostate, bool, std::int64_t, double, std::string, DateValue,
                            LocalTimeValue, ZonedTimeValue, LocalDateTimeValue, ZonedDateTimeValue,
                            DurationValue, PointValue, GeometryValue, GeographyValue,
                            Box<ListValue>, VectorValue, BytesValue>;
  Data data;

  PropertyValue() = default;
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, PropertyValue> &&
             std::constructible_from<Data, T>)
  PropertyValue(T&& value) : data(std::forward<T>(value)) {}

  ValueKind kind() const noexcept { return static_cast<ValueKind>(data.index()); }
  friend bool operator==(const PropertyValue&, const PropertyValue&) = default;
};

// A list in one of five forms. The typed forms allow absent elements (list
// nulls); the generic form holds any JSON-compatible values, nested lists
// included.
struct ListValue {
  using Generic = std::vector<PropertyValue>;
  using Strings = std::vector<std::optional<std::string>>;
  using Bools = std::vector<std::optional<bool>>;
  using Ints = std::vector<std::optional<std::int64_t>>;
  using Floats = std::vector<std::optional<double>>;

  std::variant<Generic, Strings, Bools, Ints, Floats> items;

  std::size_t size() const {
    return std::visit([](const auto& v) { return v.size(); }, items);
  }
  friend bool operator==(const ListValue&, const ListValue&) = default;
};

// Temporal members of the model, for overload sets that treat them alike.
template <class T>
concept TemporalValueType =
    std::same_as<T, DateValue> || std::same_as<T, LocalTimeValue> ||
    std::same_as<T, ZonedTimeValue> || std::same_as<T, LocalDateTimeValue> ||
    std::same_as<T, ZonedDateTimeValue> || std::same_as<T, DurationValue>;

inline PropertyValue make_list(ListValue list) { return PropertyValue(Box<ListValue>(std::move(list))); }

}  // namespace zarn::types
