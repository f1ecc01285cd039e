/*
 * Keeps a vector sidecar and the check file beside it in agreement. Sealing records the sidecar's
 * length and hash after a save; verifying computes them again and throws when the text differs. A
 * match is remembered for the whole process under the identity of both files, so an unchanged
 * sidecar need not be hashed again until forgotten_rounds moves on. That identity joins the two
 * stats to the round, and verifying takes it both before and after reading.
 */
#include "core/backends/default/vector/sidecar_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <unordered_map>

#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/sidecar_file_identity.h"

namespace zarn::backend::vector {
namespace {

constexpr std::string_view kCheckHeader = "zarn-vector-sidecar-check 1";

// 64-bit FNV-1a over 8-byte words, then over the tail: not a defence
// against a forger, but every changed byte changes it.
struct SidecarHash {
  std::uint64_t length = 0;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
};

SidecarHash hash_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw sidecar_refusal("vector sidecar cannot be read: " + path);
  SidecarHash result;
  std::array<char, 1 << 16> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    // The last read comes up short and ends the loop, yet its bytes still count. Full reads are
    // multiples of 8, so only the last can leave a tail: 65541 bytes give 8192 words, then 5
    // single bytes.
    const auto got = static_cast<std::size_t>(in.gcount());
    std::size_t i = 0;
    for (; i + 8 <= got; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, buffer.data() + i, 8);
      result.hash = (result.hash ^ word) * 0x100000001b3ULL;
      // Multiplying carries a change only towards the high bits; the shift brings it back down to
      // the low ones.
      result.hash ^= result.hash >> 29;
    }
    for (; i < got; ++i) result.hash = (result.hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ULL;
    result.length += got;
  }
  if (in.bad()) throw sidecar_refusal("vector sidecar cannot be read: " + path);
  return result;
}

std::string check_text(const SidecarHash& h) {
  std::ostringstream out;
  out << kCheckHeader << '\n' << h.length << ' ' << std::hex << h.hash << '\n';
  return out.str();
}

void sync_path(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) throw sidecar_context_refusal("flush vector sidecar", std::strerror(errno));
  const int rc = ::fsync(fd);
  // Saved because close may overwrite errno before the message is built.
  const int saved = errno;
  ::close(fd);
  if (rc != 0) throw sidecar_context_refusal("flush vector sidecar", std::strerror(saved));
}

// Counts forget_checked_vector_sidecars() calls.
std::atomic<std::uint64_t> forgotten_rounds{0};

// The sidecars that matched their checks, by path; shared by every handle of
// the process. Bounded: past kMaxRemembered paths it starts over.
class CheckedSidecars {
 public:
  static constexpr std::size_t kMaxRemembered = 1024;

  bool holds(const std::string& path, const CheckedSidecarIdentity& identity) {
    const std::lock_guard lock(mutex_);
    const auto found = checked_.find(path);
    return found != checked_.end() && found->second == identity;
  }
  void remember(const std::string& path, const CheckedSidecarIdentity& identity) {
    const std::lock_guard lock(mutex_);
    if (checked_.size() >= kMaxRemembered) checked_.clear();
    checked_.insert_or_assign(path, identity);
  }
  void forget() noexcept {
    const std::lock_guard lock(mutex_);
    checked_.clear();
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, CheckedSidecarIdentity> checked_;
};

CheckedSidecars& checked_sidecars() {
  static CheckedSidecars sidecars;
  return sidecars;
}

}  // namespace

std::string sidecar_check_path(const std::string& sidecar_path) { return sidecar_path + ".check"; }

void seal_vector_sidecar(const std::string& sidecar_path) {
  // The sidecar reaches the disk before its check is written, so a check that survives a crash
  // does not vouch for bytes that were lost.
  sync_path(sidecar_path, O_RDONLY);
  const std::string check_path = sidecar_check_path(sidecar_path);
  {
    std::ofstream out(check_path, std::ios::binary | std::ios::trunc);
    out << check_text(hash_file(sidecar_path));
    // Flushed before the test so that a write still in the buffer fails here; the block then
    // closes the file before it is synced.
    out.flush();
    if (!out) throw sidecar_refusal("vector sidecar check cannot be written: " + check_path);
  }
  sync_path(check_path, O_RDONLY);
  // Syncing a file need not sync its name; the directory holds the entries of both.
  sync_path(std::filesystem::path(sidecar_path).parent_path().string(), O_RDONLY | O_DIRECTORY);
}

void verify_vector_sidecar(const std::string& sidecar_path) {
  // Taken before the files are read: a change while they are read shows at
  // the next check.
  const std::optional<CheckedSidecarIdentity> before = checked_sidecar_identity(sidecar_path);
  if (before && checked_sidecars().holds(sidecar_path, *before)) return;
  // A check file is one short line after the header; more is not one.
  std::ifstream in(sidecar_check_path(sidecar_path), std::ios::binary);
  std::array<char, 128> text{};
  in.read(text.data(), text.size());
  const std::string expected(text.data(), static_cast<std::size_t>(in.gcount()));
  // The text takes at most 66 bytes (28 for the header line, 20 digits, a space, 16 hex digits, a
  // newline), so a real check file ends inside the buffer and sets eof. A missing or longer one
  // does not, and is refused before the sidecar is hashed.
  if (!in.eof() || expected.empty() || expected != check_text(hash_file(sidecar_path)))
    throw sidecar_refusal("vector sidecar does not match its check: " + sidecar_path);
  if (before && checked_sidecar_identity(sidecar_path) == before) checked_sidecars().remember(sidecar_path, *before);
}

void forget_checked_vector_sidecars() noexcept {
  // An entry that a concurrent verify adds after the clear still carries the old round, so it no
  // longer compares equal and its sidecar is read again.
  forgotten_rounds.fetch_add(1, std::memory_order_acq_rel);
  checked_sidecars().forget();
}

std::optional<CheckedSidecarIdentity> checked_sidecar_identity(const std::string& sidecar_path) {
  // Read before the stats: a forget that falls in between leaves the older count here, which then
  // matches no later identity.
  const std::uint64_t round = forgotten_rounds.load(std::memory_order_acquire);
  const std::optional<SidecarFileIdentity> sidecar = sidecar_file_identity(sidecar_path);
  const std::optional<SidecarFileIdentity> check = sidecar_file_identity(sidecar_check_path(sidecar_path));
  if (!sidecar || !check) return std::nullopt;
  return CheckedSidecarIdentity{*sidecar, *check, round};
}

}  // namespace zarn::backend::vector
