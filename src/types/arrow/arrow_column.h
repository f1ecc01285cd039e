#pragma once
// One result column on its way into an Arrow array. Result cells are
// dynamically typed while an Arrow column has one type, so the builder
// decides the type from the values it meets: the first non-null value picks
// Boolean, Int64 (integers and integral floats that fit), Float64 or
// LargeUtf8; a later value that disagrees widens Int64 to Float64 or turns
// the column into text. Each change rewrites the held values once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "types/result_value.h"

namespace zarn::types::arrow {

// The alternative indexes of ArrowColumnBuilder::Values.
enum class ArrowType : std::uint8_t { LargeUtf8 = 0, Boolean = 1, Int64 = 2, Float64 = 3 };

class ArrowColumnBuilder {
 public:
  using Utf8Values = std::vector<std::optional<std::string>>;
  using BoolValues = std::vector<std::optional<bool>>;
  using Int64Values = std::vector<std::optional<std::int64_t>>;
  using Float64Values = std::vector<std::optional<double>>;
  using Values = std::variant<Utf8Values, BoolValues, Int64Values, Float64Values>;

  // Appends one cell, changing the column's type when the cell calls for it.
  void append(const ResultValue& value);

  // The column's type; a column that met only nulls (or nothing) is LargeUtf8.
  ArrowType type() const noexcept { return static_cast<ArrowType>(values_.index()); }
  // False until the first non-null value.
  bool decided() const noexcept { return decided_; }
  const Values& values() const noexcept { return values_; }
  std::size_t size() const noexcept;
  std::size_t null_count() const noexcept { return null_count_; }

 private:
  void push_null();
  // REQUIRES: a Utf8 builder.
  void push_text(std::string text);
  // Starts a typed builder holding one null per row so far, then value.
  template <class T>
  void start_typed(T value);
  void column_to_utf8();
  void widen_int64_to_float64();
  void append_bool(bool b);
  void append_integer(std::int64_t i);
  void append_float(double f);
  // Text and JSON cells: their text, invalid UTF-8 repaired.
  void append_text(std::string_view bytes);

  Values values_ = Utf8Values{};
  bool decided_ = false;
  std::size_t null_count_ = 0;
};

// Appends each cell of a row to its column's builder. Throws EngineError
// (Internal) when the row's width differs from the column count.
void append_row_to_arrow_columns(std::span<ArrowColumnBuilder> columns, std::span<const ResultValue> row);

// A float as a text column shows it: the shortest text reading back the same
// value, positional (2.0 -> 2, 1e21 -> 1 and 21 zeros, -0.0 -> -0), and NaN,
// inf, -inf.
std::string arrow_float_text(double value);

// The bytes with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace zarn::types::arrow
