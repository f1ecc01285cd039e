// What one entity contributes to a sidecar, and how a sidecar verifies.

#include "core/backends/default/fulltext/fulltext_documents.h"

#include <gtest/gtest.h>

#include "core/backends/default/fulltext/fulltext_catalog.h"
#include "core/backends/default/fulltext/fulltext_rebuild.h"
#include "core/backends/default/fulltext/xapian_sidecar.h"
#include "fulltext_fixture.h"

namespace zarn::backend::fulltext::test {
namespace {

// Two views of the same content are compared here: texts reads what an entity would contribute
// straight from the graph tables, while all_text_terms reads what a rebuild has already stored in
// the sidecar. The second therefore needs a built index named docs.
class FulltextDocumentsTest : public FulltextFixture {
 protected:
  // Builds a spec without a catalog row, so a test can verify a sidecar against properties it was
  // not built for. Labels come after properties here, the reverse of their order in the spec.
  static FulltextIndexSpec spec(std::vector<std::string> properties, std::vector<std::string> labels = {},
                                EntityKind kind = EntityKind::Node) {
    return {"docs", std::move(labels), std::move(properties), "standard", "{}", kind};
  }

  // Flattens the optional document to one string. An empty optional becomes "none", which covers a
  // missing entity, one outside the labels and one without usable text.
  std::string texts(const FulltextIndexSpec& s, std::int64_t id) {
    const auto document = fulltext_document_texts(conn(), s, id);
    if (!document) return "none";
    std::string out;
    for (const auto& [name, text] : *document) out += (out.empty() ? "" : ";") + name + "=" + text;
    return out;
  }

  // The unprefixed terms of the entity's document in the built sidecar.
  std::string all_text_terms(std::int64_t id) {
    Xapian::Database index(sidecar_dir("docs"));
    // Each document carries a unique term made of Q and the entity id, so node 7 is found under
    // Q7. An entity that was not indexed has an empty posting list, where begin equals end;
    // dereferencing it would be invalid.
    Xapian::PostingIterator hit = index.postlist_begin("Q" + std::to_string(id));
    if (hit == index.postlist_end("Q" + std::to_string(id))) return "none";
    const Xapian::Document document = index.get_document(*hit);
    std::string out;
    for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) {
      const std::string text = *term;
      // Prefixed terms such as Q7 start with an upper-case letter, so a lower-case first letter
      // picks out the unprefixed words. Terms that start with a digit are dropped as well.
      if (!text.empty() && std::islower(static_cast<unsigned char>(text[0])) != 0) out += text + " ";
    }
    return out;
  }
};

// The year is stored as an integer and stays out even when the spec names it. An empty title
// counts as no text, so the blank node has no document at all. One matching label is enough for a
// node with several, and an unknown id gives no document.
TEST_F(FulltextDocumentsTest, OnlyNonEmptyTextPropertiesTheSpecWants) {
  const auto book = add_node({"Doc"}, {{"title", "'Dune'"}, {"year", "1965"}, {"body", "'sand'"}});
  const auto blank = add_node({"Doc"}, {{"title", "''"}, {"year", "1965"}});
  const auto person = add_node({"Person"}, {{"title", "'Dr'"}});
  const auto both = add_node({"Person", "Doc"}, {{"title", "'Both'"}});
  struct Case {
    FulltextIndexSpec spec;
    std::int64_t id;
    const char* texts;
  };
  const Case cases[] = {
      {spec({"title", "year"}), book, "title=Dune"},
      {spec({"title", "year"}), blank, "none"},
      {spec({"*"}), book, "body=sand;title=Dune"},
      {spec({"title"}, {"Doc"}), person, "none"},
      {spec({"title"}, {"Doc"}), both, "title=Both"},
      {spec({"title"}), 999, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(texts(c.spec, c.id), c.texts) << c.id;
}

// The spec's labels are matched against the relationship type, so the LIKES relationship is left
// out although it has the wanted property.
TEST_F(FulltextDocumentsTest, RelationshipsAreCoveredByTheirType) {
  const auto a = add_node({}, {});
  const auto knows = add_edge(a, a, "KNOWS", {{"note", "'old friend'"}});
  const auto likes = add_edge(a, a, "LIKES", {{"note", "'pizza'"}});
  const auto s = spec({"note"}, {"KNOWS"}, EntityKind::Relationship);
  EXPECT_EQ(texts(s, knows), "note=old friend");
  EXPECT_EQ(texts(s, likes), "none");
  EXPECT_EQ(texts(s, 999), "none");
}

// The words must stay separate terms; joined without a break they would be the one term alphabeta.
// Each text is also searchable under its own property, so alpha is found in a but not in b.
TEST_F(FulltextDocumentsTest, AllTextJoinsEveryTextOnItsOwnLine) {
  const auto node = add_node({}, {{"a", "'alpha'"}, {"b", "'beta'"}});
  add_index("docs", "NODE", "[]", R"(["a","b"])");
  rebuild_fulltext_sidecar(conn(), root(), *load_fulltext_index_spec(conn(), "docs"));
  EXPECT_EQ(all_text_terms(node), "alpha beta ");
  EXPECT_EQ(search("docs", "a:alpha"), std::to_string(node));
  EXPECT_EQ(search("docs", "b:alpha"), "");
}

// The field list for a star covers text names from the whole graph, so name appears although only
// Doc nodes are indexed. The integer age and the reserved __zarn_all are left out. The document
// count of 1 shows that the Person node itself was not indexed.
TEST_F(FulltextDocumentsTest, StarSchemaListsTextNamesOfEveryLabel) {
  add_node({"Doc"}, {{"title", "'Dune'"}, {"__zarn_all", "'reserved'"}});
  add_node({"Person"}, {{"name", "'Paul'"}, {"age", "15"}});
  add_index("docs", "NODE", R"(["Doc"])", R"(["*"])");
  const auto s = *load_fulltext_index_spec(conn(), "docs");
  rebuild_fulltext_sidecar(conn(), root(), s);
  const VerifiedSidecar sidecar = verify_fulltext_sidecar(sidecar_dir("docs"), s);
  std::string names;
  for (const PropertyField& field : sidecar.fields.properties) names += field.name + " ";
  EXPECT_EQ(names, "name title ");
  EXPECT_EQ(sidecar.index.get_doccount(), 1u);
}

// Verification compares the fields stored in the sidecar with those the given spec needs, so one
// built sidecar can be tried against several specs.
TEST_F(FulltextDocumentsTest, VerificationNamesWhatTheSidecarLacks) {
  add_node({}, {{"title", "'Dune'"}});
  add_index("docs", "NODE", "[]", R"(["title"])");
  rebuild_fulltext_sidecar(conn(), root(), *load_fulltext_index_spec(conn(), "docs"));
  const auto verify_failure = [&](std::vector<std::string> properties) {
    return failure_of([&] { verify_fulltext_sidecar(sidecar_dir("docs"), spec(std::move(properties))); });
  };
  // Neither the reserved name nor the star is looked up as a property field, so neither is
  // reported as missing.
  EXPECT_EQ(verify_failure({"title", "__zarn_all"}), "");
  EXPECT_EQ(verify_failure({"*"}), "");
  EXPECT_EQ(verify_failure({"body", "title"}), refusal("fulltext sidecar is missing property field 'body'"));
  // npos means the message does not start with the open failure. The same check after the
  // directory is removed expects 0, so the removal alone accounts for the change.
  EXPECT_EQ(verify_failure({"title"}).rfind(refusal("open index: "), 0), std::string::npos);
  std::filesystem::remove_all(sidecar_dir("docs"));
  EXPECT_EQ(verify_failure({"title"}).rfind(refusal("open index: "), 0), 0u);
}

TEST_F(FulltextDocumentsTest, AnIndexWithoutSchemaDoesNotVerify) {
  // What a build that stopped after Xapian created its files leaves behind.
  std::filesystem::create_directories(root());
  {
    // The inner block ends the writer's life before verification opens the same directory. The
    // document is committed, so the index opens normally and only its field description is absent.
    Xapian::WritableDatabase unfinished(sidecar_dir("docs"), Xapian::DB_CREATE_OR_OVERWRITE);
    unfinished.add_document(Xapian::Document());
    unfinished.commit();
  }
  EXPECT_EQ(failure_of([&] { verify_fulltext_sidecar(sidecar_dir("docs"), spec({"title"})); }),
            refusal("fulltext sidecar is missing node_id field: no field named '__zarn_node_id'"));
}

}  // namespace
}  // namespace zarn::backend::fulltext::test
