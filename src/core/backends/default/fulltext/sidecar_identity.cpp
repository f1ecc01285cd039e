/*
 * Decides, from two small files in a sidecar root, whether an index may be searched as it stands.
 * Both files go through one reader, which tells a missing file from a broken one and holds the
 * content to the identity rules. The check reads the required identity first and stops there when
 * it is absent; only otherwise does the ready one matter. Read failures are reworded to name the
 * index and the identity concerned.
 */
#include "core/backends/default/fulltext/sidecar_identity.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/engine_error.h"
#include "base/utf8.h"
#include "core/backends/default/sidecar_errors.h"

namespace zarn::backend::fulltext {
namespace {

std::optional<std::string> read_identity_file(std::string_view root, std::string_view file_name) {
  const std::filesystem::path path = std::filesystem::path(root) / file_name;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Tested before ec, because status() may also set ec for a path that does not exist, and absence
  // is a normal answer here, not an error.
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (ec) throw io_error(ec.message());
  std::ifstream in(path, std::ios::binary);
  if (!in) throw io_error(std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw io_error(std::strerror(errno));
  // Valid UTF-8 outside ASCII is still refused by validate_identity; this step gives undecodable
  // bytes their own message.
  if (const auto bad = check_utf8(text)) throw index_error("auxiliary index identity is not UTF-8: " + bad->message());
  validate_identity(text);
  return text;
}

std::string quoted_or_absent(const std::optional<std::string>& identity) {
  return identity ? "'" + *identity + "'" : "absent";
}

}  // namespace

void validate_identity(std::string_view text) {
  if (text.empty()) throw index_error("auxiliary index identity cannot be empty");
  if (text.size() > kMaxIdentityBytes)
    throw index_error("auxiliary index identity is " + std::to_string(text.size()) + " bytes; maximum is " +
                        std::to_string(kMaxIdentityBytes));
  for (const char c : text) {
    // A trailing newline (0x0A) is refused too, so the file must end with the identity itself.
    // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7E
    // where it is not.
    if (c < 0x20 || c > 0x7E) throw index_error("auxiliary index identity must contain printable ASCII only");
  }
}

std::optional<std::string> read_required_identity(std::string_view root) {
  return read_identity_file(root, kRequiredIdentityFile);
}

std::optional<std::string> read_ready_identity(std::string_view root) {
  return read_identity_file(root, kReadyIdentityFile);
}

bool check_sidecar_identity(std::string_view root, std::string_view kind_word, std::string_view index_name) {
  const auto read_or_fail = [&](auto reader, std::string_view which) {
    try {
      return reader(root);
    } catch (const EngineError& e) {
      throw sidecar_refusal("failed to read " + std::string(which) + " " + std::string(kind_word) +
                             " sidecar identity for index '" + std::string(index_name) + "': " + e.message());
    }
  };
  const auto required = read_or_fail(read_required_identity, "required");
  if (!required) return false;
  const auto ready = read_or_fail(read_ready_identity, "ready");
  // The required identity holds a value here, so an absent ready identity never compares equal and
  // falls through to the refusal.
  if (ready == required) return true;
  throw sidecar_refusal(std::string(kind_word) + " index '" + std::string(index_name) +
                         "' is unavailable while its local sidecar is being reconciled; required identity is '" +
                         *required + "', ready identity is " + quoted_or_absent(ready));
}

std::string sidecar_invalid_message(std::string_view kind_word, std::string_view index_name,
                                    std::string_view failure_text) {
  return std::string(kind_word) + " index '" + std::string(index_name) +
         "' is unavailable because its local sidecar is invalid; reconciliation is required: " +
         std::string(failure_text);
}

}  // namespace zarn::backend::fulltext
