// A read-only open of a database in a directory that cannot take the -wal
// and -shm files SQLite reads through: it opens where no writer can change
// the file and no commits wait in its log, and otherwise says why not.
// Such a directory is made by taking away its write permission; a process
// running as root ignores permissions, so it also sets the directory
// immutable (or skips when it cannot).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "memory_db_test.h"
#include "raw_sqlite.h"

namespace readonly_directory_test {

using zarn_test::take;

// Sets or clears the immutable attribute of a directory; false when the
// file system or the process does not allow it.
bool set_immutable(const std::string& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// A directory holding one database, made unwritable for the scope of the
// object (declared after the scratch directory, so undone before it goes).
class LockedDirectory {
 public:
  LockedDirectory(std::string dir, std::string file, mode_t file_mode)
      : dir_(std::move(dir)), file_(std::move(file)) {
    chmod(file_.c_str(), file_mode);
    chmod(dir_.c_str(), 0555);
    if (geteuid() == 0) immutable_ = set_immutable(dir_, true);
    locked_ = geteuid() != 0 || immutable_;
  }
  ~LockedDirectory() {
    if (immutable_) set_immutable(dir_, false);
    chmod(dir_.c_str(), 0755);
    chmod(file_.c_str(), 0644);
  }
  LockedDirectory(const LockedDirectory&) = delete;
  LockedDirectory& operator=(const LockedDirectory&) = delete;

  bool locked() const noexcept { return locked_; }

 private:
  std::string dir_;
  std::string file_;
  bool immutable_ = false;
  bool locked_ = false;
};

class ReadOnlyDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_path_ = dir_.file("ro");
    std::filesystem::create_directory(dir_path_);
    path_ = dir_path_ + "/graph.db";
    zarn_db* db = nullptr;
    char* err = nullptr;
    ASSERT_EQ(zarn_open(path_.c_str(), &db, &err), ZARN_OK) << take(err);
    ASSERT_EQ(zarn_test::run_text(db, "CREATE (:N {i: 1}), (:N {i: 2})"), "ok");
    zarn_close(db);
  }

  // The count a read-only open reads, or "error: <message>".
  std::string readonly_count() {
    zarn_db* db = nullptr;
    char* err = nullptr;
    if (zarn_open_existing_readonly(path_.c_str(), &db, &err) != ZARN_OK) return "error: " + take(err);
    const std::vector<std::string> cells = zarn_test::query_cells(db, "MATCH (n:N) RETURN count(n)");
    zarn_close(db);
    return cells.empty() ? "" : cells.back();
  }

  bool beside() const {
    return std::filesystem::exists(path_ + "-wal") || std::filesystem::exists(path_ + "-shm");
  }

  zarn_test::ScratchDir dir_;
  std::string dir_path_;
  std::string path_;
};

TEST_F(ReadOnlyDirectoryTest, OpensWhenNoWriterCanChangeTheFile) {
  LockedDirectory locked(dir_path_, path_, 0444);
  if (!locked.locked()) GTEST_SKIP() << "running as root without a way to make a directory immutable";
  EXPECT_EQ(readonly_count(), "int:2");
  EXPECT_EQ(readonly_count(), "int:2");
  EXPECT_FALSE(beside());
}

TEST_F(ReadOnlyDirectoryTest, RefusesWhenAWriterMayStillChangeTheFile) {
  LockedDirectory locked(dir_path_, path_, 0644);
  if (!locked.locked()) GTEST_SKIP() << "running as root without a way to make a directory immutable";
  EXPECT_EQ(readonly_count(),
            "error: the -wal and -shm files SQLite reads this database through cannot be created in its directory, "
            "and a writer may still change it; make the file and its directory read-only for everyone, or copy it");
}

// Commits a writer left in the log can only be read through the -shm file:
// without it the file alone would be an older state.
TEST_F(ReadOnlyDirectoryTest, RefusesWhenCommitsWaitInTheLog) {
  {
    zarn_db* writer = nullptr;
    ASSERT_EQ(zarn_open(path_.c_str(), &writer, nullptr), ZARN_OK);
    ASSERT_EQ(zarn_test::run_text(writer, "CREATE (:N {i: 3})"), "ok");
    // A copy of the file and its log taken while the writer is open: the
    // commit is in the copied log only.
    const std::string copy_dir = dir_.file("copy");
    std::filesystem::create_directory(copy_dir);
    std::filesystem::copy_file(path_, copy_dir + "/graph.db");
    std::filesystem::copy_file(path_ + "-wal", copy_dir + "/graph.db-wal");
    zarn_close(writer);
    dir_path_ = copy_dir;
    path_ = copy_dir + "/graph.db";
  }
  {
    LockedDirectory locked(dir_path_, path_, 0444);
    if (!locked.locked()) GTEST_SKIP() << "running as root without a way to make a directory immutable";
    EXPECT_EQ(readonly_count(),
              "error: the write-ahead log of this database holds commits, which are read through a -shm file that "
              "cannot be created in its directory; open it once where its directory is writable");
  }
  EXPECT_EQ(readonly_count(), "int:3");
}

}  // namespace readonly_directory_test
