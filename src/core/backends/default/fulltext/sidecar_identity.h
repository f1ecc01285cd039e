#pragma once
// The identity files of a sidecar root. A process that deploys sidecars
// writes the identity they must match to ".zarn-required-identity" and,
// once the sidecars are in place, the identity they hold to
// ".zarn-ready-identity". The library only reads them: while a required
// identity exists it never repairs the sidecars itself, and searches only
// once the ready identity equals it. Shared by the full-text and the vector
// sidecar roots.

#include <optional>
#include <string>
#include <string_view>

namespace zarn::backend::fulltext {

inline constexpr std::string_view kRequiredIdentityFile = ".zarn-required-identity";
inline constexpr std::string_view kReadyIdentityFile = ".zarn-ready-identity";
inline constexpr std::size_t kMaxIdentityBytes = 256;

// The identity: the whole file, 1 to 256 printable ASCII bytes, no trimming.
// None when the file does not exist. Throws a Message error whose text is the
// file-system error or the broken rule.
std::optional<std::string> read_required_identity(std::string_view root);
std::optional<std::string> read_ready_identity(std::string_view root);

// Throws the rule an identity text breaks, if any.
void validate_identity(std::string_view text);

// Whether the sidecar of that index may be searched as it is: false when no
// required identity exists (the caller may repair the sidecar), true when the
// ready identity equals the required one; otherwise throws the reason the
// sidecar is unavailable. kind_word is "fulltext" or "vector".
bool check_sidecar_identity(std::string_view root, std::string_view kind_word, std::string_view index_name);

// The failure of a sidecar declared ready that does not open or verify;
// failure_text is the rendered text of that failure.
std::string sidecar_invalid_message(std::string_view kind_word, std::string_view index_name,
                                    std::string_view failure_text);

}  // namespace zarn::backend::fulltext
