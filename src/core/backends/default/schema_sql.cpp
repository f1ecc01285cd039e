// The texts of the schema batch and the trigger-drop batch, and the
// definitions of the index catalog tables shared with the catalog migrations.

#include <string>

#include "core/backends/default/schema.h"

namespace zarn::schema {
namespace {

// The page size is set before the journal mode: switching to WAL writes page
// 1, after which a new page size no longer takes effect.
constexpr std::string_view kGraphSchemaSql = R"sql(
PRAGMA page_size = 4096;
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
PRAGMA wal_autocheckpoint = 1000;
PRAGMA temp_store = MEMORY;
PRAGMA case_sensitive_like = ON;

CREATE TABLE IF NOT EXISTS key_dict (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS label_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL UNIQUE
);

-- A node points at one immutable label set instead of one row per label.
CREATE TABLE IF NOT EXISTS label_group (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  signature TEXT NOT NULL UNIQUE,
  labels_json TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS label_group_member (
  group_id INTEGER NOT NULL REFERENCES label_group(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  type_id INTEGER NOT NULL REFERENCES label_type(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  ordinal INTEGER NOT NULL,
  PRIMARY KEY (group_id, type_id),
  UNIQUE (group_id, ordinal)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS node (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  label_group_id INTEGER NOT NULL DEFAULT 1 REFERENCES label_group(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);

CREATE TABLE IF NOT EXISTS node_property (
  node_id INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  key_id INTEGER NOT NULL REFERENCES key_dict(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  value,
  PRIMARY KEY (node_id, key_id)
);

CREATE TABLE IF NOT EXISTS edge_type (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  type TEXT NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS edge (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_node INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  to_node INTEGER NOT NULL REFERENCES node(id) ON DELETE CASCADE,
  type_id INTEGER NOT NULL REFERENCES edge_type(id) ON DELETE RESTRICT ON UPDATE RESTRICT
);

CREATE TABLE IF NOT EXISTS edge_property (
  edge_id INTEGER NOT NULL REFERENCES edge(id) ON DELETE CASCADE,
  key_id INTEGER NOT NULL REFERENCES key_dict(id) ON DELETE RESTRICT ON UPDATE RESTRICT,
  value,
  PRIMARY KEY (edge_id, key_id)
) WITHOUT ROWID;

-- Every node without labels points at the empty group.
INSERT OR IGNORE INTO label_group (id, signature, labels_json) VALUES (1, '', '[]');

CREATE INDEX IF NOT EXISTS idx_np_keyid_node ON node_property (key_id, node_id);
CREATE INDEX IF NOT EXISTS idx_node_label_group ON node (label_group_id, id);
CREATE INDEX IF NOT EXISTS idx_lgm_type_group ON label_group_member (type_id, group_id);
CREATE INDEX IF NOT EXISTS idx_edge_from_type_to_id ON edge (from_node, type_id, to_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_to_type_from_id ON edge (to_node, type_id, from_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_type_from_to_id ON edge (type_id, from_node, to_node, id);
CREATE INDEX IF NOT EXISTS idx_edge_type_to_from_id ON edge (type_id, to_node, from_node, id);
CREATE INDEX IF NOT EXISTS idx_np_key_num ON node_property (key_id, value, node_id)
  WHERE typeof(value) IN ('integer', 'real');
CREATE INDEX IF NOT EXISTS idx_np_key_txt12 ON node_property (key_id, substr(value, 1, 12), node_id)
  WHERE typeof(value) = 'text';

-- The partial indexes built by CREATE INDEX, one per (kind, property key).
CREATE TABLE IF NOT EXISTS zarn_index_meta (
  kind TEXT NOT NULL,
  key_id INTEGER NOT NULL,
  index_name TEXT NOT NULL,
  PRIMARY KEY (kind, key_id)
);

-- Dictionary ids stay valid for the life of the file: the dictionaries are
-- append-only and their rows immutable.
CREATE TRIGGER IF NOT EXISTS key_dict_no_delete BEFORE DELETE ON key_dict
BEGIN SELECT RAISE(ABORT, 'key_dict is append-only'); END;
CREATE TRIGGER IF NOT EXISTS key_dict_no_update BEFORE UPDATE ON key_dict
BEGIN SELECT RAISE(ABORT, 'key_dict is immutable'); END;
CREATE TRIGGER IF NOT EXISTS label_type_no_delete BEFORE DELETE ON label_type
BEGIN SELECT RAISE(ABORT, 'label_type is append-only'); END;
CREATE TRIGGER IF NOT EXISTS label_type_no_update BEFORE UPDATE ON label_type
BEGIN SELECT RAISE(ABORT, 'label_type is immutable'); END;
CREATE TRIGGER IF NOT EXISTS label_group_no_delete BEFORE DELETE ON label_group
BEGIN SELECT RAISE(ABORT, 'label_group is append-only'); END;
CREATE TRIGGER IF NOT EXISTS label_group_no_update BEFORE UPDATE ON label_group
BEGIN SELECT RAISE(ABORT, 'label_group is immutable'); END;
CREATE TRIGGER IF NOT EXISTS label_group_member_no_delete BEFORE DELETE ON label_group_member
BEGIN SELECT RAISE(ABORT, 'label_group_member is append-only'); END;
CREATE TRIGGER IF NOT EXISTS label_group_member_no_update BEFORE UPDATE ON label_group_member
BEGIN SELECT RAISE(ABORT, 'label_group_member is immutable'); END;
CREATE TRIGGER IF NOT EXISTS edge_type_no_delete BEFORE DELETE ON edge_type
BEGIN SELECT RAISE(ABORT, 'edge_type is append-only'); END;
CREATE TRIGGER IF NOT EXISTS edge_type_no_update BEFORE UPDATE ON edge_type
BEGIN SELECT RAISE(ABORT, 'edge_type is immutable'); END;

-- Graph-shape counts, kept by the runtime. Label id 0 stands for a node
-- without labels; a row whose count reaches 0 is deleted.
CREATE TABLE IF NOT EXISTS graph_shape_node_scope (
  label_id INTEGER NOT NULL PRIMARY KEY,
  owner_count INTEGER NOT NULL CHECK(owner_count >= 0)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_node_property (
  label_id INTEGER NOT NULL,
  key_id INTEGER NOT NULL,
  storage_class TEXT NOT NULL,
  tag TEXT NOT NULL,
  present_count INTEGER NOT NULL CHECK(present_count >= 0),
  PRIMARY KEY (label_id, key_id, storage_class, tag)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_edge_scope (
  type_id INTEGER NOT NULL,
  source_label_id INTEGER NOT NULL,
  target_label_id INTEGER NOT NULL,
  owner_count INTEGER NOT NULL CHECK(owner_count >= 0),
  PRIMARY KEY (type_id, source_label_id, target_label_id)
) WITHOUT ROWID;

CREATE TABLE IF NOT EXISTS graph_shape_edge_property (
  type_id INTEGER NOT NULL,
  source_label_id INTEGER NOT NULL,
  target_label_id INTEGER NOT NULL,
  key_id INTEGER NOT NULL,
  storage_class TEXT NOT NULL,
  tag TEXT NOT NULL,
  present_count INTEGER NOT NULL CHECK(present_count >= 0),
  PRIMARY KEY (type_id, source_label_id, target_label_id, key_id, storage_class, tag)
) WITHOUT ROWID;

)sql";

// The section slicing in schema.cpp searches for this text without the line breaks and cuts just
// before it, so the wording must stay equal to kFulltextEnd there. As an SQL comment it does
// nothing when the batch runs.
constexpr std::string_view kFulltextSectionEnd = "-- End fulltext schema.\n\n";
// Matched against kVectorEnd in schema.cpp in the same way. It closes the slice ahead of the
// version statement, so re-running the vector section alone leaves user_version untouched.
constexpr std::string_view kVectorSectionEnd = "-- End vector schema.\n\n";
// Placed last, so a batch that stops at a failing statement never marks the file as version 9. The
// number is spelled out here apart from kCurrentSchemaVersion, so the two have to change together.
constexpr std::string_view kSetVersion = "PRAGMA user_version = 9;\n";

// One catalog table, split so that its key and its name can vary while the rest stays fixed. The
// views point at string literals, so they and whatever is returned from them stay valid for the
// whole program.
struct CatalogTableDef {
  std::string_view name;
  // Kept by hand beside the body: names and order must agree with the columns there. For the two
  // catalogs the list starts with index_name, although the body leaves that column out.
  std::string_view columns;
  bool keyed_by_index_name;  // index_name is the primary key (the two catalogs)
  std::string_view body;     // the definition after the index_name key, if any
};

// Indexed by CatalogTable.
constexpr CatalogTableDef kCatalogDefs[] = {
    {"zarn_fulltext_index_catalog",
     "index_name, entity_kind, labels_json, properties_json, analyzer, options_json, state, generation, "
     "failure_message",
     true,
     R"sql(  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  labels_json TEXT NOT NULL,
  properties_json TEXT NOT NULL,
  analyzer TEXT NOT NULL,
  options_json TEXT NOT NULL DEFAULT '{}',
  state TEXT NOT NULL CHECK(state IN ('ONLINE', 'POPULATING', 'FAILED')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK(generation >= 0),
  failure_message TEXT
))sql"},
    {"zarn_fulltext_dirty", "entity_kind, entity_id", false,
     R"sql(  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  PRIMARY KEY (entity_kind, entity_id)
) WITHOUT ROWID)sql"},
    {"zarn_vector_index_catalog",
     "index_name, entity_kind, labels_json, properties_json, embedder, embedder_fingerprint, dimensions, "
     "metric, scalar_kind, sidecar_engine, sidecar_options_json, cache_policy, cache_engine, "
     "cache_options_json, cache_schema_version, state, generation, sidecar_token, failure_message",
     true,
     R"sql(  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  labels_json TEXT NOT NULL,
  properties_json TEXT NOT NULL,
  embedder TEXT,
  embedder_fingerprint TEXT,
  dimensions INTEGER NOT NULL CHECK(dimensions > 0),
  metric TEXT NOT NULL CHECK(metric IN ('cosine', 'l2', 'dot')),
  scalar_kind TEXT NOT NULL DEFAULT 'f32',
  sidecar_engine TEXT NOT NULL DEFAULT 'usearch',
  sidecar_options_json TEXT NOT NULL DEFAULT '{}',
  cache_policy TEXT NOT NULL DEFAULT 'required' CHECK(cache_policy IN ('none', 'best_effort', 'required')),
  cache_engine TEXT NOT NULL DEFAULT 'row_blob_v1',
  cache_options_json TEXT NOT NULL DEFAULT '{}',
  cache_schema_version INTEGER NOT NULL DEFAULT 1 CHECK(cache_schema_version > 0),
  state TEXT NOT NULL CHECK(state IN ('ONLINE', 'POPULATING', 'FAILED', 'NEEDS_EMBEDDER')),
  generation INTEGER NOT NULL DEFAULT 0 CHECK(generation >= 0),
  sidecar_token TEXT,
  failure_message TEXT
))sql"},
    {"zarn_vector_dirty", "index_name, entity_kind, entity_id", false,
     R"sql(  index_name TEXT NOT NULL,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  PRIMARY KEY (index_name, entity_kind, entity_id),
  FOREIGN KEY (index_name) REFERENCES zarn_vector_index_catalog(index_name) ON DELETE CASCADE
) WITHOUT ROWID)sql"},
    {"zarn_vector_embedding_row_cache",
     "index_name, entity_kind, entity_id, source_hash, vector_blob, encoding, compression", false,
     R"sql(  index_name TEXT NOT NULL,
  entity_kind TEXT NOT NULL CHECK(entity_kind IN ('NODE', 'RELATIONSHIP')),
  entity_id INTEGER NOT NULL,
  source_hash TEXT NOT NULL,
  vector_blob BLOB NOT NULL,
  encoding TEXT NOT NULL,
  compression TEXT NOT NULL DEFAULT 'none',
  PRIMARY KEY (index_name, entity_kind, entity_id),
  FOREIGN KEY (index_name) REFERENCES zarn_vector_index_catalog(index_name) ON DELETE CASCADE
) WITHOUT ROWID)sql"},
};

// The enum value is the array position, so VectorCatalog, the third enumerator, picks entry 2.
// Reordering the enum or the array alone would pair a table with another table's definition.
const CatalogTableDef& def_of(CatalogTable table) { return kCatalogDefs[static_cast<int>(table)]; }

// Joins the fixed graph part, the five catalog tables, the end markers and the version statement.
// The order matters to the slicing in schema.cpp, which cuts from one marker text to the next: a
// table added in the wrong place would run in the full batch but land in the wrong slice, or in
// none.
std::string build_pg_schema() {
  std::string text(kGraphSchemaSql);
  const auto add_table = [&text](CatalogTable table) {
    // IF NOT EXISTS is needed twice over: it lets the batch run again over a partial schema, and
    // the start markers in schema.cpp include those words. Without them the search for "CREATE
    // TABLE IF NOT EXISTS zarn_fulltext_index_catalog" would find nothing and throw.
    text += catalog_table_sql(table, catalog_table_name(table), IndexNameKey::NotNull, true);
    // catalog_table_sql returns a bare statement, so the separator is added here.
    text += ";\n\n";
  };
  // The catalog comes first because its opening words both end the graph-shape slice and begin the
  // full-text one. With the dirty table ahead of it, that table would fall into the graph-shape
  // slice.
  add_table(CatalogTable::FulltextCatalog);
  add_table(CatalogTable::FulltextDirty);
  text += kFulltextSectionEnd;
  // Its opening words start the vector slice, so the two tables that refer to it must follow. A
  // table placed between the full-text end marker and this one would belong to no slice.
  add_table(CatalogTable::VectorCatalog);
  add_table(CatalogTable::VectorDirty);
  add_table(CatalogTable::VectorRowCache);
  text += kVectorSectionEnd;
  text += kSetVersion;
  return text;
}

}  // namespace

// The text is built on the first call and then shared; initialisation of a local static is
// thread-safe. The section functions return views into this string, so it must stay a single
// unchanged object and not become a temporary returned by value.
const std::string& pg_schema() {
  static const std::string text = build_pg_schema();
  return text;
}

// Run by create_graph_schema right after the tables, in the same transaction, so a failure here
// undoes the new tables too. IF EXISTS lets it pass on a new file that never had these triggers.
// The four graph-shape count tables are not named, so their rows survive.
const char* const kGraphShapeTriggerDropSql = R"sql(
DROP TRIGGER IF EXISTS graph_shape_edge_property_update;
DROP TRIGGER IF EXISTS graph_shape_edge_property_delete;
DROP TRIGGER IF EXISTS graph_shape_edge_property_insert;
DROP TRIGGER IF EXISTS graph_shape_edge_delete;
DROP TRIGGER IF EXISTS graph_shape_edge_insert;
DROP TRIGGER IF EXISTS graph_shape_node_property_update;
DROP TRIGGER IF EXISTS graph_shape_node_property_delete;
DROP TRIGGER IF EXISTS graph_shape_node_property_insert;
DROP TRIGGER IF EXISTS graph_shape_node_label_update;
DROP TRIGGER IF EXISTS graph_shape_node_delete;
DROP TRIGGER IF EXISTS graph_shape_node_insert;
DROP TABLE IF EXISTS graph_shape_maintenance_control;
)sql";

std::string_view catalog_table_name(CatalogTable table) { return def_of(table).name; }

// For copying rows between two forms of a table by name, where both sides need the same column
// order.
std::string_view catalog_table_columns(CatalogTable table) { return def_of(table).columns; }

// Puts the statement together from the prefix, the given name, an optional index_name line and the
// stored body. For FulltextCatalog, the name "t", Relaxed and false it gives "CREATE TABLE t (",
// then "index_name TEXT PRIMARY KEY,", then the columns from entity_kind on. The name is added
// unquoted and may differ from the table's own, but the foreign keys in the vector bodies still
// point at zarn_vector_index_catalog. No semicolon is added.
std::string catalog_table_sql(CatalogTable table, std::string_view table_name, IndexNameKey key,
                              bool if_not_exists) {
  const CatalogTableDef& def = def_of(table);
  std::string sql = if_not_exists ? "CREATE TABLE IF NOT EXISTS " : "CREATE TABLE ";
  sql += table_name;
  sql += " (\n";
  // For the other three tables the key argument has no effect. The vector dirty and row cache
  // tables do have an index_name, but as part of a composite key written out in their bodies.
  if (def.keyed_by_index_name) {
    // SQLite lets a TEXT PRIMARY KEY of an ordinary rowid table hold NULL, even in several rows,
    // so NOT NULL has to be stated for the final form. Both catalogs are rowid tables, since their
    // bodies do not end in WITHOUT ROWID.
    sql += key == IndexNameKey::NotNull ? "  index_name TEXT NOT NULL PRIMARY KEY,\n"
                                        : "  index_name TEXT PRIMARY KEY,\n";
  }
  // The body brings its own closing parenthesis and, where it applies, WITHOUT ROWID, so nothing
  // may be appended after it but a terminator.
  sql += def.body;
  return sql;
}

}  // namespace zarn::schema
