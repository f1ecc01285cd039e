/*
 * Holds the rules for a full-text definition: which properties it takes in, which rows are
 * refused, and where its sidecar lives. It touches neither the database nor the disk.
 */
#include "core/backends/default/fulltext/fulltext_index_def.h"

#include <algorithm>
#include <filesystem>

#include "base/utf8.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/sql_functions/text_ops.h"

namespace zarn::backend::fulltext {
namespace {

// The UTF-8 test comes first, so only valid text reaches the trimming.
bool blank_text(std::string_view text) {
  // A text that is not UTF-8 has bytes that are no white space.
  return is_utf8(text) && types::sql_functions::trim_white_space(text).empty();
}

}  // namespace

std::string_view entity_kind_column(EntityKind kind) {
  return kind == EntityKind::Node ? "NODE" : "RELATIONSHIP";
}

std::string_view entity_kind_word(EntityKind kind) { return kind == EntityKind::Node ? "node" : "relationship"; }

bool FulltextIndexSpec::indexes_all_text() const {
  // Only an entry that is exactly "*" counts; "title*" is an ordinary name.
  return std::find(properties.begin(), properties.end(), "*") != properties.end();
}

bool FulltextIndexSpec::wants_property(std::string_view name) const {
  return indexes_all_text() || std::find(properties.begin(), properties.end(), name) != properties.end();
}

// Labels are not checked, since an empty list is valid and covers every entity.
void validate_fulltext_index_spec(const FulltextIndexSpec& spec) {
  if (blank_text(spec.index_name)) throw sidecar_refusal("fulltext index name cannot be empty");
  if (spec.properties.empty()) throw sidecar_refusal("fulltext index requires at least one property or n.*");
  if (std::any_of(spec.properties.begin(), spec.properties.end(), blank_text))
    throw sidecar_refusal("fulltext index property name cannot be empty");
  if (spec.analyzer != "standard" && spec.analyzer != "default")
    throw sidecar_refusal("unsupported fulltext analyzer '" + spec.analyzer + "'; supported analyzer is 'standard'");
}

std::string fulltext_sidecar_root(std::string_view database_path) {
  // The suffix is appended to the whole file name, so "data/g.db" gives "data/g.db.zarn-fts"
  // beside the database.
  return std::string(database_path) + ".zarn-fts";
}

std::string fulltext_sidecar_dir(std::string_view root, std::string_view index_name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string component;
  component.reserve(index_name.size() * 2);
  for (const char c : index_name) {
    // Without the cast, a byte from 0x80 up could be negative and index outside kHex. Byte 0xC3
    // gives 12 and 3, hence "c3". Names differing only in case stay apart even where the file
    // system ignores case: "A" is "41", "a" is "61".
    const auto b = static_cast<unsigned char>(c);
    component.push_back(kHex[b >> 4]);
    component.push_back(kHex[b & 0xF]);
  }
  return (std::filesystem::path(root) / component).string();
}

}  // namespace zarn::backend::fulltext
