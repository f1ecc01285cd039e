#include "core/backends/default/fulltext/fulltext_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/fulltext_sql.h"
#include "core/backends/default/fulltext/sidecar_identity.h"
#include "core/backends/default/fulltext/xapian_sidecar.h"
#include "core/backends/default/sidecar_errors.h"
#include "core/backends/default/sql/quote.h"

namespace zarn::backend::fulltext {
namespace {

// A field name Xapian's query syntax can write before ':' (word characters).
bool addressable_field_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalnum(b) != 0 || b == '_';
  });
}

// The sidecar to search: verified, or rebuilt when that is ours to do.
VerifiedSidecar searchable_sidecar(sqlite3* db, std::string_view root, const FulltextIndexSpec& spec,
                                   bool declared_ready) {
  const std::string dir = fulltext_sidecar_dir(root, spec.index_name);
  try {
    return verify_fulltext_sidecar(dir, spec);
  } catch (const EngineError& e) {
    if (declared_ready) throw sidecar_refusal(sidecar_invalid_message("fulltext", spec.index_name, e.rendered()));
  }
  repair_fulltext_sidecar(db, root, spec);
  return verify_fulltext_sidecar(dir, spec);
}

struct Hit {
  std::int64_t id;
  double score;
};

// One step of a search: a library failure is refused naming the step, except
// a discarded revision, which the caller retries on a newer one.
template <class Step>
auto search_step(std::string_view phrase, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Xapian::DatabaseModifiedError&) {
    throw;
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal(phrase, xapian_error_text(e));
  }
}

std::vector<Hit> search_revision(const VerifiedSidecar& sidecar, std::string_view text, std::int64_t limit) {
  const Xapian::Query query = search_step("parse fulltext query", [&] {
    Xapian::QueryParser parser;
    parser.set_database(sidecar.index);
    parser.set_default_op(Xapian::Query::OP_OR);
    for (const PropertyField& field : sidecar.fields.properties) {
      if (addressable_field_name(field.name)) parser.add_prefix(field.name, field.prefix);
    }
    return parser.parse_query(std::string(text));
  });
  const Xapian::MSet matches = search_step("search fulltext index", [&] {
    Xapian::Enquire enquire(sidecar.index);
    enquire.set_query(query);
    enquire.set_weighting_scheme(Xapian::BM25Weight());
    const auto count = static_cast<Xapian::doccount>(
        std::min<std::int64_t>(limit, std::numeric_limits<Xapian::doccount>::max()));
    return enquire.get_mset(0, count);
  });
  std::vector<Hit> hits;
  for (auto it = matches.begin(); it != matches.end(); ++it) {
    const Xapian::Document document = search_step("load fulltext document", [&] { return it.get_document(); });
    if (const auto id = document_entity_id(document)) hits.push_back({*id, it.get_weight()});
  }
  return hits;
}

// The hits of the newest revision: after a discarded revision the sidecar
// is opened and checked again before the search is run again.
std::vector<Hit> search_sidecar(VerifiedSidecar& sidecar, const std::string& dir, const FulltextIndexSpec& spec,
                                std::string_view text, std::int64_t limit) {
  std::vector<Hit> hits;
  bool fresh = true;
  try {
    read_newest_revision(dir, [&] {
      if (!fresh) sidecar = verify_fulltext_sidecar(dir, spec);
      fresh = false;
      hits = search_revision(sidecar, text, limit);
    });
  } catch (const Xapian::Error& e) {
    throw sidecar_context_refusal("search fulltext index", xapian_error_text(e));
  }
  return hits;
}

// A fresh temporary table; "temp." keeps a name that is also a table of the
// main schema from dropping that one. Hits whose entity is gone are left
// out: a delete reaches the sidecar only after its COMMIT, and inside a
// transaction only at its end.
void replace_result_table(sqlite3* db, std::string_view table, EntityKind kind, const std::vector<Hit>& hits) {
  const std::string quoted = sql::quote_ident(table);
  sqlite::exec_batch(db, ("DROP TABLE IF EXISTS temp." + quoted + ";\nCREATE TEMP TABLE " + quoted +
                          "(\n  node_id INTEGER NOT NULL,\n  score REAL NOT NULL\n);")
                             .c_str());
  const std::string entities = kind == EntityKind::Node ? "main.node" : "main.edge";
  sqlite::StmtHandle insert = sqlite::prepare(db, "INSERT INTO temp." + quoted + "(node_id, score) SELECT ?1, ?2\n"
                                                  " WHERE EXISTS (SELECT 1 FROM " + entities + " WHERE id = ?1)");
  for (const Hit& hit : hits) {
    bind_int64(db, insert.get(), 1, hit.id);
    sqlite::check(db, sqlite3_bind_double(insert.get(), 2, hit.score));
    step_done(db, insert.get());
    sqlite3_reset(insert.get());
  }
}

}  // namespace

void run_fulltext_query(sqlite3* db, std::string_view root, const FulltextQuery& query) {
  const auto spec = load_fulltext_index_spec(db, query.index_name);
  if (!spec) throw sidecar_refusal("fulltext index '" + std::string(query.index_name) + "' does not exist");
  const bool declared_ready = check_sidecar_identity(root, "fulltext", spec->index_name);
  validate_fulltext_index_spec(*spec);
  if (spec->entity_kind != query.expected_kind) {
    throw sidecar_refusal("fulltext index '" + spec->index_name + "' indexes " +
                           std::string(entity_kind_word(spec->entity_kind)) + "s, but this query expects a " +
                           std::string(entity_kind_word(query.expected_kind)) + " index");
  }
  VerifiedSidecar sidecar = searchable_sidecar(db, root, *spec, declared_ready);
  const std::vector<Hit> hits =
      query.limit >= 1
          ? search_sidecar(sidecar, fulltext_sidecar_dir(root, spec->index_name), *spec, query.text, query.limit)
          : std::vector<Hit>{};
  replace_result_table(db, query.result_table, spec->entity_kind, hits);
}

}  // namespace zarn::backend::fulltext
