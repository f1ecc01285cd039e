#include "core/backends/default/vector/hnsw_index.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <usearch/index_dense.hpp>

#include "core/backends/default/vector/exact_vector_lookup.h"
#include "core/backends/default/vector/sidecar_file_identity.h"

namespace zarn::backend::vector {

namespace usearch = unum::usearch;

struct HnswIndex::Impl {
  Impl() = default;
  explicit Impl(usearch::index_dense_t made) : index(std::move(made)) {}

  usearch::index_dense_t index;
  // Removed keys renamed into the retired range; see kRetiredKeyBase.
  std::size_t retired = 0;
  // Keys linked from retired nodes whose places an add has taken.
  std::vector<std::uint64_t> unlinked;
  // The file the index was loaded from or maps, while it holds the same
  // vectors; its lookup is shared with other indexes opened from it.
  std::optional<std::pair<std::string, SidecarFileIdentity>> source;
  // The live vectors by value, taken by the first search and dropped by
  // every change; searches of one index may run concurrently.
  std::mutex exact_mutex;
  std::shared_ptr<const ExactVectorLookup> exact;

  void forget_exact() {
    const std::lock_guard<std::mutex> lock(exact_mutex);
    source.reset();
    exact.reset();
  }
  // The live keys whose stored vector equals `query`.
  std::vector<std::uint64_t> exact_matches(const float* query);
  // Files are saved once under a new name, so the identity taken after
  // opening one is that of the bytes read.
  void remember_source(const std::string& path) {
    if (std::optional<SidecarFileIdentity> identity = sidecar_file_identity(path)) source.emplace(path, *identity);
  }
};

namespace {

// A removed key is renamed into the retired range and its node stays in the
// graph, out of every result, until an add takes its place. The library
// drops a node's links when an add reuses it and cannot show the links of a
// node it removed; a retired node's links stay visible, so the keys they lead
// to are kept for relink_unreached when its place is taken. Retired keys are
// kRetiredKeyBase + [0, retired): node ids never reach this range.
constexpr std::uint64_t kRetiredKeyBase = std::uint64_t{1} << 63;

bool is_retired_key(std::uint64_t key) { return key >= kRetiredKeyBase; }

// Takes the message out of a library error, which would otherwise throw
// from its destructor.
std::string take_hnsw_error(usearch::error_t& error) {
  const char* text = error.release();
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

// Runs a library call, turning whatever it throws into HnswError.
template <class Body>
auto hnsw_call(Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const HnswError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw HnswError("out of memory");
  } catch (const std::exception& e) {
    throw HnswError(e.what());
  }
}

template <class Result>
void check_hnsw_result(Result& result) {
  if (!result) throw HnswError(take_hnsw_error(result.error));
}

usearch::metric_kind_t library_metric(HnswMetric metric) {
  switch (metric) {
    case HnswMetric::Cosine: return usearch::metric_kind_t::cos_k;
    case HnswMetric::L2Squared: return usearch::metric_kind_t::l2sq_k;
    case HnswMetric::InnerProduct: return usearch::metric_kind_t::ip_k;
  }
  return usearch::metric_kind_t::cos_k;
}

// The retired keys of a saved index: a doubling probe, then a binary search
// for the first free one.
std::size_t count_retired_keys(const usearch::index_dense_t& index) {
  const auto retired = [&](std::size_t n) { return index.contains(kRetiredKeyBase + n); };
  if (!retired(0)) return 0;
  std::size_t present = 0;
  std::size_t absent = 1;
  while (retired(absent)) {
    present = absent;
    absent *= 2;
  }
  while (absent - present > 1) {
    const std::size_t middle = present + (absent - present) / 2;
    (retired(middle) ? present : absent) = middle;
  }
  return absent;
}

// The live keys the node of `key` links to; retired nodes need no relinking.
void append_linked_keys(const usearch::index_dense_t& index, std::uint64_t key, std::vector<std::uint64_t>& out) {
  if (!index.contains(key)) return;
  for (std::size_t level = 0; level <= index.level_of(key); ++level) {
    for (const auto member : index.neighbors(key, level)) {
      const auto linked = static_cast<std::uint64_t>(member.key);
      if (linked != static_cast<std::uint64_t>(index.free_key()) && !is_retired_key(linked)) out.push_back(linked);
    }
  }
}

}  // namespace

HnswIndex::HnswIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HnswIndex::HnswIndex(HnswIndex&&) noexcept = default;
HnswIndex& HnswIndex::operator=(HnswIndex&&) noexcept = default;
HnswIndex::~HnswIndex() = default;

HnswIndex HnswIndex::create(const HnswCreateOptions& options) {
  return hnsw_call([&] {
    const usearch::metric_punned_t metric(options.dimensions, library_metric(options.metric),
                                          usearch::scalar_kind_t::f32_k);
    usearch::index_dense_config_t config(options.connectivity, options.expansion_add, options.expansion_search);
    config.multi = false;
    auto made = usearch::index_dense_t::make(metric, config);
    check_hnsw_result(made);
    return HnswIndex(std::make_unique<Impl>(std::move(made.index)));
  });
}

namespace {

// The index's key table grows inside a noexcept call through an allocator
// that throws, so a failed allocation there would end the process. Before
// it grows, the bytes it and the slot table take, plus `also` bytes the
// caller allocates first, are allocated once here, where failing is an
// error: under memory pressure the call fails cleanly instead.
void require_room_for_members(std::size_t members, std::uintmax_t also = 0) {
  constexpr std::size_t kLimit = std::numeric_limits<std::size_t>::max() / 64;
  std::size_t slots = 1;
  while (slots < members + members / 2 + 1) {
    if (slots > kLimit) throw HnswError("failed to reserve memory");
    slots *= 2;
  }
  constexpr std::size_t kKeyTableBytesPerSlot = 16;
  constexpr std::size_t kSlotTableBytesPerMember = sizeof(void*);
  if (also > kLimit) throw HnswError("failed to reserve memory");
  void* probe = std::malloc(slots * kKeyTableBytesPerSlot + members * kSlotTableBytesPerMember +
                            static_cast<std::size_t>(also));
  if (probe == nullptr) throw HnswError("failed to reserve memory");
  std::free(probe);
}

// The same for a load or a view of the file at `path`: the members its
// header counts, after the file's own bytes, which both read or map first.
// A file that cannot be read is left to the load to report.
void require_room_for_file(const std::string& path) {
  const usearch::index_dense_metadata_result_t metadata = usearch::index_dense_metadata_from_path(path.c_str());
  if (!metadata) return;
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(path, error);
  const std::uint64_t members = metadata.head.count_present + metadata.head.count_deleted;
  if (members > std::numeric_limits<std::size_t>::max() / 64) throw HnswError("failed to reserve memory");
  constexpr std::uintmax_t kWorkingBytes = 1u << 20;
  require_room_for_members(static_cast<std::size_t>(members), (error ? 0 : bytes) + kWorkingBytes);
}

}  // namespace

HnswIndex HnswIndex::load(const std::string& path) {
  return hnsw_call([&] {
    require_room_for_file(path);
    usearch::input_file_t file(path.c_str());
    auto opened = file.open_if_not();
    check_hnsw_result(opened);
    auto impl = std::make_unique<Impl>();
    // The library reads into memory it has just allocated without checking
    // every allocation (a failed one may come as a null buffer of length 0):
    // a null buffer is taken as a failed read here rather than used.
    std::string read_error;
    auto loaded = impl->index.load_from_stream([&](void* buffer, std::size_t length) {
      if (buffer == nullptr) {
        read_error = "out of memory";
        return false;
      }
      auto read = file.read(buffer, length);
      if (!read) read_error = take_hnsw_error(read.error);
      return read_error.empty();
    });
    if (!loaded) {
      std::string library_error = take_hnsw_error(loaded.error);
      throw HnswError(read_error.empty() ? library_error : read_error);
    }
    impl->retired = count_retired_keys(impl->index);
    impl->remember_source(path);
    return HnswIndex(std::move(impl));
  });
}

HnswIndex HnswIndex::view(const std::string& path) {
  return hnsw_call([&] {
    require_room_for_file(path);
    auto made = usearch::index_dense_t::make(path.c_str(), /*view=*/true);
    check_hnsw_result(made);
    auto impl = std::make_unique<Impl>(std::move(made.index));
    impl->retired = count_retired_keys(impl->index);
    impl->remember_source(path);
    return HnswIndex(std::move(impl));
  });
}


void HnswIndex::reserve(std::size_t members) {
  hnsw_call([&] {
    require_room_for_members(members);
    if (!impl_->index.try_reserve(usearch::index_limits_t(members))) throw HnswError("failed to reserve memory");
  });
}

void HnswIndex::reserve(std::size_t members, std::size_t threads) {
  hnsw_call([&] {
    require_room_for_members(members);
    if (!impl_->index.try_reserve(usearch::index_limits_t(members, threads)))
      throw HnswError("failed to reserve memory");
  });
}

void HnswIndex::add(std::uint64_t key, const float* vector) {
  hnsw_call([&] {
    Impl& impl = *impl_;
    if (impl.retired > 0) {
      // Freed last, the retired node's place is the one the add reuses.
      const std::uint64_t place = kRetiredKeyBase + impl.retired - 1;
      append_linked_keys(impl.index, place, impl.unlinked);
      auto freed = impl.index.remove(place);
      check_hnsw_result(freed);
      --impl.retired;
    }
    impl.forget_exact();
    auto added = impl.index.add(key, vector);
    check_hnsw_result(added);
  });
}

void HnswIndex::add(std::uint64_t key, const float* vector, std::size_t thread) {
  hnsw_call([&] {
    impl_->forget_exact();
    auto added = impl_->index.add(key, vector, thread);
    check_hnsw_result(added);
  });
}

bool HnswIndex::remove(std::uint64_t key) {
  return hnsw_call([&] {
    Impl& impl = *impl_;
    impl.forget_exact();
    auto renamed = impl.index.rename(key, kRetiredKeyBase + impl.retired);
    check_hnsw_result(renamed);
    if (renamed.completed == 0) return false;
    ++impl.retired;
    return true;
  });
}

bool HnswIndex::contains(std::uint64_t key) const {
  return hnsw_call([&] { return impl_->index.contains(key); });
}

namespace {

ExactVectorLookup make_exact_vector_lookup(const usearch::index_dense_t& index) {
  std::vector<std::uint64_t> keys(index.size());
  index.export_keys(keys.data(), 0, keys.size());
  ExactVectorLookup lookup(index.dimensions());
  lookup.reserve(keys.size());
  std::vector<float> stored(index.dimensions());
  for (const std::uint64_t key : keys) {
    if (!is_retired_key(key) && index.get(key, stored.data()) != 0) lookup.add(key, stored.data());
  }
  lookup.seal();
  return lookup;
}

}  // namespace

std::vector<std::uint64_t> HnswIndex::Impl::exact_matches(const float* query) {
  std::vector<std::uint64_t> candidates;
  {
    const std::lock_guard<std::mutex> lock(exact_mutex);
    if (!exact && source) {
      exact = shared_exact_vector_lookup(source->first, source->second,
                                         [&] { return make_exact_vector_lookup(index); });
    } else if (!exact) {
      exact = std::make_shared<const ExactVectorLookup>(make_exact_vector_lookup(index));
    }
    candidates = exact->candidates(query);
  }
  std::vector<std::uint64_t> keys;
  std::vector<float> stored(index.dimensions());
  for (const std::uint64_t key : candidates) {
    if (index.get(key, stored.data()) != 0 && std::equal(stored.begin(), stored.end(), query)) keys.push_back(key);
  }
  return keys;
}

std::vector<HnswMatch> HnswIndex::search(const float* query, std::size_t wanted) const {
  return hnsw_call([&] {
    auto found = impl_->index.filtered_search(query, wanted, [](std::uint64_t key) { return !is_retired_key(key); });
    check_hnsw_result(found);
    std::vector<HnswMatch> matches(found.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      const auto match = found[i];
      matches[i] = HnswMatch{static_cast<std::uint64_t>(match.member.key), static_cast<float>(match.distance)};
    }
    // The graph search may pass a stored vector equal to the query by; such
    // a vector joins at its distance, ahead of an equally distant one found.
    bool joined = false;
    for (const std::uint64_t key : impl_->exact_matches(query)) {
      const auto same = [key](const HnswMatch& match) { return match.key == key; };
      if (std::any_of(matches.begin(), matches.end(), same)) continue;
      const auto distance = static_cast<float>(impl_->index.distance_between(key, query).min);
      matches.insert(matches.begin(), HnswMatch{key, distance});
      joined = true;
    }
    if (joined) {
      std::stable_sort(matches.begin(), matches.end(),
                       [](const HnswMatch& a, const HnswMatch& b) { return a.distance < b.distance; });
      if (matches.size() > wanted) matches.resize(wanted);
    }
    return matches;
  });
}

namespace {

// Passes of relink_unreached; each checks what the one before re-added or
// unlinked. Re-adding a node links it from its own vector, which in practice
// reaches it in the first pass.
constexpr int kRelinkPasses = 3;
// A key counts as reached when a search at its vector returns it among this
// many: a few equal vectors may stand before it.
constexpr std::size_t kReachedAmong = 4;

bool reached_at_own_vector(const usearch::index_dense_t& index, std::uint64_t key, const std::vector<float>& stored) {
  auto found = index.filtered_search(stored.data(), kReachedAmong, [](std::uint64_t found_key) {
    return !is_retired_key(found_key);
  });
  check_hnsw_result(found);
  for (std::size_t i = 0; i < found.size(); ++i)
    if (static_cast<std::uint64_t>(found[i].member.key) == key) return true;
  return false;
}

}  // namespace

std::vector<std::uint64_t> HnswIndex::linked_keys(std::uint64_t key) const {
  return hnsw_call([&] {
    std::vector<std::uint64_t> keys;
    append_linked_keys(impl_->index, key, keys);
    return keys;
  });
}

void HnswIndex::relink_unreached(std::vector<std::uint64_t> keys) {
  hnsw_call([&] {
    auto& index = impl_->index;
    impl_->forget_exact();
    keys.insert(keys.end(), impl_->unlinked.begin(), impl_->unlinked.end());
    impl_->unlinked.clear();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<float> stored(index.dimensions());
    for (int pass = 0; pass < kRelinkPasses && !keys.empty(); ++pass) {
      std::vector<std::uint64_t> next_pass;
      for (const std::uint64_t key : keys) {
        if (index.get(key, stored.data()) == 0 || reached_at_own_vector(index, key, stored)) continue;
        append_linked_keys(index, key, next_pass);
        auto removed = index.remove(key);
        check_hnsw_result(removed);
        auto added = index.add(key, stored.data());
        check_hnsw_result(added);
        next_pass.push_back(key);
      }
      std::sort(next_pass.begin(), next_pass.end());
      next_pass.erase(std::unique(next_pass.begin(), next_pass.end()), next_pass.end());
      keys = std::move(next_pass);
    }
  });
}

void HnswIndex::save(const std::string& path) const {
  hnsw_call([&] {
    auto saved = impl_->index.save(path.c_str());
    check_hnsw_result(saved);
  });
}

std::size_t HnswIndex::size() const { return impl_->index.size() - impl_->retired; }
std::size_t HnswIndex::dimensions() const { return impl_->index.dimensions(); }

std::optional<HnswMetric> HnswIndex::metric() const {
  switch (impl_->index.metric_kind()) {
    case usearch::metric_kind_t::cos_k: return HnswMetric::Cosine;
    case usearch::metric_kind_t::l2sq_k: return HnswMetric::L2Squared;
    case usearch::metric_kind_t::ip_k: return HnswMetric::InnerProduct;
    default: return std::nullopt;
  }
}

bool HnswIndex::stores_f32() const { return impl_->index.scalar_kind() == usearch::scalar_kind_t::f32_k; }
bool HnswIndex::multi() const { return impl_->index.multi(); }
std::size_t HnswIndex::memory_usage() const {
  // With the exact lookup a search makes: a hash and a key per vector.
  return impl_->index.memory_usage() + impl_->index.size() * 2 * sizeof(std::uint64_t);
}
void HnswIndex::change_expansion_search(std::size_t expansion) { impl_->index.change_expansion_search(expansion); }

void HnswIndex::reset() {
  hnsw_call([&] {
    impl_->forget_exact();
    impl_->index.reset();
    impl_->retired = 0;
    impl_->unlinked.clear();
  });
}

}  // namespace zarn::backend::vector
