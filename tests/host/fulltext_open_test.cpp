// Opening a file database repairs its full-text sidecars, unless identity
// files say another process manages them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "owned_text.h"
#include "raw_sqlite.h"
#include "zarn.h"

namespace fulltext_open_test {

using zarn_test::RawDb;
using zarn_test::ScratchDir;

// Plants an index row in the catalog through raw SQL, so the index is listed as POPULATING while
// no sidecar exists for it yet. The tests then alter the sidecar directory, its root or the
// catalog row, open the database again, and read the outcome back from the catalog. The generation
// tells a rebuild from an untouched sidecar: it goes up by one with each successful build.
class FulltextOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zarn_db* db = nullptr;
    ASSERT_EQ(open(&db), "");
    char* err = nullptr;
    EXPECT_EQ(zarn_run(db, "CREATE (:Doc {title: 'sand worm'}), (:Doc {title: 'spice'})", &err), ZARN_OK)
        << zarn_test::take(err);
    zarn_close(db);
    RawDb(path_).exec(
        "INSERT INTO zarn_fulltext_index_catalog(index_name, entity_kind, labels_json, properties_json, analyzer, "
        "state) VALUES ('docs', 'NODE', '[\"Doc\"]', '[\"title\"]', 'standard', 'POPULATING')");
  }

  // "" on success, else the open's message; closes the handle at once
  // unless out is given.
  std::string open(zarn_db** out = nullptr) {
    zarn_db* db = nullptr;
    char* err = nullptr;
    const int32_t status = zarn_open(path_.c_str(), &db, &err);
    const std::string message = zarn_test::take(err);
    if (status != ZARN_OK) return message.empty() ? "failed without a message" : message;
    if (out != nullptr) *out = db;
    else zarn_close(db);
    return "";
  }

  std::string catalog() {
    return RawDb(path_).rows("SELECT state, generation, failure_message FROM zarn_fulltext_index_catalog");
  }

  // Each of these fields is initialized from the one before it, so their order must stay.
  ScratchDir dir_;
  std::string path_ = dir_.file("graph.db");
  std::filesystem::path root_ = path_ + ".zarn-fts";
  std::filesystem::path sidecar_ = root_ / "646f6373";  // hex of "docs"
};

TEST_F(FulltextOpenTest, UnusableSidecarsAreRebuilt) {
  const auto junk = [&] {
    std::filesystem::create_directories(sidecar_);
    std::ofstream(sidecar_ / "iamglass") << "not an index";
  };
  // Round 1 has no sidecar, round 2 an empty directory, round 3 a directory with a junk file.
  // Removing the sidecar at the end of a round keeps the cases apart, and the generation matches
  // the round number.
  for (int round = 1; round <= 3; ++round) {
    if (round == 2) std::filesystem::create_directories(sidecar_);
    if (round == 3) junk();
    ASSERT_EQ(open(), "");
    EXPECT_EQ(catalog(), "ONLINE|" + std::to_string(round) + "|NULL");
    EXPECT_TRUE(std::filesystem::exists(sidecar_));
    std::filesystem::remove_all(sidecar_);
  }
}

TEST_F(FulltextOpenTest, SoundSidecarsAreLeftAlone) {
  ASSERT_EQ(open(), "");
  // Generation still 1 after this second open shows that it did not rebuild.
  ASSERT_EQ(open(), "");
  EXPECT_EQ(catalog(), "ONLINE|1|NULL");
}

TEST_F(FulltextOpenTest, ARequiredIdentityLeavesSidecarsToTheirManager) {
  std::filesystem::create_directories(root_);
  std::ofstream(root_ / ".zarn-required-identity") << "A";
  ASSERT_EQ(open(), "");
  EXPECT_EQ(catalog(), "POPULATING|0|NULL");
  EXPECT_FALSE(std::filesystem::exists(sidecar_));

  // The newline is not printable ASCII, so this identity fails the open where a plain "A" passed.
  std::ofstream(root_ / ".zarn-required-identity") << "A\n";
  EXPECT_EQ(open(),
            "Index error: read fulltext sidecar identity: auxiliary index identity must contain "
            "printable ASCII only");
}

TEST_F(FulltextOpenTest, AFailedRebuildMarksTheIndexAndFailsTheOpen) {
  RawDb(path_).exec("UPDATE zarn_fulltext_index_catalog SET analyzer = 'english'");
  const std::string message = "Index error: unsupported fulltext analyzer 'english'; supported analyzer is "
                              "'standard'";
  EXPECT_EQ(open(), message);
  EXPECT_EQ(catalog(), "FAILED|0|" + message);

  // FAILED is not final: with an accepted analyzer the next open builds the index and clears the
  // stored message.
  RawDb(path_).exec("UPDATE zarn_fulltext_index_catalog SET analyzer = 'default'");
  ASSERT_EQ(open(), "");
  EXPECT_EQ(catalog(), "ONLINE|1|NULL");
}

}  // namespace fulltext_open_test
