/*
 * Serialises column builders into a complete Arrow IPC file held in one string: magic, schema
 * message, a single record batch, end marker, footer and closing magic. write_ipc_file appends
 * these parts in order, and the order matters, because the batch's position is taken from the
 * output's size and then recorded in the footer. Inside the batch, add_column_buffers fills an
 * IpcBody, which collects the bytes and notes where each buffer starts. The schema is written
 * twice, in its message and in the footer, by the same function so that the two agree.
 */
#include "types/arrow/ipc_file_writer.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/engine_error.h"
#include "types/arrow/format/File_generated.h"
#include "types/arrow/format/Message_generated.h"
#include "types/arrow/format/Schema_generated.h"
#include "types/byte_io.h"
#include "types/overload.h"

namespace zarn::types::arrow {

namespace {

constexpr std::string_view kIpcMagic{"ARROW1", 6};
constexpr std::uint32_t kContinuation = 0xFFFFFFFF;
constexpr std::size_t kIpcAlignment = 8;

// The outer modulo turns a full 8 into 0: length 13 needs 3 bytes, length 16 none.
std::size_t ipc_padding(std::size_t length) { return (kIpcAlignment - length % kIpcAlignment) % kIpcAlignment; }

void pad_ipc_to_alignment(std::string& out) { out.append(ipc_padding(out.size()), '\0'); }

// The record batch body: buffers appended 8-byte aligned, with their
// descriptions for the batch's metadata.
class IpcBody {
 public:
  // The offset is noted before the append and the length leaves out the padding. Adding 5 bytes
  // and then 16 records (0, 5) and (8, 16) and leaves a body of 24 bytes.
  void add(std::string_view bytes) {
    buffers_.emplace_back(static_cast<std::int64_t>(bytes_.size()), static_cast<std::int64_t>(bytes.size()));
    bytes_.append(bytes);
    pad_ipc_to_alignment(bytes_);
  }
  // Readers match buffers to columns by position, so a buffer with no content still needs its
  // entry.
  void add_empty() { add({}); }

  const std::string& bytes() const noexcept { return bytes_; }
  const std::vector<fb::Buffer>& buffers() const noexcept { return buffers_; }

 private:
  std::string bytes_;
  std::vector<fb::Buffer> buffers_;
};

// A bitmap with bit i (least significant first) set where is_set(i).
template <class IsSet>
std::string ipc_bitmap(std::size_t count, IsSet is_set) {
  // Rounds up to whole bytes: 10 values take 2 bytes, and value 9 is bit 1 of the second. Unused
  // bits stay zero.
  std::string bits((count + 7) / 8, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    if (is_set(i)) bits[i / 8] = static_cast<char>(static_cast<unsigned char>(bits[i / 8]) | (1u << (i % 8)));
  }
  return bits;
}

// The format lets the bitmap be empty when the null count is 0. The count must be the one written
// in the column's field node, or a reader would expect a bitmap that is not there.
template <class T>
void add_validity(IpcBody& body, const std::vector<std::optional<T>>& values, std::size_t null_count) {
  if (null_count == 0) return body.add_empty();
  body.add(ipc_bitmap(values.size(), [&](std::size_t i) { return values[i].has_value(); }));
}

// Fixed-width values; a null's slot holds zero.
template <class Stored, class T>
void add_fixed_width(IpcBody& body, const std::vector<std::optional<T>>& values) {
  std::string bytes;
  bytes.reserve(values.size() * sizeof(Stored));
  // A null still takes a slot, so value i stays at byte i * sizeof(Stored).
  for (const auto& value : values) append_le<Stored>(bytes, value ? static_cast<Stored>(*value) : Stored{});
  body.add(bytes);
}

// The order of the add calls is the format's: validity first, then offsets for text, then the
// data. It must agree with the type that ipc_field declares, since a reader derives the number of
// buffers from that type: three for text, two for the others.
void add_column_buffers(IpcBody& body, const ArrowColumnBuilder& column) {
  std::visit(Overload{
                 [&](const ArrowColumnBuilder::Utf8Values& texts) {
                   add_validity(body, texts, column.null_count());
                   std::string offsets;
                   std::string data;
                   // There is one more offset than there are texts, and a null repeats the
                   // previous one. The values "ab", null, "c" give offsets 0, 2, 2, 3 and data
                   // "abc". Offsets are 64-bit because the declared type is LargeUtf8.
                   append_le<std::int64_t>(offsets, 0);
                   for (const auto& text : texts) {
                     if (text) data.append(*text);
                     append_le<std::int64_t>(offsets, static_cast<std::int64_t>(data.size()));
                   }
                   body.add(offsets);
                   body.add(data);
                 },
                 [&](const ArrowColumnBuilder::BoolValues& bools) {
                   add_validity(body, bools, column.null_count());
                   // A null is written as false; the validity bitmap tells the two apart.
                   body.add(ipc_bitmap(bools.size(), [&](std::size_t i) { return bools[i].value_or(false); }));
                 },
                 [&](const ArrowColumnBuilder::Int64Values& ints) {
                   add_validity(body, ints, column.null_count());
                   add_fixed_width<std::int64_t>(body, ints);
                 },
                 [&](const ArrowColumnBuilder::Float64Values& floats) {
                   add_validity(body, floats, column.null_count());
                   add_fixed_width<double>(body, floats);
                 },
             },
             column.values());
}

flatbuffers::Offset<fb::Field> ipc_field(flatbuffers::FlatBufferBuilder& fbb, const std::string& name,
                                         ArrowType type) {
  // The tag and the table must name the same type, so a case that builds another table also
  // changes the tag.
  fb::Type type_tag = fb::Type::LargeUtf8;
  flatbuffers::Offset<void> type_table;
  switch (type) {
    case ArrowType::LargeUtf8:
      type_table = fb::CreateLargeUtf8(fbb).Union();
      break;
    case ArrowType::Boolean:
      type_tag = fb::Type::Bool;
      type_table = fb::CreateBool(fbb).Union();
      break;
    case ArrowType::Int64:
      type_tag = fb::Type::Int;
      type_table = fb::CreateInt(fbb, 64, true).Union();
      break;
    case ArrowType::Float64:
      type_tag = fb::Type::FloatingPoint;
      type_table = fb::CreateFloatingPoint(fbb, fb::Precision::DOUBLE).Union();
      break;
  }
  // A flatbuffer table cannot be started while another is open, so the name, the children and the
  // type table are finished before CreateField.
  const auto name_offset = fbb.CreateString(name);
  const auto children = fbb.CreateVector(std::vector<flatbuffers::Offset<fb::Field>>{});
  // Each column is declared nullable whether or not it holds nulls; the actual count goes in the
  // batch's field node.
  return fb::CreateField(fbb, name_offset, /*nullable=*/true, type_tag, type_table, /*dictionary=*/0, children);
}

flatbuffers::Offset<fb::Schema> ipc_schema(flatbuffers::FlatBufferBuilder& fbb, std::span<const std::string> names,
                                           std::span<const ArrowColumnBuilder> columns) {
  std::vector<flatbuffers::Offset<fb::Field>> fields;
  fields.reserve(columns.size());
  // Pairs names with columns by index, so names must be at least as long as columns.
  for (std::size_t i = 0; i < columns.size(); ++i) fields.push_back(ipc_field(fbb, names[i], columns[i].type()));
  return fb::CreateSchema(fbb, fb::Endianness::Little, fbb.CreateVector(fields));
}

// Appends one encapsulated message (continuation, metadata length, the
// flatbuffer, padding) and returns the length of what it appended.
std::int32_t append_ipc_message(std::string& out, const flatbuffers::FlatBufferBuilder& fbb) {
  // Counts the padding but not the 8-byte prefix: a 268-byte flatbuffer gives 272 here and 280 as
  // the return value. The limit below leaves room for those 8 bytes in an int32.
  const std::size_t metadata = fbb.GetSize() + ipc_padding(fbb.GetSize());
  if (metadata > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 8) {
    throw internal_error("Arrow IPC metadata too large");
  }
  append_le<std::uint32_t>(out, kContinuation);
  append_le<std::int32_t>(out, static_cast<std::int32_t>(metadata));
  out.append(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
  // Pads by the total size of out, which matches the length written above only if out was 8-byte
  // aligned on entry. Each part appended before a message must keep it so.
  pad_ipc_to_alignment(out);
  return static_cast<std::int32_t>(metadata + 8);
}

void append_schema_message(std::string& out, std::span<const std::string> names,
                           std::span<const ArrowColumnBuilder> columns) {
  flatbuffers::FlatBufferBuilder fbb;
  const auto schema = ipc_schema(fbb, names, columns);
  fbb.Finish(fb::CreateMessage(fbb, fb::MetadataVersion::V5, fb::MessageHeader::Schema, schema.Union(), 0));
  append_ipc_message(out, fbb);
}

// Appends the record batch message and its body; returns its block.
fb::Block append_record_batch(std::string& out, std::span<const ArrowColumnBuilder> columns,
                              std::size_t row_count) {
  // The body is built first, because the message's metadata needs its buffer list and total
  // length.
  IpcBody body;
  std::vector<fb::FieldNode> nodes;
  nodes.reserve(columns.size());
  for (const auto& column : columns) {
    // All nodes get the same row_count, so each column must hold exactly that many values.
    nodes.emplace_back(static_cast<std::int64_t>(row_count), static_cast<std::int64_t>(column.null_count()));
    add_column_buffers(body, column);
  }
  flatbuffers::FlatBufferBuilder fbb;
  const auto batch = fb::CreateRecordBatch(fbb, static_cast<std::int64_t>(row_count), fbb.CreateVectorOfStructs(nodes),
                                           fbb.CreateVectorOfStructs(body.buffers()));
  const auto body_length = static_cast<std::int64_t>(body.bytes().size());
  fbb.Finish(fb::CreateMessage(fbb, fb::MetadataVersion::V5, fb::MessageHeader::RecordBatch, batch.Union(),
                               body_length));
  // Must be read before the message is appended, as the block points at the message's first byte.
  // The body then starts at offset + metadata_length.
  const auto offset = static_cast<std::int64_t>(out.size());
  const std::int32_t metadata_length = append_ipc_message(out, fbb);
  out.append(body.bytes());
  return fb::Block(offset, metadata_length, body_length);
}

// Writes the footer and its length without padding. A reader finds them by counting back from the
// end of the file, so the closing magic must follow directly.
void append_footer(std::string& out, std::span<const std::string> names, std::span<const ArrowColumnBuilder> columns,
                   const fb::Block& batch) {
  flatbuffers::FlatBufferBuilder fbb;
  const auto schema = ipc_schema(fbb, names, columns);
  const auto dictionaries = fbb.CreateVectorOfStructs(std::vector<fb::Block>{});
  const auto batches = fbb.CreateVectorOfStructs(std::vector<fb::Block>{batch});
  fbb.Finish(fb::CreateFooter(fbb, fb::MetadataVersion::V5, schema, dictionaries, batches));
  out.append(reinterpret_cast<const char*>(fbb.GetBufferPointer()), fbb.GetSize());
  append_le<std::int32_t>(out, static_cast<std::int32_t>(fbb.GetSize()));
}

}  // namespace

std::string write_ipc_file(std::span<const std::string> names, std::span<const ArrowColumnBuilder> columns,
                           std::size_t row_count) {
  std::string out(kIpcMagic);
  // Two zero bytes after the 6-byte magic put the first message at offset 8, the alignment
  // append_ipc_message relies on.
  pad_ipc_to_alignment(out);
  append_schema_message(out, names, columns);
  const fb::Block batch = append_record_batch(out, columns, row_count);
  // A continuation marker with length 0 is the end-of-stream mark: it tells a reader going message
  // by message to stop before the footer.
  append_le<std::uint32_t>(out, kContinuation);
  append_le<std::int32_t>(out, 0);
  append_footer(out, names, columns, batch);
  out.append(kIpcMagic);
  return out;
}

}  // namespace zarn::types::arrow
