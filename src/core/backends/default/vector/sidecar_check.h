#pragma once
// The check file beside a vector sidecar ("<sidecar>.check"): the sidecar's
// length and a hash of its bytes, written when the sidecar is saved. A
// sidecar is read only while its check holds, so a changed or cut file is
// rebuilt instead of searched.

#include <string>

namespace zarn::backend::vector {

// The check file's path for a sidecar path.
std::string sidecar_check_path(const std::string& sidecar_path);

// Flushes the saved sidecar to disk, then writes and flushes its check file
// and the directory that holds both.
void seal_vector_sidecar(const std::string& sidecar_path);

// Throws unless the check file exists and matches the sidecar's bytes.
void verify_vector_sidecar(const std::string& sidecar_path);

}  // namespace zarn::backend::vector
