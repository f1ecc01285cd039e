#pragma once
// Bringing the full-text sidecars of a file database back to a usable state
// when it is opened read-write.

#include <string_view>

struct sqlite3;

namespace zarn::backend::fulltext {

// Unless a required identity declares the sidecars managed from outside,
// rebuilds (and marks ONLINE) every index whose sidecar is missing or does
// not verify, then applies the entities still queued. A failed rebuild marks
// its index FAILED and fails the open; a failed update leaves the queue for
// the next drain.
void reconcile_fulltext_sidecars(sqlite3* db, std::string_view root);

}  // namespace zarn::backend::fulltext
