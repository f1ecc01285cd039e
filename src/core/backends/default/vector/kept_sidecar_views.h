#pragma once
// Read-only mappings of committed sidecars, kept by the calling thread so
// that a query costs its search rather than a fresh mapping of the whole
// file. A kept mapping is used again only while its sidecar's checked
// identity (both files' stats and the count of forgotten checks) and the
// catalog row's search settings are those it was opened under; a mapping
// also keeps its file's inode taken, so a sidecar written again under the
// same name shows as another file.

#include <memory>
#include <string_view>

#include "core/backends/default/vector/hnsw_index.h"
#include "core/backends/default/vector/vector_index_def.h"

namespace zarn::backend::vector {

// The committed sidecar of `spec`, mapped, checked and set up as
// open_vector_sidecar_view does; a kept mapping when one still holds.
std::shared_ptr<HnswIndex> open_kept_vector_sidecar_view(std::string_view root, const VectorIndexSpec& spec);

// Lets go of every mapping the calling thread keeps.
void release_kept_vector_sidecar_views() noexcept;

}  // namespace zarn::backend::vector
