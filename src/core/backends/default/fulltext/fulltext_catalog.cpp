/*
 * Reads fulltext index definitions from the catalog table and records whether an index is usable.
 * Listing collects the names and then loads them one at a time through load_fulltext_index_spec,
 * so both ways of reading decode a row alike. The mark functions update the state, and
 * mark_fulltext_failed_by wraps the failure case for use while another error is being handled.
 * Except for any_fulltext_index_exists, the functions need the catalog table to exist.
 */
#include "core/backends/default/fulltext/fulltext_catalog.h"

#include <sqlite3.h>

#include <string>

#include "base/kept_statements.h"
#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/sidecar_errors.h"
#include "types/json_value.h"

namespace zarn::backend::fulltext {
namespace {

// The match is exact and case-sensitive; a kind other than these two is refused.
EntityKind catalog_entity_kind(std::string_view stored) {
  if (stored == "NODE") return EntityKind::Node;
  if (stored == "RELATIONSHIP") return EntityKind::Relationship;
  throw sidecar_refusal("unsupported fulltext entity_kind '" + std::string(stored) + "'");
}

}  // namespace

std::optional<FulltextIndexSpec> load_fulltext_index_spec(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "SELECT index_name, entity_kind, labels_json, properties_json, "
                                            "analyzer, options_json\n"
                                            "  FROM zarn_fulltext_index_catalog\n"
                                            " WHERE index_name = ?1");
  bind_text(db, stmt.get(), 1, index_name);
  if (!step_row(db, stmt.get())) return std::nullopt;
  FulltextIndexSpec spec;
  spec.index_name = std::string(sqlite::column_text(stmt.get(), 0));
  const std::string kind(sqlite::column_text(stmt.get(), 1));
  spec.labels = catalog_name_list("labels_json", sqlite::column_text(stmt.get(), 2));
  spec.properties = catalog_name_list("properties_json", sqlite::column_text(stmt.get(), 3));
  spec.analyzer = std::string(sqlite::column_text(stmt.get(), 4));
  spec.options_json = std::string(sqlite::column_text(stmt.get(), 5));
  // The kind is checked last, so an error from decoding the name lists is reported before an
  // unsupported kind.
  spec.entity_kind = catalog_entity_kind(kind);
  return spec;
}

std::vector<FulltextIndexSpec> list_fulltext_indexes(sqlite3* db) {
  // The names are gathered first and their statement ends with this block, so no cursor stays open
  // on the catalog while the entries are loaded.
  std::vector<std::string> names;
  {
    sqlite::StmtHandle stmt =
        sqlite::prepare(db, "SELECT index_name FROM zarn_fulltext_index_catalog ORDER BY index_name");
    while (step_row(db, stmt.get())) names.emplace_back(sqlite::column_text(stmt.get(), 0));
  }
  std::vector<FulltextIndexSpec> specs;
  specs.reserve(names.size());
  for (const std::string& name : names) {
    auto spec = load_fulltext_index_spec(db, name);
    // The name was listed a moment ago, so a missing row means the catalog changed between the two
    // reads. That is an error here, though a direct load just returns nothing.
    if (!spec) throw sidecar_refusal("fulltext catalog entry disappeared: " + name);
    specs.push_back(std::move(*spec));
  }
  return specs;
}

// Asks sqlite_master first, because SQLite cannot even prepare a query on a table that does not
// exist. A database without the catalog therefore answers false instead of failing.
bool any_fulltext_index_exists(sqlite3* db) {
  if (sqlite::kept_query_int(db,
                        "SELECT count(*) FROM sqlite_master "
                        "WHERE type = 'table' AND name = 'zarn_fulltext_index_catalog'") == 0)
    return false;
  return sqlite::kept_query_int(db, "SELECT EXISTS(SELECT 1 FROM zarn_fulltext_index_catalog LIMIT 1)") != 0;
}

// Each call raises the generation by one, from 4 to 5 for example, even if the index was already
// online, and clears the old failure text. An unknown name changes no row.
void mark_fulltext_online(sqlite3* db, std::string_view index_name) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "UPDATE zarn_fulltext_index_catalog\n"
                                            "   SET state = 'ONLINE', generation = generation + 1, "
                                            "failure_message = NULL\n"
                                            " WHERE index_name = ?1");
  bind_text(db, stmt.get(), 1, index_name);
  step_done(db, stmt.get());
}

// Leaves the generation as it was, so that number counts just the moves to ONLINE.
void mark_fulltext_failed(sqlite3* db, std::string_view index_name, std::string_view message) {
  sqlite::StmtHandle stmt = sqlite::prepare(db,
                                            "UPDATE zarn_fulltext_index_catalog\n"
                                            "   SET state = 'FAILED', failure_message = ?2\n"
                                            " WHERE index_name = ?1");
  bind_text(db, stmt.get(), 1, index_name);
  bind_text(db, stmt.get(), 2, message);
  step_done(db, stmt.get());
}

void mark_fulltext_failed_by(sqlite3* db, std::string_view index_name, const EngineError& failure) noexcept {
  // A lock is not recorded as a failure of the index, so the stored state stays as it was.
  if (dynamic_cast<const SidecarLocked*>(&failure) != nullptr) return;
  try {
    // The rendering stays inside the try as well, because an exception leaving a noexcept function
    // would end the process.
    mark_fulltext_failed(db, index_name, failure.rendered());
  } catch (...) {
    // The caller's failure is the one to report.
  }
}

}  // namespace zarn::backend::fulltext
