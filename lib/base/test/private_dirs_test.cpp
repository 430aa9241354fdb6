/*
 * Checks the modes and error codes of create_private_directories on a real directory tree. The
 * fixture gives each test a fresh temporary root and a fixed umask; the tests build folders or a
 * file below that root and read the modes back with stat. Teardown removes the tree and restores
 * the umask, which belongs to the whole process.
 */
#include "base/private_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits, so a folder's mode compares directly with 0700.
  return info.st_mode & 07777;
}

class PrivateDirs : public testing::Test {
 protected:
  void SetUp() override {
    // Under this umask an ordinary mkdir with mode 0777 gives 0755, so a 0700 result must come
    // from the code under test.
    saved_umask_ = ::umask(022);
    // mkdtemp writes the final name over the X characters, so the string must be writable.
    std::string pattern = (fs::temp_directory_path() / "private-dirs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::chmod(root_.c_str(), 0755);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    ::umask(saved_umask_);
  }

  fs::path root_;
  mode_t saved_umask_ = 0;
};

TEST_F(PrivateDirs, MakesEveryMissingFolderTheUsersAloneAndLeavesTheOthers) {
  fs::create_directory(root_ / "shared");
  ::chmod((root_ / "shared").c_str(), 0755);
  EXPECT_FALSE(create_private_directories(root_ / "shared" / "a" / "b" / "c"));
  for (const auto* made : {"shared/a", "shared/a/b", "shared/a/b/c"})
    EXPECT_EQ(mode_of(root_ / made), 0700u) << made;
  EXPECT_EQ(mode_of(root_ / "shared"), 0755u) << "an existing folder keeps its mode";
  EXPECT_EQ(mode_of(root_), 0755u);

  EXPECT_FALSE(create_private_directories(root_ / "shared" / "a")) << "a folder that exists is fine";
  EXPECT_FALSE(create_private_directories(root_ / "trailing" / "")) << "a path that ends with a slash";
  EXPECT_EQ(mode_of(root_ / "trailing"), 0700u);
}

TEST_F(PrivateDirs, FailsWhereAPartOfThePathIsNoFolder) {
  std::ofstream(root_ / "file") << "x";
  EXPECT_EQ(create_private_directories(root_ / "file"), std::errc::not_a_directory);
  EXPECT_EQ(create_private_directories(root_ / "file" / "below"), std::errc::not_a_directory);
  ::chmod(root_.c_str(), 0500);
  // Root passes permission checks regardless of the mode, so this case holds for other users only.
  if (::geteuid() != 0) {
    EXPECT_EQ(create_private_directories(root_ / "denied"), std::errc::permission_denied);
  }
  ::chmod(root_.c_str(), 0755);
}

}  // namespace
}  // namespace base
