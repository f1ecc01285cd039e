#include "core/backends/default/fulltext/fulltext_rebuild.h"

#include <filesystem>
#include <system_error>

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_documents.h"
#include "core/backends/default/fulltext/xapian_sidecar.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/transaction_scope.h"

namespace zarn::backend::fulltext {
namespace {

FulltextFields new_sidecar_fields(sqlite3* db, const FulltextIndexSpec& spec) {
  return fields_for_names(spec.indexes_all_text() ? text_property_names(db, spec.entity_kind) : spec.properties);
}

// A fresh directory for the sidecar: whatever was there is removed first.
void recreate_directory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (ec) throw sidecar_io_error("remove fulltext sidecar", ec.message());
  std::filesystem::create_directories(dir, ec);
  if (ec) throw sidecar_io_error("create fulltext sidecar", ec.message());
}

}  // namespace

void rebuild_fulltext_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec) {
  validate_fulltext_index_spec(spec);
  // Every writer of the sidecar holds the database first: nobody writes in
  // the directory while it is removed.
  WriteLockScope lock(db);
  const std::string dir = fulltext_sidecar_dir(root, spec.index_name);
  recreate_directory(dir);
  const FulltextFields fields = new_sidecar_fields(db, spec);
  Xapian::WritableDatabase writer = open_sidecar_writer(dir, Xapian::DB_CREATE_OR_OVERWRITE, "create index");
  // Documents may reach the disk at Xapian's own flush threshold; without the
  // schema, which only the final commit writes, they never verify.
  for (const std::int64_t id : all_entity_ids(db, spec.entity_kind)) {
    add_fulltext_document(writer, db, spec, fields, id);
  }
  try {
    write_sidecar_schema(writer, fields);
    writer.commit();
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("commit fulltext rebuild", xapian_error_text(e));
  }
  lock.commit();
}

void rebuild_and_mark_online(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec) {
  WriteLockScope lock(db);
  rebuild_fulltext_sidecar(db, root, spec);
  mark_fulltext_online(db, spec.index_name);
  lock.commit();
}

bool fulltext_sidecar_verifies(std::string_view root, const FulltextIndexSpec& spec) {
  try {
    verify_fulltext_sidecar(fulltext_sidecar_dir(root, spec.index_name), spec);
    return true;
  } catch (const EngineError&) {
    return false;
  }
}

void repair_fulltext_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec) {
  WriteLockScope lock(db);
  // Read again under the lock: another process may have dropped the index.
  const auto current = load_fulltext_index_spec(db, spec.index_name);
  if (!current || fulltext_sidecar_verifies(root, *current)) return;
  rebuild_and_mark_online(db, root, *current);
  lock.commit();
}

}  // namespace zarn::backend::fulltext
