/*
 * Turns the OPTIONS of a vector index command into the fields of a CreateVectorIndex record. The
 * option map is first flattened into a list of pointers to its entries, and the finders then
 * search that list by key. A finder yields nothing both for a missing key and for a value of the
 * wrong kind, so in either case resolve_vector_options falls back to the default or leaves the
 * optional field empty, without reporting a finding. The pointers refer to the caller's options,
 * which must outlive the list.
 */
#include "ql/analyzer/command_vector_options.h"

#include <array>
#include <limits>
#include <utility>

namespace zarn::ql {

namespace {

// Works on A to Z alone and ignores the locale, so the bytes of non-ASCII text pass through
// unchanged.
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The entries form the outer loop, so the order in which the options were written decides, not the
// order of the aliases. With similarity_function: 'dot' written before metric: 'l2', the result is
// 'dot'. The returned pointer refers into the parsed options.
const ParseOptionValue* find_option(const std::vector<const ParseOptionEntry*>& entries,
                                    std::initializer_list<std::string_view> aliases) {
  for (const ParseOptionEntry* entry : entries) {
    for (std::string_view alias : aliases) {
      if (equals_ignoring_ascii_case(entry->key, alias)) return &entry->value;
    }
  }
  return nullptr;
}

std::string lowercase(std::string text) {
  for (char& c : text) c = ascii_lower(c);
  return text;
}

// euclidean and l2 are "l2"; inner_product, max_inner_product and dot are
// "dot"; any other text is kept, lower-cased.
std::string normalize_metric(std::string metric) {
  // Lower-casing comes first so that "Euclidean" or "L2" also reach the comparisons below. An
  // unknown name such as "Foo" is not refused here and comes out as "foo".
  metric = lowercase(std::move(metric));
  if (metric == "euclidean" || metric == "l2") return "l2";
  if (metric == "inner_product" || metric == "max_inner_product" || metric == "dot") return "dot";
  return metric;
}

std::string_view trim(std::string_view text) noexcept {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  // Once a non-space character is found, the search from the end must succeed too. For "  {} "
  // first is 2 and the last match is 3, which gives a length of 2.
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The given HNSW options as a JSON object, unless other sidecar options are
// given, which then win.
std::string sidecar_options(const std::vector<const ParseOptionEntry*>& entries) {
  // This array fixes the order of the keys in the JSON, whatever order the options were written
  // in.
  static constexpr std::array<std::string_view, 3> kHnsw{"vector.hnsw.m", "vector.hnsw.ef_construction",
                                                         "vector.hnsw.ef_search"};
  std::string fragments;
  for (std::string_view name : kHnsw) {
    if (const auto value = find_integer_option(entries, {name})) {
      if (!fragments.empty()) fragments += ",";
      // The names are the literals above and the values are integers, so nothing needs escaping.
      // Options m = 16 and ef_search = 64 end as {"vector.hnsw.m":16,"vector.hnsw.ef_search":64}.
      fragments += "\"" + std::string(name) + "\":" + std::to_string(*value);
    }
  }
  std::optional<std::string> given = find_text_option(entries, {"sidecar_options_json", "sidecarOptionsJson"});
  if (fragments.empty()) return given ? std::move(*given) : std::string("{}");
  // The two sources are never merged: a given text other than "{}" replaces the HNSW fragments
  // entirely. A given "{}", with or without spaces around it, counts as no options and lets the
  // fragments through.
  if (given && trim(*given) != "{}") return std::move(*given);
  return "{" + fragments + "}";
}

}  // namespace

std::vector<const ParseOptionEntry*> flatten_vector_options(const std::optional<ParseOptionMap>& options) {
  std::vector<const ParseOptionEntry*> flat;
  if (!options) return flat;
  for (const ParseOptionEntry& entry : options->entries) {
    flat.push_back(&entry);
    const auto* map = std::get_if<types::Box<ParseOptionMap>>(&entry.value.value);
    // The indexConfig entry itself stays in the list. When its value is not a map it is treated
    // like an ordinary entry.
    if (map == nullptr || !equals_ignoring_ascii_case(entry.key, "indexConfig")) continue;
    for (const ParseOptionEntry& inner : (*map)->entries) flat.push_back(&inner);
  }
  return flat;
}

std::optional<std::string> find_text_option(const std::vector<const ParseOptionEntry*>& entries,
                                            std::initializer_list<std::string_view> aliases) {
  const ParseOptionValue* value = find_option(entries, aliases);
  if (value == nullptr) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&value->value)) return *text;
  return std::nullopt;
}

std::optional<std::int64_t> find_integer_option(const std::vector<const ParseOptionEntry*>& entries,
                                                std::initializer_list<std::string_view> aliases) {
  const ParseOptionValue* value = find_option(entries, aliases);
  if (value == nullptr) return std::nullopt;
  const auto* integer = std::get_if<std::uint64_t>(&value->value);
  // Larger values would turn negative in the cast below, so they count as not given:
  // 9223372036854775808 for dimensions ends as the default 0.
  if (integer == nullptr || *integer > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(*integer);
}

void resolve_vector_options(const std::optional<ParseOptionMap>& options, CreateVectorIndex& index) {
  const std::vector<const ParseOptionEntry*> entries = flatten_vector_options(options);
  const auto text_or = [&](std::initializer_list<std::string_view> aliases, std::string fallback) {
    std::optional<std::string> given = find_text_option(entries, aliases);
    return given ? std::move(*given) : std::move(fallback);
  };
  index.dimensions = find_integer_option(entries, {"dimensions", "vector.dimensions"}).value_or(0);
  std::optional<std::string> metric =
      find_text_option(entries, {"metric", "similarity_function", "vector.similarity_function"});
  // A given metric has to be normalized, which text_or does not do, so it is resolved separately.
  index.metric = metric ? normalize_metric(std::move(*metric)) : std::string("cosine");
  index.scalar_kind = text_or({"scalar_kind", "scalarKind"}, "f32");
  index.sidecar_engine = text_or({"sidecar_engine", "sidecarEngine"}, "usearch");
  index.embedder = find_text_option(entries, {"embedder", "zarn.embedder"});
  // The default depends on the embedder, so index.embedder must be set before this line:
  // "required" with an embedder, "none" without one.
  index.cache_policy = text_or({"cache_policy", "cachePolicy"}, index.embedder ? "required" : "none");
  index.cache_engine = text_or({"cache_engine", "cacheEngine"}, "row_blob_v1");
  index.cache_schema_version = find_integer_option(entries, {"cache_schema_version", "cacheSchemaVersion"}).value_or(1);
  index.embedder_fingerprint =
      find_text_option(entries, {"embedder_fingerprint", "embedderFingerprint", "zarn.embedder_fingerprint"});
  index.cache_options_json = text_or({"cache_options_json", "cacheOptionsJson"}, "{}");
  index.sidecar_options_json = sidecar_options(entries);
}

}  // namespace zarn::ql
