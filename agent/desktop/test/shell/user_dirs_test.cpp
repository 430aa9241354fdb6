// The user's data and Downloads folders as the shell finds them. GLib reads the environment
// once per process: every case runs in a child process of its own.

#include "shell/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace desktop::shell {
namespace {

std::string account_home() { return ::getpwuid(::geteuid())->pw_dir; }

void set(const char* name, const std::optional<std::string>& value) {
  value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
}

struct Env {
  std::optional<std::string> home;
  std::optional<std::string> data_home;
  std::optional<std::string> config_home;
};

// In a child process with `env`: exits 0 when `found` gives `expected`.
template <class Find>
void expect_in_child(const Env& env, Find found, const std::string& expected) {
  EXPECT_EXIT(
      {
        set("HOME", env.home);
        set("XDG_DATA_HOME", env.data_home);
        set("XDG_CONFIG_HOME", env.config_home);
        const auto got = found();
        std::exit(got == expected ? 0 : (std::fprintf(stderr, "got %s\n", got.c_str()), 1));
      },
      ::testing::ExitedWithCode(0), "")
      << "HOME=" << env.home.value_or("(unset)") << " XDG_DATA_HOME=" << env.data_home.value_or("(unset)")
      << " expected " << expected;
}

// One rule for the data folder: GLib's, with a home from the password database when $HOME is
// missing, and never a relative folder (it would land wherever the process was started).
TEST(AppDataDir, TheUsersDataFolderNeverARelativeOrSharedOne) {
  const std::string account = account_home() + "/.local/share/com.example.app";
  const struct {
    Env env;
    std::string expected;
  } cases[] = {
      {{std::nullopt, std::nullopt}, account},
      {{std::nullopt, "relative/data"}, account},
      {{std::nullopt, ""}, account},
      {{"", ""}, account},
      {{"relative-home", std::nullopt}, account},
      {{"/home/someone", std::nullopt}, "/home/someone/.local/share/com.example.app"},
      {{"/home/someone", "relative/data"}, "/home/someone/.local/share/com.example.app"},
      {{"/home/someone", "/srv/data"}, "/srv/data/com.example.app"},
      {{std::nullopt, "/srv/data"}, "/srv/data/com.example.app"},
  };
  for (const auto& c : cases) {
    expect_in_child(
        c.env, [] { return app_data_dir("com.example.app").value().string(); }, c.expected);
  }
}

// The Downloads folder is the one user-dirs.dirs names, whatever $XDG_DOWNLOAD_DIR says; without
// an entry it is ~/Downloads.
TEST(UserDownloadsDir, TheFolderTheDesktopNames) {
  TempDir dir;
  std::ofstream(dir.path() / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  ::setenv("XDG_DOWNLOAD_DIR", "/somewhere/else", 1);
  expect_in_child(
      {"/home/someone", std::nullopt, dir.path().string()},
      [] { return user_downloads_dir().value().string(); }, "/home/someone/Fetched");
  expect_in_child(
      {"/home/someone", std::nullopt, (dir.path() / "none").string()},
      [] { return user_downloads_dir().value().string(); }, "/home/someone/Downloads");
  ::unsetenv("XDG_DOWNLOAD_DIR");
}

}  // namespace
}  // namespace desktop::shell
