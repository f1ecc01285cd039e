// The call into a host embedder: the records it receives, how its answer and
// its failures come back, and when its user pointer is released.

#include "ffi/vector_embedder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zarn::ffi {
namespace {

namespace vec = backend::vector;

// What the stand-in callback saw and how it answers.
struct HostScript {
  int32_t status = 0;
  std::string message;  // written to err_buf when not empty
  int calls = 0;
  std::vector<std::string> seen;  // one line per input
};

int32_t scripted_embed(void* user, const zarn_embed_input* inputs, size_t count, size_t dims, float* out,
                       char* err_buf, size_t err_len) {
  // The trampoline passes the user pointer through unchanged, so the script of the test arrives
  // here.
  auto* script = static_cast<HostScript*>(user);
  ++script->calls;
  for (size_t i = 0; i < count; ++i) {
    const zarn_embed_input& in = inputs[i];
    // Names and values come as pointer and length, so both are used to build the strings.
    std::string line = std::string(in.index_name_ptr, in.index_name_len) + " dims=" + std::to_string(in.dims) +
                       " purpose=" + std::to_string(in.purpose) + " kind=" + std::to_string(in.entity_kind) +
                       " id=" + (in.has_entity_id ? std::to_string(in.entity_id) : "-");
    for (size_t f = 0; f < in.field_count; ++f) {
      const zarn_embed_field& field = in.fields[f];
      line += " [" + (field.has_name ? std::string(field.name_ptr, field.name_len) : "?") +
              " type=" + std::to_string(field.value_type) + " class=" + std::to_string(field.storage_class) +
              " int=" + std::to_string(field.int_value) + " json=" + std::string(field.json_ptr, field.json_len) +
              " text=" + std::string(field.text_ptr, field.text_len) + "]";
    }
    script->seen.push_back(line);
    // out holds count * dims floats, one vector after another. Only input 0 is answered, with 1, 2
    // and so on; the others keep what the trampoline put there.
    for (size_t d = 0; d < dims && i == 0; ++d) out[d] = static_cast<float>(d + 1);
  }
  // With no message err_buf stays as it was handed over, and the trampoline has only the status to
  // report.
  if (!script->message.empty()) std::strncpy(err_buf, script->message.c_str(), err_len);
  return script->status;
}

// Leaves purpose and entity_kind at their defaults, which the callback sees as 0 and 1 in the test
// below.
vec::VectorEmbeddingInput entity_input(std::int64_t id, std::size_t dims, std::vector<vec::SourceValue> values) {
  vec::VectorEmbeddingInput input;
  input.entity_id = id;
  input.index_name = "docs";
  input.values = std::move(values);
  input.dimensions = dims;
  return input;
}

TEST(VectorEmbedderTrampolineTest, LaysOutInputsAndSplitsTheOutput) {
  HostScript script;
  std::vector<vec::VectorEmbeddingInput> batch = {
      entity_input(7, 2, {{types::PropertyValue(std::string("abc")), std::string("title")},
                          {types::PropertyValue(true), std::string("flag")}}),
      entity_input(8, 2, {}),
  };
  // The second input becomes a query with no entity behind it, so its line ends in id=-.
  batch[1].purpose = vec::EmbeddingPurpose::Query;
  batch[1].entity_kind = vec::EmbeddingEntityKind::None;
  batch[1].entity_id.reset();
  auto result = embedder_trampoline(scripted_embed, &script, batch);
  ASSERT_TRUE(result.has_value());
  // The flat output of 2 * 2 floats is cut into one vector per input. The second is all zeros
  // because the callback never wrote it, so the buffer has to start zeroed.
  EXPECT_EQ(*result, (std::vector<std::vector<float>>{{1, 2}, {0, 0}}));
  // A string keeps its quotes in the JSON form and loses them in the text form; true also arrives
  // as int 1.
  EXPECT_EQ(script.seen, (std::vector<std::string>{
                             "docs dims=2 purpose=0 kind=1 id=7 [title type=4 class=3 int=0 json=\"abc\" text=abc] "
                             "[flag type=1 class=4 int=1 json=true text=true]",
                             "docs dims=2 purpose=1 kind=0 id=-",
                         }));
}

TEST(VectorEmbedderTrampolineTest, ReportsFailuresWithTheHostMessageOrItsStatus) {
  struct Case {
    int32_t status;
    std::string message;
    std::string expected;
  };
  // Without a message the status stands in for it. A message is trimmed, and a byte that is not
  // UTF-8 becomes U+FFFD, whose encoding is the three bytes EF BF BD.
  const Case cases[] = {
      {7, "", "vector embedder callback returned 7"},
      {1, "  bad\n", "bad"},
      {-2, "model \xFF missing", "model \xEF\xBF\xBD missing"},
  };
  for (const Case& c : cases) {
    HostScript script;
    script.status = c.status;
    script.message = c.message;
    auto result = embedder_trampoline(scripted_embed, &script, {entity_input(1, 2, {})});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST(VectorEmbedderTrampolineTest, RefusesBatchesBeforeCallingTheHost) {
  HostScript script;
  // An empty batch succeeds with no vectors.
  auto empty = embedder_trampoline(scripted_embed, &script, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // The callback takes one dims for the whole call, so 3 and 4 cannot share a batch.
  auto mixed = embedder_trampoline(scripted_embed, &script, {entity_input(1, 3, {}), entity_input(2, 4, {})});
  ASSERT_FALSE(mixed.has_value());
  EXPECT_EQ(mixed.error(), "mixed vector embedding dimensions in one callback batch");
  auto zero = embedder_trampoline(scripted_embed, &script, {entity_input(1, 0, {})});
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error(), "vector embedding dimensions must be positive");
  EXPECT_EQ(script.calls, 0);
}

}  // namespace
}  // namespace zarn::ffi
