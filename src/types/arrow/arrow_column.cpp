/*
 * Builds Arrow columns whose type follows the cells they receive. append sends a cell to the
 * method for its kind, which adds it to the held vector, starts a typed vector while the column is
 * undecided, or converts the held values first. Conversions lead from Int64 to Float64 or from a
 * typed column to text, and text stays text. Each appended cell adds one entry, null or not, so
 * columns fed by append_row_to_arrow_columns grow in step.
 */
#include "types/arrow/arrow_column.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "types/float_text.h"
#include "types/overload.h"

namespace zarn::types::arrow {

namespace {

// Integral floats in [-2^63, 2^63) convert exactly to a signed 64-bit
// integer; any other float keeps its value only as a float.
bool float_fits_int64(double f) {
  // The upper bound is exclusive because 2^63 is a double but lies one above the largest int64_t,
  // while -2^63 is itself an int64_t.
  return std::isfinite(f) && f == std::trunc(f) && f >= -0x1p63 && f < 0x1p63;
}

// Serves held booleans and new ones, so a column turned into text spells both alike.
std::string arrow_bool_text(bool b) { return b ? "true" : "false"; }

// The text form of a held value, for column_to_utf8.
std::string arrow_held_value_text(bool b) { return arrow_bool_text(b); }
std::string arrow_held_value_text(std::int64_t i) { return std::to_string(i); }
std::string arrow_held_value_text(double f) { return arrow_float_text(f); }
std::string arrow_held_value_text(const std::string& s) { return s; }

}  // namespace

std::string arrow_float_text(double value) { return numeric_literal_text(value); }

std::string utf8_with_replacements(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each round copies the well-formed prefix, adds one replacement and checks the remainder
  // afresh. For "a\xFFb" with one bad byte reported at 1, the first round writes "a" and U+FFFD,
  // the second "b".
  while (true) {
    const auto error = check_utf8(bytes);
    if (!error) {
      out.append(bytes);
      return out;
    }
    out.append(bytes.substr(0, error->valid_up_to));
    out.append("\xEF\xBF\xBD");
    // An input ending mid-sequence has no error length: the rest is one bad
    // sequence. Every round consumes at least one byte.
    const std::size_t bad = error->error_len.value_or(bytes.size() - error->valid_up_to);
    bytes.remove_prefix(error->valid_up_to + std::max<std::size_t>(bad, 1));
  }
}

std::size_t ArrowColumnBuilder::size() const noexcept {
  return std::visit([](const auto& held) { return held.size(); }, values_);
}

// Leaves decided_ alone, so leading nulls do not fix the type.
void ArrowColumnBuilder::push_null() {
  std::visit([](auto& held) { held.emplace_back(std::nullopt); }, values_);
  ++null_count_;
}

void ArrowColumnBuilder::push_text(std::string text) {
  auto* held = std::get_if<Utf8Values>(&values_);
  if (held == nullptr) throw internal_error("Arrow export: text appended to a column that is not text");
  held->emplace_back(std::move(text));
  // An undecided column already holds the text vector, so this flag is what tells a real text
  // column from one that has met only nulls.
  decided_ = true;
}

template <class T>
void ArrowColumnBuilder::start_typed(T value) {
  // Callers test decided_ first, so the entries so far are all nulls and empty optionals can
  // replace them: two nulls and then 7 give {null, null, 7}. null_count_ stays correct.
  std::vector<std::optional<T>> held(size());
  held.emplace_back(value);
  values_ = std::move(held);
  decided_ = true;
}

void ArrowColumnBuilder::column_to_utf8() {
  Utf8Values texts;
  // One extra slot for the cell that forced the change, which the caller pushes next.
  texts.reserve(size() + 1);
  std::visit(
      [&](const auto& held) {
        for (const auto& value : held) {
          if (value) {
            texts.emplace_back(arrow_held_value_text(*value));
          } else {
            texts.emplace_back(std::nullopt);
          }
        }
      },
      values_);
  values_ = std::move(texts);
  decided_ = true;
}

void ArrowColumnBuilder::widen_int64_to_float64() {
  // ints refers into values_ and dangles once floats is moved in, so the copy has to be complete
  // before that assignment.
  const auto& ints = std::get<Int64Values>(values_);
  Float64Values floats;
  floats.reserve(ints.size() + 1);
  for (const auto& value : ints) {
    floats.emplace_back(value ? std::optional<double>(static_cast<double>(*value)) : std::nullopt);
  }
  values_ = std::move(floats);
}

void ArrowColumnBuilder::append_bool(bool b) {
  switch (type()) {
    case ArrowType::Boolean:
      std::get<BoolValues>(values_).emplace_back(b);
      return;
    // LargeUtf8 covers two states: undecided, where this value picks the type, and real text,
    // where it falls through to push_text.
    case ArrowType::LargeUtf8:
      if (!decided_) return start_typed(b);
      break;
    case ArrowType::Int64:
    case ArrowType::Float64:
      column_to_utf8();
      break;
  }
  push_text(arrow_bool_text(b));
}

void ArrowColumnBuilder::append_integer(std::int64_t i) {
  switch (type()) {
    case ArrowType::Int64:
      std::get<Int64Values>(values_).emplace_back(i);
      return;
    case ArrowType::Float64:
      // Integers beyond 2^53 in magnitude may round here, as they may when a column is widened.
      std::get<Float64Values>(values_).emplace_back(static_cast<double>(i));
      return;
    case ArrowType::LargeUtf8:
      if (!decided_) return start_typed(i);
      break;
    case ArrowType::Boolean:
      column_to_utf8();
      break;
  }
  push_text(std::to_string(i));
}

void ArrowColumnBuilder::append_float(double f) {
  switch (type()) {
    case ArrowType::Float64:
      std::get<Float64Values>(values_).emplace_back(f);
      return;
    case ArrowType::Int64:
      // An Int64 column takes 3.0 as 3, but 2.5 widens it first, so {1, 2.5} ends as two doubles.
      if (float_fits_int64(f)) {
        std::get<Int64Values>(values_).emplace_back(static_cast<std::int64_t>(f));
      } else {
        widen_int64_to_float64();
        std::get<Float64Values>(values_).emplace_back(f);
      }
      return;
    case ArrowType::LargeUtf8:
      if (decided_) break;
      // A float can open an integer column: 2.0 starts Int64, while 0.5, 1e300 or NaN starts
      // Float64.
      if (float_fits_int64(f)) return start_typed(static_cast<std::int64_t>(f));
      return start_typed(f);
    case ArrowType::Boolean:
      column_to_utf8();
      break;
  }
  push_text(arrow_float_text(f));
}

void ArrowColumnBuilder::append_text(std::string_view bytes) {
  // An undecided column is LargeUtf8 already and skips the conversion.
  if (type() != ArrowType::LargeUtf8) column_to_utf8();
  push_text(utf8_with_replacements(bytes));
}

void ArrowColumnBuilder::append(const ResultValue& value) {
  std::visit(Overload{
                 [&](std::monostate) { push_null(); },
                 [&](bool b) { append_bool(b); },
                 [&](std::int64_t i) { append_integer(i); },
                 [&](double f) { append_float(f); },
                 [&](const BorrowedText& t) { append_text(t.bytes); },
                 [&](const BorrowedJson& j) { append_text(j.bytes); },
                 [&](const OwnedText& t) { append_text(t.bytes); },
                 [&](const OwnedJson& j) { append_text(j.bytes); },
             },
             value.data);
}

void append_row_to_arrow_columns(std::span<ArrowColumnBuilder> columns, std::span<const ResultValue> row) {
  // Tested before the first append, so a row of the wrong width leaves the columns untouched and
  // equally long.
  if (row.size() != columns.size()) throw internal_error("Arrow export: a row's width differs from the column count");
  for (std::size_t i = 0; i < row.size(); ++i) columns[i].append(row[i]);
}

}  // namespace zarn::types::arrow
