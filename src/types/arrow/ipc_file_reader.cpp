/*
 * Turns the bytes of an Arrow IPC file into one list of arrays per column, with buffers that point
 * into those bytes instead of copying them. The footer is found from the end of the file; its
 * schema gives the fields and its blocks locate the record batches. For each batch, one
 * IpcBatchReader deals out nodes and buffers to the fields in schema order. Helpers signal trouble
 * by throwing IpcReadError, which arrow_ipc_file_columns rewraps as an EngineError whose prefix
 * names the phase that failed.
 */
#include "types/arrow/ipc_file_reader.h"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

#include "base/engine_error.h"
#include "types/arrow/format/File_generated.h"
#include "types/arrow/format/Message_generated.h"
#include "types/arrow/format/Schema_generated.h"

namespace zarn::types::arrow {
namespace {

constexpr std::string_view kIpcFileMagic{"ARROW1", 6};
constexpr std::uint32_t kIpcContinuation = 0xFFFFFFFF;

// Carries a bare reason up to arrow_ipc_file_columns, which knows the phase and adds the prefix.
// It is internal to this namespace, so a new caller of these helpers must catch it too.
struct IpcReadError {
  std::string text;
};

[[noreturn]] void ipc_fail(std::string text) { throw IpcReadError{std::move(text)}; }

// Builds the value byte by byte, so neither host byte order nor alignment matters: bytes 10 01 00
// 00 (hex) give 272. There is no range check here; the caller must have shown that at + 4 fits in
// the file.
std::uint32_t ipc_u32_at(const std::string& bytes, std::uint64_t at) {
  std::uint8_t b[4];
  std::memcpy(b, bytes.data() + at, 4);
  return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
}

// [offset, offset + length) lies within size (no overflow).
bool ipc_in_range(std::int64_t offset, std::int64_t length, std::uint64_t size) {
  // The offset is compared with size first so that size - offset cannot wrap. With size 100,
  // offset 90 and length 20 the last test is 20 <= 10 and fails; offset 100 with length 0 passes.
  return offset >= 0 && length >= 0 && static_cast<std::uint64_t>(offset) <= size &&
         static_cast<std::uint64_t>(length) <= size - static_cast<std::uint64_t>(offset);
}

std::string ipc_int_text(const fb::Int* t) {
  if (t == nullptr) ipc_fail("integer type without parameters");
  return fmt::format("{}Int{}", t->is_signed() ? "" : "U", t->bitWidth());
}

ArrowTypeId ipc_int_id(const fb::Int* t) {
  switch (t->bitWidth()) {
    case 8: return t->is_signed() ? ArrowTypeId::Int8 : ArrowTypeId::UInt8;
    case 16: return t->is_signed() ? ArrowTypeId::Int16 : ArrowTypeId::UInt16;
    case 32: return t->is_signed() ? ArrowTypeId::Int32 : ArrowTypeId::UInt32;
    case 64: return t->is_signed() ? ArrowTypeId::Int64 : ArrowTypeId::UInt64;
    default: ipc_fail(fmt::format("integer width {} is not supported", t->bitWidth()));
  }
}

std::string_view ipc_unit_text(fb::TimeUnit unit) {
  switch (unit) {
    case fb::TimeUnit::SECOND: return "Second";
    case fb::TimeUnit::MILLISECOND: return "Millisecond";
    case fb::TimeUnit::MICROSECOND: return "Microsecond";
    default: return "Nanosecond";
  }
}

// The layout classes the reader knows: how many buffers a column takes.
enum class IpcLayout : std::uint8_t { NoBuffers, Validity, Fixed, VarSize, Offsets, FixedList };

struct IpcType {
  ArrowDataType type;
  IpcLayout layout;
};

// Gives a field's type and the number of buffers it takes. Types that get the id Other keep only a
// descriptive text, but their layout must still be right: a wrong buffer count would shift the
// buffers of every later column in the batch.
IpcType ipc_type(const fb::Field& field) {
  using T = fb::Type;
  // Tested before the type switch because a dictionary-encoded field's own type describes the
  // dictionary's values, while the batch holds only indices: a validity bitmap and fixed-width
  // integers. An absent index type means Int32.
  if (const auto* dictionary = field.dictionary()) {
    const std::string index = dictionary->indexType() ? ipc_int_text(dictionary->indexType()) : "Int32";
    return {{ArrowTypeId::Other, fmt::format("Dictionary({}, ...)", index)}, IpcLayout::Fixed};
  }
  const auto simple = [](ArrowTypeId id, const char* text, IpcLayout layout) {
    return IpcType{{id, text}, layout};
  };
  const auto other = [](std::string text, IpcLayout layout) {
    return IpcType{{ArrowTypeId::Other, std::move(text)}, layout};
  };
  switch (field.type_type()) {
    case T::Null: return simple(ArrowTypeId::Null, "Null", IpcLayout::NoBuffers);
    case T::Int: {
      const fb::Int* t = field.type_as_Int();
      // Must come before ipc_int_id, which dereferences t without a null test; this call throws
      // when t is null.
      const std::string text = ipc_int_text(t);
      return IpcType{{ipc_int_id(t), text}, IpcLayout::Fixed};
    }
    case T::FloatingPoint: {
      const auto* t = field.type_as_FloatingPoint();
      const auto p = t ? t->precision() : fb::Precision::HALF;
      if (p == fb::Precision::SINGLE) return simple(ArrowTypeId::Float32, "Float32", IpcLayout::Fixed);
      if (p == fb::Precision::DOUBLE) return simple(ArrowTypeId::Float64, "Float64", IpcLayout::Fixed);
      return simple(ArrowTypeId::Float16, "Float16", IpcLayout::Fixed);
    }
    case T::Bool: return simple(ArrowTypeId::Boolean, "Boolean", IpcLayout::Fixed);
    case T::Binary: return simple(ArrowTypeId::Binary, "Binary", IpcLayout::VarSize);
    case T::LargeBinary: return simple(ArrowTypeId::LargeBinary, "LargeBinary", IpcLayout::VarSize);
    case T::Utf8: return simple(ArrowTypeId::Utf8, "Utf8", IpcLayout::VarSize);
    case T::LargeUtf8: return simple(ArrowTypeId::LargeUtf8, "LargeUtf8", IpcLayout::VarSize);
    case T::List: return simple(ArrowTypeId::List, "List", IpcLayout::Offsets);
    case T::LargeList: return simple(ArrowTypeId::LargeList, "LargeList", IpcLayout::Offsets);
    case T::Map: return simple(ArrowTypeId::Map, "Map", IpcLayout::Offsets);
    // A struct has no values of its own, only a validity bitmap; the data comes from its
    // children's nodes and buffers.
    case T::Struct_: return simple(ArrowTypeId::Struct, "Struct", IpcLayout::Validity);
    case T::Decimal: {
      const auto* t = field.type_as_Decimal();
      if (t == nullptr) ipc_fail("decimal type without parameters");
      return other(fmt::format("Decimal{}({}, {})", t->bitWidth(), t->precision(), t->scale()), IpcLayout::Fixed);
    }
    case T::Date: {
      const auto* t = field.type_as_Date();
      return other(t && t->unit() == fb::DateUnit::DAY ? "Date32" : "Date64", IpcLayout::Fixed);
    }
    case T::Time: {
      const auto* t = field.type_as_Time();
      // Absent parameters fall back to 32 bits and milliseconds, the defaults of the Arrow schema.
      const int width = t ? t->bitWidth() : 32;
      return other(fmt::format("Time{}({})", width, ipc_unit_text(t ? t->unit() : fb::TimeUnit::MILLISECOND)), IpcLayout::Fixed);
    }
    case T::Timestamp: {
      const auto* t = field.type_as_Timestamp();
      const auto unit = t ? t->unit() : fb::TimeUnit::SECOND;
      // A microsecond unit with zone UTC reads Timestamp(Microsecond, Some("UTC")); without a zone
      // the second part is None.
      const std::string tz = t && t->timezone() ? fmt::format("Some(\"{}\")", t->timezone()->string_view()) : "None";
      return other(fmt::format("Timestamp({}, {})", ipc_unit_text(unit), tz), IpcLayout::Fixed);
    }
    case T::Duration: {
      const auto* t = field.type_as_Duration();
      return other(fmt::format("Duration({})", ipc_unit_text(t ? t->unit() : fb::TimeUnit::MILLISECOND)), IpcLayout::Fixed);
    }
    case T::Interval: return other("Interval", IpcLayout::Fixed);
    case T::FixedSizeBinary: {
      const auto* t = field.type_as_FixedSizeBinary();
      return other(fmt::format("FixedSizeBinary({})", t ? t->byteWidth() : 0), IpcLayout::Fixed);
    }
    case T::FixedSizeList: {
      const auto* t = field.type_as_FixedSizeList();
      return other(fmt::format("FixedSizeList({})", t ? t->listSize() : 0), IpcLayout::FixedList);
    }
    default:
      // For a top-level field this surfaces as a metadata error, because the schema loop calls
      // ipc_type. A nested child is first looked at when its column is read, so there it surfaces
      // as a record batch error.
      ipc_fail(fmt::format("Arrow type {} is not supported", fb::EnumNameType(field.type_type())));
  }
}

std::vector<const fb::Field*> ipc_field_children(const fb::Field& field) {
  std::vector<const fb::Field*> out;
  // The children of a dictionary-encoded field belong to the dictionary's value type and have no
  // nodes in the batch. Following them would use up nodes meant for later fields.
  if (field.dictionary() != nullptr || field.children() == nullptr) return out;
  for (const fb::Field* child : *field.children()) {
    if (child == nullptr) ipc_fail("a field child is missing");
    out.push_back(child);
  }
  return out;
}

// Walks one record batch's nodes and buffers in field order.
class IpcBatchReader {
 public:
  // Keeps a reference to the batch and a raw body pointer, both into the file's bytes; owner is
  // the share that each array takes to keep those bytes alive.
  IpcBatchReader(const fb::RecordBatch& batch, const std::uint8_t* body, std::uint64_t body_size,
              std::shared_ptr<const void> owner)
      : batch_(batch), body_(body), body_size_(body_size), owner_(std::move(owner)) {
    // Checked once here, since column and buffer dereference both lists without testing them.
    if (batch.nodes() == nullptr || batch.buffers() == nullptr) ipc_fail("record batch without nodes or buffers");
  }

  // Takes the field's own node, then its buffers, then recurses into its children. Nodes and
  // buffers are flat lists in that same depth-first order, so a struct of an Int64 and a Utf8 uses
  // 3 nodes and 1 + 2 + 3 = 6 buffers. Fields must therefore be read in schema order, with none
  // skipped.
  SharedArrowArray column(const fb::Field& field, int depth) {
    // Bounds the recursion, as the nesting comes from the file. Top-level columns start at depth
    // 0.
    if (depth > kMaxArrowNesting) ipc_fail(fmt::format("fields nest deeper than {} levels", kMaxArrowNesting));
    const IpcType type = ipc_type(field);
    auto array = std::make_shared<ArrowArrayData>();
    array->type = type.type;
    array->name = field.name() ? field.name()->str() : "";
    array->owner = owner_;
    if (next_node_ >= batch_.nodes()->size()) ipc_fail("fewer field nodes than fields");
    const fb::FieldNode* node = batch_.nodes()->Get(next_node_++);
    // Must precede the cast below, which would turn a length of -1 into a huge unsigned one.
    if (node->length() < 0 || node->null_count() < 0) ipc_fail("negative field node length or null count");
    array->length = static_cast<std::uint64_t>(node->length());
    array->null_count = node->null_count();
    switch (type.layout) {
      case IpcLayout::NoBuffers: break;
      case IpcLayout::Validity:
      case IpcLayout::FixedList: array->validity = buffer(); break;
      case IpcLayout::Fixed:
      case IpcLayout::Offsets:
        array->validity = buffer();
        array->values = buffer();
        break;
      // The offsets go into values and the data they index into bytes, following the buffer order
      // of the format.
      case IpcLayout::VarSize:
        array->validity = buffer();
        array->values = buffer();
        array->bytes = buffer();
        break;
    }
    for (const fb::Field* child : ipc_field_children(field)) {
      // The child is read even when the parent's id is Other, as for a fixed-size list, because
      // reading it moves both cursors past its entries. Only the result is dropped in that case.
      SharedArrowArray read = column(*child, depth + 1);
      if (type.type.id != ArrowTypeId::Other) array->children.push_back(std::move(read));
    }
    return array;
  }

 private:
  ArrowBuffer buffer() {
    if (next_buffer_ >= batch_.buffers()->size()) ipc_fail("fewer buffers than the fields need");
    const fb::Buffer* b = batch_.buffers()->Get(next_buffer_++);
    // Buffer offsets count from the start of the message body, not of the file, so body_size_ is
    // the limit.
    if (!ipc_in_range(b->offset(), b->length(), body_size_)) ipc_fail("a buffer lies outside the message body");
    // An empty buffer, such as a validity bitmap left out when nothing is null, becomes a null
    // pointer but still uses up its place in the list.
    if (b->length() == 0) return ArrowBuffer{nullptr, 0};
    return ArrowBuffer{body_ + b->offset(), static_cast<std::uint64_t>(b->length())};
  }

  const fb::RecordBatch& batch_;
  const std::uint8_t* body_;
  std::uint64_t body_size_;
  std::shared_ptr<const void> owner_;
  // Both cursors only move forward, so each record batch needs a reader of its own.
  flatbuffers::uoffset_t next_node_ = 0;
  flatbuffers::uoffset_t next_buffer_ = 0;
};

// Works back from the end: 6 magic bytes, 4 bytes of footer length before them, then the footer.
// In a 1000-byte file with a 200-byte footer the length is at 990 and the footer at 790. The
// returned reference points into file, which must outlive it.
const fb::Footer& read_ipc_footer(const std::string& file) {
  const std::uint64_t size = file.size();
  constexpr std::uint64_t kHead = 8;   // magic and padding
  constexpr std::uint64_t kTail = 10;  // footer length and magic
  if (size < kHead + kTail || file.compare(0, 6, kIpcFileMagic) != 0 ||
      file.compare(size - 6, 6, kIpcFileMagic) != 0)
    ipc_fail("not an Arrow IPC file (magic bytes missing)");
  const std::uint32_t footer_size = ipc_u32_at(file, size - kTail);
  // The size test above keeps this subtraction from wrapping, and the bound keeps the footer from
  // reaching into the leading 8 bytes.
  if (footer_size == 0 || footer_size > size - kHead - kTail) ipc_fail("footer length out of range");
  const auto* footer_bytes = reinterpret_cast<const std::uint8_t*>(file.data()) + (size - kTail - footer_size);
  flatbuffers::Verifier verifier(footer_bytes, footer_size);
  if (!fb::VerifyFooterBuffer(verifier)) ipc_fail("the footer does not verify");
  const fb::Footer* footer = fb::GetFooter(footer_bytes);
  if (footer->schema() == nullptr) ipc_fail("the footer has no schema");
  if (footer->schema()->endianness() != fb::Endianness::Little) ipc_fail("big-endian files are not supported");
  return *footer;
}

const fb::RecordBatch& read_ipc_batch_message(const std::string& file, const fb::Block& block, const std::uint8_t*& body,
                                          std::uint64_t& body_size) {
  const std::uint64_t size = file.size();
  // The order matters: once the first test has passed, offset + metaDataLength is at most size, so
  // the sum in the second cannot overflow.
  if (!ipc_in_range(block.offset(), block.metaDataLength(), size) ||
      !ipc_in_range(block.offset() + block.metaDataLength(), block.bodyLength(), size))
    ipc_fail("a record batch lies outside the file");
  const auto at = static_cast<std::uint64_t>(block.offset());
  const auto meta_size = static_cast<std::uint64_t>(block.metaDataLength());
  // Eight bytes cover both words read below and keep meta_size - prefix from wrapping.
  if (meta_size < 8) ipc_fail("record batch metadata too short");
  std::uint64_t prefix = 4;
  std::uint32_t length = ipc_u32_at(file, at);
  // With the marker the length is the second word and the prefix is 8 bytes; without it the first
  // word is already the length and the prefix stays 4.
  if (length == kIpcContinuation) {
    prefix = 8;
    length = ipc_u32_at(file, at + 4);
  }
  if (length > meta_size - prefix) ipc_fail("record batch metadata length out of range");
  const auto* message_bytes = reinterpret_cast<const std::uint8_t*>(file.data()) + at + prefix;
  flatbuffers::Verifier verifier(message_bytes, length);
  if (!fb::VerifyMessageBuffer(verifier)) ipc_fail("a record batch message does not verify");
  const fb::RecordBatch* batch = fb::GetMessage(message_bytes)->header_as_RecordBatch();
  if (batch == nullptr) ipc_fail("a record batch block holds another message");
  // Arrays point straight at the buffers in the file, which works only if these are stored
  // uncompressed.
  if (batch->compression() != nullptr) ipc_fail("compressed record batches are not supported");
  // The body starts after the whole metadata block, whose size includes the prefix and the
  // padding, so adding prefix and length instead could land too early.
  body = reinterpret_cast<const std::uint8_t*>(file.data()) + at + meta_size;
  body_size = static_cast<std::uint64_t>(block.bodyLength());
  return *batch;
}

// Builds the field's type tree with no rows. No buffer is set, so no share of the file is needed
// either.
SharedArrowArray empty_ipc_column(const fb::Field& field, int depth) {
  if (depth > kMaxArrowNesting) ipc_fail(fmt::format("fields nest deeper than {} levels", kMaxArrowNesting));
  auto array = std::make_shared<ArrowArrayData>();
  array->type = ipc_type(field).type;
  array->name = field.name() ? field.name()->str() : "";
  for (const fb::Field* child : ipc_field_children(field)) array->children.push_back(empty_ipc_column(*child, depth + 1));
  return array;
}

}  // namespace

// Runs in two phases, schema then batches, each with its own try block so that the message names
// the right one. The field and footer pointers kept between them point into the string that the
// file parameter holds alive.
IpcFileColumns arrow_ipc_file_columns(std::shared_ptr<const std::string> file) {
  if (file->empty()) throw message_error("Arrow IPC file is empty");
  const fb::Footer* footer = nullptr;
  std::vector<const fb::Field*> fields;
  IpcFileColumns out;
  try {
    footer = &read_ipc_footer(*file);
    if (const auto* list = footer->schema()->fields())
      for (const fb::Field* field : *list) {
        if (field == nullptr) ipc_fail("a schema field is missing");
        fields.push_back(field);
        // Called only for its throw, so an unsupported column type is refused before a batch is
        // read.
        ipc_type(*field);
        out.names.push_back(field->name() ? field->name()->str() : "");
      }
  } catch (const IpcReadError& e) {
    throw message_error("failed to read Arrow IPC file metadata: " + e.text);
  }
  if (fields.empty()) throw message_error("Arrow IPC file has no columns");
  out.chunks.resize(fields.size());
  try {
    if (const auto* blocks = footer->recordBatches())
      for (const fb::Block* block : *blocks) {
        const std::uint8_t* body = nullptr;
        std::uint64_t body_size = 0;
        const fb::RecordBatch& batch = read_ipc_batch_message(*file, *block, body, body_size);
        IpcBatchReader reader(batch, body, body_size, file);
        // One reader serves all columns of the batch, in schema order, because its cursors carry
        // over from one column to the next.
        for (std::size_t c = 0; c < fields.size(); ++c) {
          SharedArrowArray column = reader.column(*fields[c], 0);
          // Reading proves only that buffers lie inside the body, not that they are long enough
          // for the node's length, so the array goes through validation before it joins the
          // result.
          validate_arrow_array(*column);
          out.chunks[c].push_back(std::move(column));
        }
      }
    // Stays inside the try block because a nested field can still fail here, on its type or its
    // depth.
    for (std::size_t c = 0; c < fields.size(); ++c)
      if (out.chunks[c].empty()) out.chunks[c].push_back(empty_ipc_column(*fields[c], 0));
  } catch (const IpcReadError& e) {
    throw message_error("failed to read Arrow IPC record batch: " + e.text);
  } catch (const EngineError& e) {
    // Errors from validation get the same prefix as those found while reading.
    throw message_error("failed to read Arrow IPC record batch: " + e.message());
  }
  return out;
}

}  // namespace zarn::types::arrow
