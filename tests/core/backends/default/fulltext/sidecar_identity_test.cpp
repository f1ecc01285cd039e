// Identity files of a sidecar root: reading, validating, the search check.

#include "core/backends/default/fulltext/sidecar_identity.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/engine_error.h"
#include "host/raw_sqlite.h"

namespace zarn::backend::fulltext::test {
namespace {

// No database is needed: the identity functions take only a root path and read files below it. The
// root does not exist until the first write, so tests can also cover an absent directory.
class SidecarIdentityTest : public ::testing::Test {
 protected:
  // Creates the root when needed and replaces earlier content. Binary mode keeps bytes such as a
  // newline exactly as given, which the validation cases rely on.
  void write(std::string_view file, const std::string& content) {
    std::filesystem::create_directories(root_);
    std::ofstream(std::filesystem::path(root_) / file, std::ios::binary) << content;
  }

  // Returns the error text, or "" when the check does not throw. The check's true or false result
  // is dropped, so tests that need it call the check directly.
  std::string check_failure() {
    try {
      check_sidecar_identity(root_, "fulltext", "docs");
    } catch (const EngineError& e) {
      return e.rendered();
    }
    return "";
  }

  // Declared before root_, whose initial value is computed from it.
  zarn_test::ScratchDir scratch_;
  std::string root_ = scratch_.file("g.db.zarn-fts");
};

// The content is taken as it is, without trimming, so a trailing newline is an error.
TEST_F(SidecarIdentityTest, ValidatesTheWholeFileContent) {
  struct Case {
    std::string content;
    const char* message;  // "" when valid
  };
  // Printable ASCII runs from space to ~, so a space inside is allowed and a tab is not. 256 bytes
  // is the longest valid length and 257 is refused. The é is valid UTF-8 but not ASCII, while a
  // lone FF byte is not UTF-8 and gets its own message.
  const Case cases[] = {
      {"A", ""},
      {std::string(256, '~'), ""},
      {"build 42", ""},
      {"", "Index error: auxiliary index identity cannot be empty"},
      {"A\n", "Index error: auxiliary index identity must contain printable ASCII only"},
      {"\tA", "Index error: auxiliary index identity must contain printable ASCII only"},
      {std::string(257, 'x'), "Index error: auxiliary index identity is 257 bytes; maximum is 256"},
      {"caf\xC3\xA9", "Index error: auxiliary index identity must contain printable ASCII only"},
      {"\xFF", "Index error: auxiliary index identity is not UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    write(kRequiredIdentityFile, c.content);
    std::string message;
    try {
      // On a throw the comparison is skipped and the message is filled in. For valid content the
      // message stays "", so the check below covers both outcomes.
      EXPECT_EQ(read_required_identity(root_), c.content);
    } catch (const EngineError& e) {
      message = e.rendered();
    }
    EXPECT_EQ(message, c.message) << c.content;
  }
}

// Without a required identity the check returns false and does not throw. A ready file alone
// changes nothing.
TEST_F(SidecarIdentityTest, MissingFilesReadAsAbsent) {
  EXPECT_FALSE(read_required_identity(root_).has_value());
  EXPECT_FALSE(check_sidecar_identity(root_, "fulltext", "docs"));
  write(kReadyIdentityFile, "A");
  EXPECT_FALSE(check_sidecar_identity(root_, "fulltext", "docs"));
}

// Goes through the three states in turn: ready absent, ready different, ready equal. Only the last
// returns true; the others throw and quote both sides.
TEST_F(SidecarIdentityTest, ReadyMustEqualRequired) {
  write(kRequiredIdentityFile, "A");
  EXPECT_EQ(check_failure(),
            "Index error: fulltext index 'docs' is unavailable while its local sidecar is being reconciled; "
            "required identity is 'A', ready identity is absent");
  write(kReadyIdentityFile, "B");
  EXPECT_EQ(check_failure(),
            "Index error: fulltext index 'docs' is unavailable while its local sidecar is being reconciled; "
            "required identity is 'A', ready identity is 'B'");
  write(kReadyIdentityFile, "A");
  EXPECT_TRUE(check_sidecar_identity(root_, "fulltext", "docs"));
}

TEST_F(SidecarIdentityTest, UnreadableIdentitiesNameTheFile) {
  write(kRequiredIdentityFile, "A\n");
  EXPECT_EQ(check_failure(),
            "Index error: failed to read required fulltext sidecar identity for index 'docs': "
            "auxiliary index identity must contain printable ASCII only");
  // The required file is made valid again so that the next failure can come only from the ready
  // file. Its message must say ready and not required.
  write(kRequiredIdentityFile, "A");
  write(kReadyIdentityFile, "");
  EXPECT_EQ(check_failure(),
            "Index error: failed to read ready fulltext sidecar identity for index 'docs': "
            "auxiliary index identity cannot be empty");
}

}  // namespace
}  // namespace zarn::backend::fulltext::test
