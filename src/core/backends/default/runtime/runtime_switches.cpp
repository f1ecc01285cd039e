/*
 * Holds the schema version check for writing statements and the two fast-path switches. Each
 * switch hands the raw environment text, null when unset, to one shared rule, so both accept the
 * same spellings.
 */
#include "core/backends/default/runtime/runtime_switches.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "core/backends/default/schema.h"
#include "core/backends/default/store.h"

namespace zarn::runtime {

void ensure_schema_writable(const backend::Store& db, std::string_view label) {
  // Only an exact match passes, so a newer stored version is refused just like an older one.
  if (db.schema_version == schema::kCurrentSchemaVersion) return;
  throw invalid_query(fmt::format(
      "Zarn database schema version {} is read-only in this runtime; run MIGRATE DATABASE to upgrade to "
      "schema version {} before executing {}",
      db.schema_version, schema::kCurrentSchemaVersion, label));
}

bool small_write_switch_value_enabled(const char* value) noexcept {
  if (value == nullptr) return true;
  std::string_view text(value);
  if (!is_utf8(text)) return true;
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kBlank);
  // A value of blanks alone counts as on. Returning here also keeps `npos` out of the length
  // computed below.
  if (first == std::string_view::npos) return true;
  // For " Off " the first non-blank is at 1 and the last at 3, so three characters remain and the
  // switch is off.
  text = text.substr(first, text.find_last_not_of(kBlank) - first + 1);
  std::string lowered(text);
  // Lowers ASCII letters only, independent of the locale.
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  constexpr std::array<std::string_view, 4> kOff = {"0", "false", "off", "no"};
  return std::find(kOff.begin(), kOff.end(), lowered) == kOff.end();
}

bool small_write_fast_path_enabled() { return small_write_switch_value_enabled(std::getenv("ZARN_SMALL_WRITE_FAST_PATH")); }

bool read_fast_path_enabled() { return small_write_switch_value_enabled(std::getenv("ZARN_READ_FAST_PATH")); }

}  // namespace zarn::runtime
