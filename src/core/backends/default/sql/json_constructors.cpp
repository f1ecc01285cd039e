#include "core/backends/default/sql/json_constructors.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace zarn::sql {

namespace {

// Arguments of one call: SQLite's limit is 1000.
constexpr std::size_t kMaxCallArgs = 1000;

template <class Item, class Argument>
std::string call_sql(std::string_view function, std::span<const Item> items, Argument argument) {
  std::string out(function);
  out += '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    argument(out, items[i]);
  }
  return out + ')';
}

// One aggregate over the members of every chunk, chunk after chunk, members
// in order; `chunks` is a JSON array of the chunks. A member read back by
// json_each is a JSON value as json_array takes it, but for booleans, which
// json_each gives as 1 and 0.
std::string flattened_sql(std::string_view aggregate, std::string_view key_argument, const std::string& chunks) {
  return fmt::format(
      "json((SELECT {0}({1}CASE __zarn_member.type WHEN 'true' THEN json('true') WHEN 'false' THEN json('false') "
      "ELSE __zarn_member.value END ORDER BY __zarn_chunk.key, __zarn_member.id) FROM json_each({2}) AS __zarn_chunk, "
      "json_each(__zarn_chunk.value) AS __zarn_member))",
      aggregate, key_argument, chunks);
}

// The calls over `items` taken `per_call` at a time.
template <class Item, class Argument>
std::vector<std::string> chunk_calls(std::string_view function, std::span<const Item> items, std::size_t per_call,
                                     Argument argument) {
  std::vector<std::string> chunks;
  for (std::size_t at = 0; at < items.size(); at += per_call) {
    chunks.push_back(call_sql(function, items.subspan(at, std::min(per_call, items.size() - at)), argument));
  }
  return chunks;
}

void append_item(std::string& out, const std::string& item) { out += item; }

void append_entry(std::string& out, const std::pair<std::string, std::string>& entry) {
  out += entry.first;
  out += ", ";
  out += entry.second;
}

}  // namespace

std::string json_array_sql(std::span<const std::string> items) {
  if (items.size() <= kMaxCallArgs) return call_sql("json_array", items, append_item);
  const std::vector<std::string> chunks = chunk_calls("json_array", items, kMaxCallArgs, append_item);
  return flattened_sql("json_group_array", "", json_array_sql(chunks));
}

std::string json_object_sql(std::span<const std::pair<std::string, std::string>> entries) {
  constexpr std::size_t kPerCall = kMaxCallArgs / 2;
  if (entries.size() <= kPerCall) return call_sql("json_object", entries, append_entry);
  const std::vector<std::string> chunks = chunk_calls("json_object", entries, kPerCall, append_entry);
  return flattened_sql("json_group_object", "__zarn_member.key, ", json_array_sql(chunks));
}

}  // namespace zarn::sql
