/*
 * Turns vectors of optional values into pairs of Arrow C structures for tests that hand columns to
 * the library. The typed builders encode values as validity, offset and data buffers and pass
 * these to make_column, which keeps the bytes, pointers and children in heap objects behind
 * private_data. A TestColumn carries the pair and releases whatever the consumer has not taken,
 * with a null release callback marking a structure as given away. The release counter is shared by
 * the whole process, so a test sets it to zero before it measures.
 */
#pragma once
// Arrow C data structures built by a test host: every schema and array owns
// its memory and releases it through its callback; releases of top-level
// arrays are counted so tests can prove that each is released exactly once.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "zarn.h"

namespace zarn_test {

// Returned by reference so that a test can reset it by assignment. As a static in an inline
// function it is one counter for all the source files that include this header.
inline int& top_level_releases() {
  static int count = 0;
  return count;
}

// Backing store of one array. The entries of pointers are addresses into buffers, so buffers must
// not change once they are taken: a short string may keep its bytes inside the string object, and
// moving it would leave the pointer behind.
struct TestArrayData {
  std::vector<std::optional<std::string>> buffers;
  std::vector<const void*> pointers;
  std::vector<ArrowArray*> children;
  // Cleared when the array becomes a child, so that releasing a nested column counts once, for its
  // root.
  bool top_level = true;
};

// A child with a null callback has already been moved out by the consumer; only its structure is
// deleted then. The array structure itself is not freed here, because it belongs to the caller,
// and its callback is cleared last to mark it as released.
inline void release_test_array(ArrowArray* array) {
  auto* data = static_cast<TestArrayData*>(array->private_data);
  for (ArrowArray* child : data->children) {
    if (child->release != nullptr) child->release(child);
    delete child;
  }
  if (data->top_level) ++top_level_releases();
  delete data;
  array->release = nullptr;
}

// Keeps the strings alive that the format and name pointers of the schema refer to.
struct TestSchemaData {
  std::string format;
  std::string name;
  std::vector<ArrowSchema*> children;
};

// Works as release_test_array does, but schemas are not counted.
inline void release_test_schema(ArrowSchema* schema) {
  auto* data = static_cast<TestSchemaData*>(schema->private_data);
  for (ArrowSchema* child : data->children) {
    if (child->release != nullptr) child->release(child);
    delete child;
  }
  delete data;
  schema->release = nullptr;
}

// A column as the host hands it over: a schema and an array of the same type.
struct TestColumn {
  ArrowSchema schema{};
  ArrowArray array{};

  TestColumn() = default;
  TestColumn(const TestColumn&) = delete;
  TestColumn& operator=(const TestColumn&) = delete;
  // The structures are copied bit by bit and the source's callbacks cleared, so exactly one side
  // will release. Pointers into private_data stay valid, since that object does not move.
  TestColumn(TestColumn&& other) noexcept : schema(other.schema), array(other.array) {
    other.schema.release = nullptr;
    other.array.release = nullptr;
  }
  ~TestColumn() {
    if (schema.release != nullptr) schema.release(&schema);
    if (array.release != nullptr) array.release(&array);
  }
};

// Children are moved in: their structures now belong to the parent.
inline TestColumn make_column(std::string format, std::string name, std::int64_t length, std::int64_t null_count,
                              std::vector<std::optional<std::string>> buffers,
                              std::vector<TestColumn> children = {}) {
  TestColumn column;
  auto* sdata = new TestSchemaData{std::move(format), std::move(name), {}};
  auto* adata = new TestArrayData{std::move(buffers), {}, {}, true};
  // Taken only after the buffers have reached their final place. An absent buffer becomes a null
  // pointer but still counts: no validity plus one data buffer gives two entries.
  for (auto& b : adata->buffers) adata->pointers.push_back(b ? static_cast<const void*>(b->data()) : nullptr);
  for (auto& child : children) {
    // The child structures need a heap address of their own, because the TestColumn holding them
    // ends with this call while the parent keeps pointing at them.
    auto* s = new ArrowSchema(child.schema);
    auto* a = new ArrowArray(child.array);
    // The cast relies on the child having been built by make_column too.
    static_cast<TestArrayData*>(a->private_data)->top_level = false;
    child.schema.release = nullptr;
    child.array.release = nullptr;
    sdata->children.push_back(s);
    adata->children.push_back(a);
  }
  // The schema is marked nullable whatever the null count is.
  column.schema = ArrowSchema{sdata->format.c_str(), sdata->name.c_str(), nullptr, ARROW_FLAG_NULLABLE,
                              static_cast<std::int64_t>(sdata->children.size()), sdata->children.data(), nullptr,
                              release_test_schema, sdata};
  column.array = ArrowArray{length, null_count, 0,
                            static_cast<std::int64_t>(adata->pointers.size()),
                            static_cast<std::int64_t>(adata->children.size()),
                            adata->pointers.data(), adata->children.data(), nullptr, release_test_array, adata};
  return column;
}

template <class T>
std::string raw_bytes(const std::vector<T>& values) {
  // Sized in bytes, in the byte order of the machine. An empty vector may have a null data
  // pointer, which memcpy must not be given.
  std::string out(values.size() * sizeof(T), '\0');
  if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// The validity bitmap of the values, or none when every value is present.
template <class T>
std::optional<std::string> validity_of(const std::vector<std::optional<T>>& values, std::int64_t& null_count) {
  // One bit for each value, rounded up to whole bytes: 9 values take (9 + 7) / 8 = 2 bytes.
  std::string bits((values.size() + 7) / 8, '\0');
  null_count = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A set bit means present, lowest bit first: {1, null, 3} gives binary 101 and a null count of
    // 1.
    if (values[i]) bits[i / 8] = static_cast<char>(bits[i / 8] | (1 << (i % 8)));
    else ++null_count;
  }
  if (null_count == 0) return std::nullopt;
  return bits;
}

template <class T>
TestColumn fixed_column(const char* format, const std::vector<std::optional<T>>& values, std::string name = "") {
  std::int64_t nulls = 0;
  auto validity = validity_of(values, nulls);
  std::vector<T> raw;
  // A null still takes up a slot, filled with a zero value, so that later values keep their
  // positions.
  for (const auto& v : values) raw.push_back(v.value_or(T{}));
  return make_column(format, std::move(name), static_cast<std::int64_t>(values.size()), nulls,
                     {validity, raw_bytes(raw)});
}

inline TestColumn int64_column(const std::vector<std::optional<std::int64_t>>& values, std::string name = "") {
  return fixed_column<std::int64_t>("l", values, std::move(name));
}

inline TestColumn uint64_column(const std::vector<std::optional<std::uint64_t>>& values, std::string name = "") {
  return fixed_column<std::uint64_t>("L", values, std::move(name));
}

// A column of variable-size values: "u" (Utf8) or "z" (Binary).
inline TestColumn var_size_column(const char* format, const std::vector<std::optional<std::string>>& values,
                                  std::string name = "") {
  std::int64_t nulls = 0;
  auto validity = validity_of(values, nulls);
  // One offset more than there are values. A null adds no bytes, so its offset repeats: {"é",
  // null} gives 0, 2, 2, as é takes two bytes in UTF-8.
  std::vector<std::int32_t> offsets{0};
  std::string data;
  for (const auto& v : values) {
    if (v) data += *v;
    offsets.push_back(static_cast<std::int32_t>(data.size()));
  }
  return make_column(format, std::move(name), static_cast<std::int64_t>(values.size()), nulls,
                     {validity, raw_bytes(offsets), data});
}

inline TestColumn utf8_column(const std::vector<std::optional<std::string>>& values, std::string name = "") {
  return var_size_column("u", values, std::move(name));
}

// A list ("+l") or map ("+m") column over a child holding every element's
// items in order; sizes gives each element's item count.
inline TestColumn offsets_column(const char* format, const std::vector<std::int32_t>& sizes, TestColumn child) {
  std::vector<std::int32_t> offsets{0};
  // Running totals: sizes {2, 1} give offsets 0, 2, 3. They are not compared with the length of
  // the child, which lets a test build a list that points past its items.
  for (std::int32_t size : sizes) offsets.push_back(offsets.back() + size);
  std::vector<TestColumn> children;
  // TestColumn can only be moved, so the vector cannot be filled from a braced list.
  children.push_back(std::move(child));
  return make_column(format, "", static_cast<std::int64_t>(sizes.size()), 0, {std::nullopt, raw_bytes(offsets)},
                     std::move(children));
}

// A struct has a validity buffer and no data of its own, so its length has to be given.
inline TestColumn struct_column(std::int64_t length, std::vector<TestColumn> members) {
  return make_column("+s", "", length, 0, {std::nullopt}, std::move(members));
}

}  // namespace zarn_test
