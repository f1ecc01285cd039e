/*
 * Names, opens, saves and deletes the index files of a vector index. Opening goes from the row's
 * token to a path, through the check file, into HnswIndex and then through a comparison with the
 * row, the same way for loaded and mapped indexes. Saving prunes old generations, writes the file
 * under the new token and seals it last. Cleaning up works from a directory listing and recognises
 * files by name alone, so the name helpers decide what may be deleted.
 */
#include "core/backends/default/vector/sidecar_files.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/vector/hnsw_options.h"
#include "core/backends/default/vector/sidecar_check.h"
#include "core/backends/default/vector/vector_catalog.h"

namespace zarn::backend::vector {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSidecarPrefix = "index-";
constexpr std::string_view kSidecarSuffix = ".usearch";
constexpr std::string_view kLegacySidecarName = "index.usearch";

std::string sidecar_file_name(std::string_view token) {
  return std::string(kSidecarPrefix) + std::string(token) + std::string(kSidecarSuffix);
}

constexpr std::string_view kCheckSuffix = ".usearch.check";

// The size test keeps prefix and suffix from overlapping and the subtraction below from wrapping
// on a short name. An empty token passes: "index-.usearch" has this form.
bool has_sidecar_form(std::string_view name, std::string_view suffix) {
  return name.size() >= kSidecarPrefix.size() + suffix.size() && name.substr(0, kSidecarPrefix.size()) == kSidecarPrefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// A sidecar or the check file beside one.
bool is_sidecar_file_name(std::string_view name) {
  return name == kLegacySidecarName || name == std::string(kLegacySidecarName) + ".check" ||
         has_sidecar_form(name, kSidecarSuffix) || has_sidecar_form(name, kCheckSuffix);
}

// The token of "index-<token>.usearch" or of its check file; none for the
// legacy name.
std::optional<std::string_view> token_of_file(std::string_view name) {
  // At most one suffix fits, since a check file ends in ".check". "index-abc.usearch.check" has 23
  // characters; less 6 for the prefix and 14 for the suffix, 3 remain: "abc". The result points
  // into `name` and lives no longer than it.
  for (const std::string_view suffix : {kCheckSuffix, kSidecarSuffix}) {
    if (has_sidecar_form(name, suffix))
      return name.substr(kSidecarPrefix.size(), name.size() - kSidecarPrefix.size() - suffix.size());
  }
  return std::nullopt;
}

void check_sidecar_path_utf8(const std::string& path) {
  if (!is_utf8(path)) throw sidecar_refusal("vector sidecar path is not UTF-8: " + path);
}

// Returns a reference into `spec`, which must outlive its use.
const std::string& committed_token(const VectorIndexSpec& spec) {
  if (!spec.sidecar_token)
    throw sidecar_refusal("vector sidecar for index '" + spec.index_name + "' has no committed sidecar token");
  validate_vector_sidecar_token(*spec.sidecar_token);
  return *spec.sidecar_token;
}

void remove_sidecar_file(const fs::path& path) {
  std::error_code ec;
  // A file that is already gone sets no error, so deleting it twice is harmless.
  fs::remove(path, ec);
  if (ec) throw sidecar_io_error("remove stale vector sidecar", ec.message());
}

// The regular files of the index's directory that are sidecar files, with
// their names; none when the directory does not exist.
std::vector<std::pair<fs::path, std::string>> sidecar_files_of(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::string>> files;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return files;
  fs::directory_iterator it(dir, ec);
  if (ec) throw sidecar_io_error("read vector sidecar dir", ec.message());
  // A failed increment also turns the iterator into the end iterator, so the loop stops and the
  // error is picked up by the test after it.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw sidecar_io_error("read vector sidecar entry", ec.message());
    const bool regular = it->is_regular_file(ec);  // follows links
    if (ec) throw sidecar_io_error("read vector sidecar entry", ec.message());
    std::string name = it->path().filename().string();
    // Directories, names that are not UTF-8 and files of other forms are passed over, so no caller
    // deletes them.
    if (regular && is_utf8(name) && is_sidecar_file_name(name)) files.emplace_back(it->path(), std::move(name));
  }
  if (ec) throw sidecar_io_error("read vector sidecar dir", ec.message());
  return files;
}

// Deletes the generation files older than the one committed before `token`.
void prune_superseded_sidecars(const fs::path& dir, std::string_view token) {
  const auto generation = vector_sidecar_token_generation(token);
  // Generations 0 and 1 have no file old enough to delete, and 0 - 1 would wrap to the largest
  // number.
  if (!generation || *generation < 2) return;
  const std::uint64_t committed = *generation - 1;
  for (const auto& [path, name] : sidecar_files_of(dir)) {
    const std::optional<std::string_view> inner = token_of_file(name);
    const auto older = inner ? vector_sidecar_token_generation(*inner) : std::nullopt;
    // Saving generation 5 takes 4 as committed and deletes 3 and below; 4 stays for readers of the
    // committed row. The legacy file and tokens of another form have no generation and are left to
    // remove_stale_vector_sidecars.
    if (older && *older < committed) remove_sidecar_file(path);
  }
}

HnswIndex open_checked_sidecar(std::string_view root, const VectorIndexSpec& spec, bool view) {
  const std::string path = vector_sidecar_path(root, spec);
  check_sidecar_path_utf8(path);
  // The bytes are checked before HnswIndex reads them, so a cut or changed file is refused here
  // rather than parsed.
  verify_vector_sidecar(path);
  // The lambda confines the catch to the opening itself and turns HnswError into the refusal that
  // the other checks throw.
  HnswIndex index = [&] {
    try {
      return view ? HnswIndex::view(path) : HnswIndex::load(path);
    } catch (const HnswError& e) {
      throw sidecar_context_refusal(view ? "open vector sidecar view" : "open vector sidecar", e.what());
    }
  }();
  apply_search_expansion(index, spec);
  check_vector_sidecar(index, spec);
  return index;
}

}  // namespace

void validate_vector_sidecar_token(std::string_view token) {
  // Neither '/' nor '.' passes, so a file name built from a token stays inside the index's
  // directory.
  const bool valid = !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!valid) throw sidecar_refusal("invalid vector sidecar token '" + std::string(token) + "'");
}

std::string vector_sidecar_token_for_generation(std::uint64_t generation) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token = "g0000000000000000";
  // Fills the digits from the right and stops before the 'g'. Generation 26 is 0x1a and gives "g",
  // fourteen zeros and "1a". Sixteen digits hold all 64 bits, and the fixed width makes tokens
  // sort as their numbers do.
  for (std::size_t i = token.size() - 1; i >= 1; --i) {
    token[i] = kHex[generation & 0xF];
    generation >>= 4;
  }
  return token;
}

std::optional<std::uint64_t> vector_sidecar_token_generation(std::string_view token) {
  // Sixteen digits fill the 64 bits exactly, so the shifts below cannot overflow. Upper-case
  // digits are refused, which leaves each generation a single spelling.
  if (token.size() != 17 || token[0] != 'g') return std::nullopt;
  std::uint64_t generation = 0;
  for (const char c : token.substr(1)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    generation = generation << 4 | static_cast<std::uint64_t>(digit);
  }
  return generation;
}

std::string next_vector_sidecar_token(sqlite3* db, std::string_view index_name) {
  // SQLite lets one connection write at a time, so while this lock is held no other can commit a
  // new generation between the read below and the save. A transaction that has only read does not
  // pass.
  if (sqlite3_txn_state(db, "main") != SQLITE_TXN_WRITE)
    throw internal_error("vector sidecar of index '" + std::string(index_name) +
                         "' saved without holding the database write lock");
  const std::int64_t generation = vector_index_generation(db, index_name);
  return vector_sidecar_token_for_generation(static_cast<std::uint64_t>(generation) + 1);
}

std::string vector_sidecar_path_for_token(std::string_view root, std::string_view index_name,
                                          std::string_view token) {
  validate_vector_sidecar_token(token);
  return (fs::path(vector_index_sidecar_dir(root, index_name)) / sidecar_file_name(token)).string();
}

std::string vector_sidecar_path(std::string_view root, const VectorIndexSpec& spec) {
  return vector_sidecar_path_for_token(root, spec.index_name, committed_token(spec));
}

HnswMetric vector_metric_kind(const VectorIndexSpec& spec) {
  if (spec.metric == "cosine") return HnswMetric::Cosine;
  if (spec.metric == "l2") return HnswMetric::L2Squared;
  if (spec.metric == "dot") return HnswMetric::InnerProduct;
  throw sidecar_refusal("unsupported vector metric '" + spec.metric + "'");
}

void check_vector_sidecar(const HnswIndex& index, const VectorIndexSpec& spec) {
  // Compared with the row because a file can match its check and still belong to other settings:
  // the check covers the bytes, not what the catalog expects of them.
  if (static_cast<std::int64_t>(index.dimensions()) != spec.dimensions)
    throw sidecar_refusal("vector sidecar dimensions are " + std::to_string(index.dimensions()) + " but index '" +
                       spec.index_name + "' expects " + std::to_string(spec.dimensions));
  const HnswMetric expected = vector_metric_kind(spec);
  if (index.metric() != expected) throw sidecar_refusal("vector sidecar metric does not match index '" + spec.index_name + "'");
  if (!index.stores_f32())
    throw sidecar_refusal("vector sidecar scalar kind does not match index '" + spec.index_name + "'");
  if (index.multi())
    throw sidecar_refusal("vector sidecar for index '" + spec.index_name +
                       "' unexpectedly allows multiple vectors per key");
}

HnswIndex open_vector_sidecar(std::string_view root, const VectorIndexSpec& spec) {
  return open_checked_sidecar(root, spec, /*view=*/false);
}

HnswIndex open_vector_sidecar_view(std::string_view root, const VectorIndexSpec& spec) {
  return open_checked_sidecar(root, spec, /*view=*/true);
}

void save_vector_sidecar(std::string_view root, const VectorIndexSpec& spec, std::string_view token,
                         const HnswIndex& index) {
  const fs::path dir = vector_index_sidecar_dir(root, spec.index_name);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw sidecar_io_error("create vector sidecar", ec.message());
  const std::string path = vector_sidecar_path_for_token(root, spec.index_name, token);
  // Runs before the new file is written, so the old generations' space is free by then. The
  // committed generation is not touched, and a save that fails later leaves it usable.
  prune_superseded_sidecars(dir, token);
  // Unlinking rather than writing over the file gives the new one its own inode; a mapping of the
  // old file keeps its old bytes.
  if (fs::exists(path, ec)) remove_sidecar_file(path);
  check_sidecar_path_utf8(path);
  try {
    index.save(path);
  } catch (const HnswError& e) {
    throw sidecar_context_refusal("save vector sidecar", e.what());
  }
  // Comes last: until the new check is written, the saved file has none that matches and
  // verify_vector_sidecar refuses it.
  seal_vector_sidecar(path);
}

VectorSidecarKey stat_vector_sidecar(std::string_view root, const VectorIndexSpec& spec) {
  VectorSidecarKey key;
  key.path = vector_sidecar_path(root, spec);
  struct stat info {};
  if (::stat(key.path.c_str(), &info) != 0) throw sidecar_io_error("stat vector sidecar", std::strerror(errno));
  // A time before the epoch would wrap when made unsigned, so it stays unset and the other fields
  // tell the files apart.
  if (info.st_mtim.tv_sec >= 0)
    key.modified_ns = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
                      static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  key.metric = spec.metric;
  key.scalar_kind = spec.scalar_kind;
  key.sidecar_options_json = spec.sidecar_options_json;
  key.dimensions = spec.dimensions;
  key.file_length = static_cast<std::uint64_t>(info.st_size);
  return key;
}

namespace {

std::vector<fs::path> stale_vector_sidecars(std::string_view root, const VectorIndexSpec& spec) {
  std::vector<fs::path> out;
  // Without a committed token nothing can be told to be stale, so nothing is deleted.
  if (!spec.sidecar_token) return out;
  validate_vector_sidecar_token(*spec.sidecar_token);
  const std::string keep = sidecar_file_name(*spec.sidecar_token);
  for (auto& [path, name] : sidecar_files_of(vector_index_sidecar_dir(root, spec.index_name))) {
    // Comparing tokens as well as names keeps the committed file's check file. The legacy name has
    // no token and so counts as stale.
    if (name != keep && token_of_file(name) != std::optional<std::string_view>(*spec.sidecar_token))
      out.push_back(std::move(path));
  }
  return out;
}

}  // namespace

bool has_stale_vector_sidecars(std::string_view root, const VectorIndexSpec& spec) {
  // Uses the same list as the removal, so the two cannot disagree about a file.
  return !stale_vector_sidecars(root, spec).empty();
}

// A file saved under a token that `spec` does not carry yet counts as stale too, so after a save
// this needs the row with the new token.
void remove_stale_vector_sidecars(std::string_view root, const VectorIndexSpec& spec) {
  for (const fs::path& path : stale_vector_sidecars(root, spec)) remove_sidecar_file(path);
}

}  // namespace zarn::backend::vector
