#pragma once
// CREATE FULLTEXT INDEX as a step: the catalog row and a freshly built
// sidecar.

#include <string_view>

#include "core/backends/default/fulltext/fulltext_index_def.h"

struct sqlite3;

namespace zarn::backend::fulltext {

// Inside the statement's write transaction. An existing name fails with
// "fulltext index '<name>' already exists", or, with if_not_exists, changes
// nothing. The row ends ONLINE at generation 1, or FAILED (with the
// rebuild's text) when the sidecar cannot be built; the step then fails.
void create_fulltext_index(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec, bool if_not_exists);

}  // namespace zarn::backend::fulltext
