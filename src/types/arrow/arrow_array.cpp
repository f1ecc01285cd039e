/*
 * Checks an Arrow array tree against the buffer layout of its types, and decodes offsets for the
 * element accessors. validate_arrow_array goes from parent to children, taking fixed widths from a
 * table and scanning the offsets of strings, binaries and lists. Both offset widths pass through
 * arrow_offset_at, which range and byte_view use as well. The accessors test nothing themselves,
 * so validation has to run before them.
 */
#include "types/arrow/arrow_array.h"

#include <fmt/format.h>

#include "base/engine_error.h"

namespace zarn::types::arrow {
namespace {

// Length and offset may each reach 2^62, so their sum is at most 2^63 and cannot wrap in 64 bits.
constexpr std::uint64_t kMaxArrowSliceIndex = std::uint64_t{1} << 62;

// Zero means no fixed byte width and sends the validator on to its switch. Boolean gets zero too,
// because its values are bits.
std::size_t arrow_fixed_width(ArrowTypeId id) noexcept {
  switch (id) {
    case ArrowTypeId::Int8:
    case ArrowTypeId::UInt8:
      return 1;
    case ArrowTypeId::Int16:
    case ArrowTypeId::UInt16:
    case ArrowTypeId::Float16:
      return 2;
    case ArrowTypeId::Int32:
    case ArrowTypeId::UInt32:
    case ArrowTypeId::Float32:
      return 4;
    case ArrowTypeId::Int64:
    case ArrowTypeId::UInt64:
    case ArrowTypeId::Float64:
      return 8;
    default:
      return 0;
  }
}

[[noreturn]] void invalid_arrow_array(const ArrowArrayData& a, std::string_view what) {
  throw message_error(fmt::format("invalid Arrow {} array: {}", a.type.text, what));
}

void require_arrow_bytes(const ArrowArrayData& a, const ArrowBuffer& buffer, std::uint64_t needed, std::string_view name) {
  // Nothing needed means a null pointer is fine, as for a string array whose last offset is 0.
  if (needed == 0) return;
  if (buffer.data == nullptr) invalid_arrow_array(a, fmt::format("{} buffer is missing", name));
  if (buffer.size && *buffer.size < needed) invalid_arrow_array(a, fmt::format("{} buffer is too short", name));
}

// k counts from the start of the buffer, so callers add the slice offset. A negative offset
// becomes UINT64_MAX, which no non-negative signed offset can equal, so one test serves both
// widths.
std::uint64_t arrow_offset_at(const ArrowArrayData& a, std::uint64_t k) noexcept {
  if (has_large_offsets(a.type.id)) {
    std::int64_t v;
    std::memcpy(&v, a.values.data + k * 8, 8);
    return v < 0 ? UINT64_MAX : static_cast<std::uint64_t>(v);
  }
  std::int32_t v;
  std::memcpy(&v, a.values.data + k * 4, 4);
  return v < 0 ? UINT64_MAX : static_cast<std::uint64_t>(v);
}

// Offsets of the slice: non-negative, never decreasing, the last within limit
// (unknown limit: unchecked). Returns the last offset.
std::uint64_t validate_arrow_offsets(const ArrowArrayData& a, std::optional<std::uint64_t> limit) {
  const std::uint64_t end = a.offset + a.length;
  // n elements need n + 1 offsets: offset 2 and length 3 read entries 2 to 5, so the buffer must
  // hold 6 entries, 24 bytes at 32 bits.
  require_arrow_bytes(a, a.values, (end + 1) * (has_large_offsets(a.type.id) ? 8 : 4), "offsets");
  std::uint64_t previous = arrow_offset_at(a, a.offset);
  if (previous == UINT64_MAX) invalid_arrow_array(a, "negative offset");
  // Equal neighbours are an empty element; a decrease would make end - begin wrap in byte_view.
  for (std::uint64_t k = a.offset + 1; k <= end; ++k) {
    const std::uint64_t next = arrow_offset_at(a, k);
    if (next == UINT64_MAX || next < previous) invalid_arrow_array(a, "offsets decrease or are negative");
    previous = next;
  }
  if (limit && previous > *limit) invalid_arrow_array(a, "offsets point past the end of the data");
  return previous;
}

}  // namespace

bool has_large_offsets(ArrowTypeId id) noexcept {
  return id == ArrowTypeId::LargeBinary || id == ArrowTypeId::LargeUtf8 || id == ArrowTypeId::LargeList;
}

std::pair<std::uint64_t, std::uint64_t> ArrowArrayData::range(std::uint64_t i) const noexcept {
  return {arrow_offset_at(*this, offset + i), arrow_offset_at(*this, offset + i + 1)};
}

std::string_view ArrowArrayData::byte_view(std::uint64_t i) const noexcept {
  const auto [begin, end] = range(i);
  // Leaves early because bytes.data may be null when the elements are empty.
  if (end == begin) return {};
  return {reinterpret_cast<const char*>(bytes.data) + begin, static_cast<std::size_t>(end - begin)};
}

void validate_arrow_array(const ArrowArrayData& a, int depth) {
  if (depth > kMaxArrowNesting) throw message_error(fmt::format("Arrow arrays nest deeper than {} levels", kMaxArrowNesting));
  if (a.length > kMaxArrowSliceIndex || a.offset > kMaxArrowSliceIndex) invalid_arrow_array(a, "length or offset out of range");
  const std::uint64_t end = a.offset + a.length;
  const ArrowTypeId id = a.type.id;
  if (id == ArrowTypeId::Null) return;
  // The bitmap also covers the skipped prefix: offset 3 and length 6 need (9 + 7) / 8 = 2 bytes.
  if (a.validity.data != nullptr) require_arrow_bytes(a, a.validity, (end + 7) / 8, "validity");
  else if (a.null_count > 0 && id != ArrowTypeId::Other) invalid_arrow_array(a, "nulls without a validity bitmap");
  if (id == ArrowTypeId::Other) return;  // read no further than is_null
  if (a.length == 0) return;
  if (const std::size_t width = arrow_fixed_width(id)) return require_arrow_bytes(a, a.values, end * width, "values");
  switch (id) {
    case ArrowTypeId::Boolean:
      return require_arrow_bytes(a, a.values, (end + 7) / 8, "values");
    case ArrowTypeId::Binary:
    case ArrowTypeId::LargeBinary:
    case ArrowTypeId::Utf8:
    case ArrowTypeId::LargeUtf8: {
      const std::uint64_t last = validate_arrow_offsets(a, a.bytes.size);
      return require_arrow_bytes(a, a.bytes, last, "data");
    }
    case ArrowTypeId::List:
    case ArrowTypeId::LargeList:
    case ArrowTypeId::Map:
      if (a.children.size() != 1 || !a.children[0]) invalid_arrow_array(a, "expected one child array");
      // List offsets count child elements, so the limit is the child's length and not a byte size.
      validate_arrow_offsets(a, a.children[0]->length);
      return validate_arrow_array(*a.children[0], depth + 1);
    case ArrowTypeId::Struct:
      for (const auto& child : a.children) {
        // Members are read at the parent's offset plus the row, so they must reach end: offset 2
        // and length 3 need 5 elements.
        if (!child || child->length < end) invalid_arrow_array(a, "a member array is shorter than the struct");
        validate_arrow_array(*child, depth + 1);
      }
      return;
    default:
      return;
  }
}

}  // namespace zarn::types::arrow
