/*
 * Gathers from the graph tables what a full-text index stores: the text of one entity, the
 * property names that carry text, and the ids to walk. For one entity the labels or type are read
 * first, and only an entity the definition covers has its properties read. Nodes and relationships
 * follow the same steps over different tables. Nothing is written or cached, so each call reads
 * the tables afresh.
 */
#include "core/backends/default/fulltext/fulltext_documents.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/sqlite_handle.h"
#include "core/backends/default/fulltext/fulltext_sql.h"

namespace zarn::backend::fulltext {
namespace {

// The labels of a node or the type of a relationship; empty for an entity
// that does not exist, none for a relationship that does not exist.
std::optional<std::vector<std::string>> entity_tokens(sqlite3* db, EntityKind kind, std::int64_t id) {
  const char* sql = kind == EntityKind::Node ? "SELECT lt.type\n"
                                               "  FROM node AS n\n"
                                               "  JOIN label_group_member AS lgm ON lgm.group_id = n.label_group_id\n"
                                               "  JOIN label_type AS lt ON lt.id = lgm.type_id\n"
                                               " WHERE n.id = ?1\n"
                                               " ORDER BY lgm.ordinal"
                                             : "SELECT et.type\n"
                                               "  FROM edge AS e\n"
                                               "  JOIN edge_type AS et ON et.id = e.type_id\n"
                                               " WHERE e.id = ?1";
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  bind_int64(db, stmt.get(), 1, id);
  std::vector<std::string> tokens;
  while (step_row(db, stmt.get())) tokens.emplace_back(sqlite::column_text(stmt.get(), 0));
  // A relationship has a single type, so no row means it is gone. A node without rows may be
  // unlabelled or missing; both go on with an empty list, and for a missing node the property
  // query then normally finds nothing.
  if (kind == EntityKind::Relationship && tokens.empty()) return std::nullopt;
  return tokens;
}

// One shared name is enough: labels {Person, City} cover a node with {City, Old}. An unlabelled
// node has no tokens to match, so only a definition without labels covers it.
bool covered_by_labels(const FulltextIndexSpec& spec, const std::vector<std::string>& tokens) {
  if (spec.labels.empty()) return true;
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
    return std::find(spec.labels.begin(), spec.labels.end(), token) != spec.labels.end();
  });
}

}  // namespace

std::optional<DocumentTexts> fulltext_document_texts(sqlite3* db, const FulltextIndexSpec& spec, std::int64_t id) {
  const auto tokens = entity_tokens(db, spec.entity_kind, id);
  if (!tokens || !covered_by_labels(spec, *tokens)) return std::nullopt;
  // The typeof test drops numbers and blobs instead of converting them, and the sort gives the
  // name order that DocumentTexts promises.
  const char* sql = spec.entity_kind == EntityKind::Node ? "SELECT kd.name, np.value\n"
                                                           "  FROM node_property AS np\n"
                                                           "  JOIN key_dict AS kd ON kd.id = np.key_id\n"
                                                           " WHERE np.node_id = ?1\n"
                                                           "   AND typeof(np.value) = 'text'\n"
                                                           " ORDER BY kd.name"
                                                         : "SELECT kd.name, ep.value\n"
                                                           "  FROM edge_property AS ep\n"
                                                           "  JOIN key_dict AS kd ON kd.id = ep.key_id\n"
                                                           " WHERE ep.edge_id = ?1\n"
                                                           "   AND typeof(ep.value) = 'text'\n"
                                                           " ORDER BY kd.name";
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  bind_int64(db, stmt.get(), 1, id);
  DocumentTexts texts;
  while (step_row(db, stmt.get())) {
    // SQLite may free column text at the next step, so the pair kept below holds copies.
    const std::string_view name = sqlite::column_text(stmt.get(), 0);
    const std::string_view text = sqlite::column_text(stmt.get(), 1);
    // With properties {title, body}, an entity holding title "", body "red fox" and note "x"
    // yields only the body pair.
    if (text.empty() || !spec.wants_property(name)) continue;
    texts.emplace_back(std::string(name), std::string(text));
  }
  // None instead of an empty list, so a caller has one test for every entity that contributes
  // nothing.
  if (texts.empty()) return std::nullopt;
  return texts;
}

// Neither labels nor emptiness is tested here, so the result can include names that no document of
// a given index has text for.
std::vector<std::string> text_property_names(sqlite3* db, EntityKind kind) {
  const char* sql = kind == EntityKind::Node ? "SELECT DISTINCT kd.name\n"
                                               "  FROM node_property AS np\n"
                                               "  JOIN key_dict AS kd ON kd.id = np.key_id\n"
                                               " WHERE typeof(np.value) = 'text'\n"
                                               " ORDER BY kd.name"
                                             : "SELECT DISTINCT kd.name\n"
                                               "  FROM edge_property AS ep\n"
                                               "  JOIN key_dict AS kd ON kd.id = ep.key_id\n"
                                               " WHERE typeof(ep.value) = 'text'\n"
                                               " ORDER BY kd.name";
  sqlite::StmtHandle stmt = sqlite::prepare(db, sql);
  std::vector<std::string> names;
  while (step_row(db, stmt.get())) names.emplace_back(sqlite::column_text(stmt.get(), 0));
  return names;
}

// The ids are collected in full and the statement is finished before the caller sees them, so work
// done per entity does not run under an open cursor. Memory grows with the number of entities.
std::vector<std::int64_t> all_entity_ids(sqlite3* db, EntityKind kind) {
  sqlite::StmtHandle stmt =
      sqlite::prepare(db, kind == EntityKind::Node ? "SELECT id FROM node ORDER BY id" : "SELECT id FROM edge ORDER BY id");
  std::vector<std::int64_t> ids;
  while (step_row(db, stmt.get())) ids.push_back(sqlite3_column_int64(stmt.get(), 0));
  return ids;
}

}  // namespace zarn::backend::fulltext
