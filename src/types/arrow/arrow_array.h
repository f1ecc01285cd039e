#pragma once
// Arrow arrays as the bind modules read them, whether imported through the C
// data interface or read from an IPC file: a type, a slice (offset, length)
// and raw buffers over memory that `owner` keeps alive. validate_arrow_array
// checks everything an element read relies on, so reads index without
// further checks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::types::arrow {

enum class ArrowTypeId : std::uint8_t {
  Null, Boolean, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64, Float16, Float32, Float64,
  Binary, LargeBinary, Utf8, LargeUtf8, List, LargeList, Struct, Map,
  Other  // readable only as nulls: dates, times, decimals, dictionaries, ...
};

struct ArrowDataType {
  ArrowTypeId id = ArrowTypeId::Null;
  std::string text;  // the type's name and parameters: "Int64", "Decimal128(10, 2)"
};

// A buffer; size is known for IPC bodies and unknown (trusted) for host memory.
struct ArrowBuffer {
  const std::uint8_t* data = nullptr;
  std::optional<std::uint64_t> size;
};

struct ArrowArrayData {
  ArrowDataType type;
  std::string name;  // the field's name (struct members, map entries)
  std::uint64_t length = 0;
  std::uint64_t offset = 0;
  std::int64_t null_count = -1;  // -1: unknown
  ArrowBuffer validity;          // no data: no nulls
  ArrowBuffer values;            // fixed-width values, bits, or offsets
  ArrowBuffer bytes;             // variable-size data
  std::vector<std::shared_ptr<const ArrowArrayData>> children;
  std::shared_ptr<const void> owner;  // keeps the memory above alive

  bool is_null(std::uint64_t i) const noexcept {
    if (type.id == ArrowTypeId::Null) return true;
    if (validity.data == nullptr) return false;
    const std::uint64_t bit = offset + i;
    return ((validity.data[bit / 8] >> (bit % 8)) & 1) == 0;
  }
  bool bit(std::uint64_t i) const noexcept {
    const std::uint64_t b = offset + i;
    return ((values.data[b / 8] >> (b % 8)) & 1) != 0;
  }
  template <class T>
  T value(std::uint64_t i) const noexcept {
    T out;
    std::memcpy(&out, values.data + (offset + i) * sizeof(T), sizeof(T));
    return out;
  }
  // The [begin, end) offsets of element i of a variable-size or list array.
  std::pair<std::uint64_t, std::uint64_t> range(std::uint64_t i) const noexcept;
  // The bytes of element i of a Binary/Utf8 array (either offset width).
  std::string_view byte_view(std::uint64_t i) const noexcept;
};

using SharedArrowArray = std::shared_ptr<const ArrowArrayData>;

bool has_large_offsets(ArrowTypeId id) noexcept;

// Deepest nesting of child arrays accepted.
inline constexpr int kMaxArrowNesting = 64;

// Checks the slice, buffer sizes (where known), offsets (in range and never
// decreasing) and child lengths of the array and its children. Throws
// EngineError (Message) naming what is wrong.
void validate_arrow_array(const ArrowArrayData& array, int depth = 0);

}  // namespace zarn::types::arrow
