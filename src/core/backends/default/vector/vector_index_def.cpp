/*
 * Decides which vector index specs are acceptable and answers a few questions derived from them.
 * Validation throws at the first broken rule, so one call reports one problem, with the two option
 * texts parsed last. The other functions tell stored-vector indexes from the rest, name their
 * source property, derive the sidecar paths and read the trace switch from the environment.
 */
#include "core/backends/default/vector/vector_index_def.h"

#include <algorithm>
#include <cstdlib>
#include <variant>

#include "base/utf8.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/json_value.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::backend::vector {
namespace {

// An empty text counts as blank, and so does one of white space alone.
bool blank_vector_text(std::string_view text) {
  // A text that is not UTF-8 has bytes that are no white space.
  return is_utf8(text) && types::sql_functions::trim_white_space(text).empty();
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

// With the metric "l1" the text reads: unsupported vector metric 'l1'; supported metrics are
// cosine, l2, and dot.
std::string quoted_refusal(std::string_view head, std::string_view value, std::string_view tail) {
  return std::string(head) + " '" + std::string(value) + "'; " + std::string(tail);
}

// A lone "*" does not count as a named property. The size test must come first, since front() on
// an empty vector is undefined.
bool single_stored_property(const VectorIndexSpec& spec) {
  return spec.properties.size() == 1 && spec.properties.front() != "*";
}

}  // namespace

void validate_options_json(std::string_view field, std::string_view text) {
  auto parsed = types::parse_json(text);
  if (!parsed) throw sidecar_context_refusal(field, parsed.error());
  // Being valid JSON is not enough: "[]" and "3" parse but are refused, while "{}" passes. The
  // keys inside the object are not looked at.
  if (!std::holds_alternative<types::JsonObject>(parsed->data))
    throw sidecar_refusal(std::string(field) + " must be a JSON object");
}

void validate_vector_index_spec(const VectorIndexSpec& spec) {
  if (blank_vector_text(spec.index_name)) throw sidecar_refusal("vector index name cannot be empty");
  if (spec.properties.empty()) throw sidecar_refusal("vector index requires at least one source property");
  if (std::any_of(spec.properties.begin(), spec.properties.end(), blank_vector_text))
    throw sidecar_refusal("vector index property name cannot be empty");
  // With an embedder, several properties or "*" are accepted; the limit to one named property
  // holds only without one.
  if (!spec.embedder && !single_stored_property(spec))
    throw sidecar_refusal("stored vector index '" + spec.index_name + "' requires exactly one vector source property");
  // embed_vector_batch casts this number to an unsigned size, where a negative one would turn into
  // a huge count.
  if (spec.dimensions <= 0) throw sidecar_refusal("vector index OPTIONS indexConfig.dimensions must be positive");
  // The comparison is exact, so "Cosine" is refused.
  if (!one_of(spec.metric, {"cosine", "l2", "dot"}))
    throw sidecar_refusal(quoted_refusal("unsupported vector metric", spec.metric,
                                      "supported metrics are cosine, l2, and dot"));
  if (spec.scalar_kind != "f32")
    throw sidecar_refusal(quoted_refusal("unsupported vector scalar_kind", spec.scalar_kind,
                                      "supported scalar_kind is f32"));
  if (spec.sidecar_engine != "usearch")
    throw sidecar_refusal(quoted_refusal("unsupported vector sidecar_engine", spec.sidecar_engine,
                                      "supported sidecar_engine is usearch"));
  if (!one_of(spec.cache_policy, {"none", "best_effort", "required"}))
    throw sidecar_refusal(quoted_refusal("unsupported vector cache_policy", spec.cache_policy,
                                      "supported policies are none, best_effort, and required"));
  if (spec.cache_engine != "row_blob_v1")
    throw sidecar_refusal(quoted_refusal("unsupported vector cache_engine", spec.cache_engine,
                                      "supported cache_engine is row_blob_v1"));
  if (spec.cache_schema_version <= 0) throw sidecar_refusal("vector cache_schema_version must be positive");
  validate_options_json("sidecar_options_json", spec.sidecar_options_json);
  validate_options_json("cache_options_json", spec.cache_options_json);
}

// Both conditions count: a spec without an embedder but with the policy "best_effort" can pass
// validation and is still not a stored-vector index.
bool is_stored_vector_index(const VectorIndexSpec& spec) { return !spec.embedder && spec.cache_policy == "none"; }

// Returns a reference into spec, which must therefore outlive its use. The check is repeated for
// callers that have not validated the spec.
const std::string& stored_vector_source_property(const VectorIndexSpec& spec) {
  if (!single_stored_property(spec))
    throw sidecar_refusal("stored vector index '" + spec.index_name + "' requires exactly one vector source property");
  return spec.properties.front();
}

// The database "graph.db" gives "graph.db.zarn-vector", next to the database file.
std::string vector_sidecar_root(std::string_view database_path) {
  return std::string(database_path) + ".zarn-vector";
}

std::string vector_index_sidecar_dir(std::string_view root, std::string_view index_name) {
  return fulltext::fulltext_sidecar_dir(root, index_name);
}

// Only the presence of the variable counts, so setting it to 0 also turns the trace on.
bool vector_trace_enabled() { return std::getenv("ZARN_VECTOR_TRACE") != nullptr; }

}  // namespace zarn::backend::vector
