#include "core/backends/default/vector/kept_sidecar_views.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/backends/default/vector/sidecar_check.h"
#include "core/backends/default/vector/sidecar_files.h"

namespace zarn::backend::vector {
namespace {

// What of the catalog row shaped the opened index.
struct KeptViewSettings {
  std::string metric;
  std::string scalar_kind;
  std::string sidecar_options_json;
  std::int64_t dimensions = 0;
  friend bool operator==(const KeptViewSettings&, const KeptViewSettings&) = default;
};

KeptViewSettings kept_view_settings(const VectorIndexSpec& spec) {
  return {spec.metric, spec.scalar_kind, spec.sidecar_options_json, spec.dimensions};
}

struct KeptView {
  std::string path;
  CheckedSidecarIdentity identity;
  KeptViewSettings settings;
  std::shared_ptr<HnswIndex> index;
};

// At most kMaxKeptViews mappings, the most recently opened last.
class KeptViews {
 public:
  static constexpr std::size_t kMaxKeptViews = 8;

  std::shared_ptr<HnswIndex> find(const std::string& path, const CheckedSidecarIdentity& identity,
                                  const KeptViewSettings& settings) const {
    for (const KeptView& view : views_)
      if (view.path == path && view.identity == identity && view.settings == settings) return view.index;
    return nullptr;
  }

  // Replaces a mapping of the same path and drops those whose files changed
  // or went (an index's older generations, a dropped index), so that their
  // files are let go of.
  void keep(KeptView view) {
    std::erase_if(views_, [&](const KeptView& kept) {
      return kept.path == view.path || checked_sidecar_identity(kept.path) != kept.identity;
    });
    if (views_.size() >= kMaxKeptViews) views_.erase(views_.begin());
    views_.push_back(std::move(view));
  }

  void clear() noexcept { views_.clear(); }

 private:
  std::vector<KeptView> views_;
};

KeptViews& thread_kept_views() {
  thread_local KeptViews views;
  return views;
}

}  // namespace

std::shared_ptr<HnswIndex> open_kept_vector_sidecar_view(std::string_view root, const VectorIndexSpec& spec) {
  const std::string path = vector_sidecar_path(root, spec);
  const KeptViewSettings settings = kept_view_settings(spec);
  KeptViews& views = thread_kept_views();
  // Taken before the open: a change while the file is read shows at the
  // next query.
  const std::optional<CheckedSidecarIdentity> before = checked_sidecar_identity(path);
  if (before)
    if (auto kept = views.find(path, *before, settings)) return kept;
  auto opened = std::make_shared<HnswIndex>(open_vector_sidecar_view(root, spec));
  if (before && checked_sidecar_identity(path) == before) views.keep(KeptView{path, *before, settings, opened});
  return opened;
}

void release_kept_vector_sidecar_views() noexcept { thread_kept_views().clear(); }

}  // namespace zarn::backend::vector
