#pragma once
// The keys of stored vectors by the vectors' exact values. A graph search is
// approximate and may pass by a node whatever links it keeps, while a query
// equal to a stored vector must find that vector: the search adds what this
// lookup names.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/backends/default/vector/sidecar_file_identity.h"

namespace zarn::backend::vector {

class ExactVectorLookup {
 public:
  explicit ExactVectorLookup(std::size_t dimensions) : dimensions_(dimensions) {}

  void reserve(std::size_t vectors);
  // `vector` holds the lookup's dimensions in floats.
  void add(std::uint64_t key, const float* vector);
  // Called once every vector is added, before the first candidates().
  void seal();
  // The keys whose vector may equal `query`: a hash of the values picks
  // them, so the caller compares each stored vector with it.
  std::vector<std::uint64_t> candidates(const float* query) const;

 private:
  std::size_t dimensions_;
  // (hash, key), sorted once sealed.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries_;
};

// The lookup of the sidecar file at `path` while `identity` still describes
// it, made by `make` the first time and shared by every index opened from
// that file since: most queries open the file anew. One file is kept per
// directory (an index keeps its files in its own), replaced by the newer.
std::shared_ptr<const ExactVectorLookup> shared_exact_vector_lookup(const std::string& path,
                                                                    const SidecarFileIdentity& identity,
                                                                    const std::function<ExactVectorLookup()>& make);

}  // namespace zarn::backend::vector
