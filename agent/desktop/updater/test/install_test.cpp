/*
 * Installs packages over a small program file in a temporary folder and checks both the result and
 * what is left on disk. The fixture gives each of its tests a fresh folder with an old program and
 * a signing key; the key's signature goes to install_package in base64, next to the package and
 * the public key file. A refused or failed install must leave the old bytes and no further file.
 */
#include "updater/install.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "fake_update_host/signing_key.hpp"
#include "test_support/read_file.hpp"
#include "test_support/temp_dir.hpp"
#include "updater/package_signature.hpp"

namespace updater {
namespace {

using fake_update_host::base64;
using fake_update_host::SigningKey;
using test_support::read_file;

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stream is a temporary that closes with this statement, so the file is complete before
    // its mode is set. The unusual mode 0751 tells a kept mode from a default one.
    std::ofstream(program_, std::ios::binary) << "old program";
    ::chmod(program_.c_str(), 0751);
  }
  void expect_untouched() {
    EXPECT_EQ(read_file(program_), "old program");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++entries;
    EXPECT_EQ(entries, 1u) << "a temporary file was left behind";
  }

  // Has to stay above program_, whose initialiser uses its path.
  TempDir dir_;
  std::filesystem::path program_ = dir_.path() / "Vantelo";
  // These eight bytes are the key's id, not the key: two objects made from the same bytes sign
  // with different keys.
  SigningKey key_{"\x01\x02\x03\x04\x05\x06\x07\x08"};
  // The length keeps the zero byte inside: 12 characters, the zero, then 11 more make 24.
  std::string package_ = std::string("new program \0 with bytes", 24);
};

TEST_F(Install, SignedPackageReplacesTheProgramKeepingItsMode) {
  const auto sig = base64(key_.signature_file(package_, "timestamp:1\tfile:Vantelo"));
  const auto result = install_package(program_, package_, sig, key_.public_key_file());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(program_), package_);
  struct stat info{};
  ASSERT_EQ(::stat(program_.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
}

TEST_F(Install, TrustedCommentIsReturnedAndTheKeyLineAloneServes) {
  const auto key = PublicKey::parse(key_.public_key_file().substr(key_.public_key_file().find('\n') + 1));
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(verify_package(package_, key_.signature_file(package_, "release 1.0.36"), *key),
            "release 1.0.36");
}

TEST_F(Install, RefusedPackagesReplaceNothing) {
  const SigningKey other_id("\x09\x09\x09\x09\x09\x09\x09\x09");
  const SigningKey same_id_other_key("\x01\x02\x03\x04\x05\x06\x07\x08");
  const auto good = key_.signature_file(package_, "c");
  auto altered_comment = good;
  // The replaced text is 18 characters long and only its last letter changes. Package and package
  // signature still agree, so the refusal has to come from the signature's cover over the comment.
  altered_comment.replace(altered_comment.find("trusted comment: c"), 18, "trusted comment: d");
  struct Case {
    std::string name, package, signature_b64, error;
  };
  const Case cases[] = {
      {"tampered", package_ + "x", base64(good), "the package signature does not match"},
      {"unsigned", package_, "", "the package is not signed"},
      {"not base64", package_, "%%%%", "the package signature is malformed"},
      {"garbage", package_, base64("untrusted comment: x\nAAAA\n"), "the package signature is malformed"},
      {"other key id", package_, base64(other_id.signature_file(package_, "c")),
       "the package is signed with another key"},
      {"other key", package_, base64(same_id_other_key.signature_file(package_, "c")),
       "the package signature does not match"},
      {"altered comment", package_, base64(altered_comment), "the package signature does not match"},
  };
  for (const auto& c : cases) {
    const auto result = install_package(program_, c.package, c.signature_b64, key_.public_key_file());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    expect_untouched();
  }
  const auto no_key = install_package(program_, package_, base64(good), "");
  ASSERT_FALSE(no_key.has_value());
  EXPECT_EQ(no_key.error(), "no updater public key is configured");
  expect_untouched();
}

// A file cannot be renamed over a directory, even by root, so this failure needs no change of
// permissions.
TEST(ReplaceProgram, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  const auto target = dir.path() / "Vantelo";
  std::filesystem::create_directory(target);
  ASSERT_FALSE(replace_program(target, "new").has_value());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_FALSE(replace_program(dir.path() / "missing", "new").has_value());
}

TEST_F(Install, UnwritableFolderFailsAndKeepsTheProgram) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ::chmod(dir_.path().c_str(), 0500);
  // The program file itself is still writable by its owner, so writing into it in place would
  // succeed; what the folder's mode 0500 forbids is a new entry beside it.
  const auto result = replace_program(program_, package_);
  ::chmod(dir_.path().c_str(), 0700);
  // Asserted once the folder's mode is back, as leaving the test earlier would leave a folder that
  // cannot be emptied.
  ASSERT_FALSE(result.has_value());
  expect_untouched();
}

}  // namespace
}  // namespace updater
