// The user's data and Downloads folders as the shell finds them. GLib reads the environment
// once per process: every case runs in a child process of its own.

#include "session/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "test_support/temp_dir.hpp"

namespace desktop::session {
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
    expect_in_child(c.env, [] { return app_data_dir("com.example.app").value().string(); }, c.expected);
  }
}

// The Downloads folder is the one user-dirs.dirs names, whatever $XDG_DOWNLOAD_DIR says; without
// an entry it is ~/Downloads. A folder that is not there gives the home folder, as the desktop's
// own programs save there; no home either gives none.
TEST(UserDownloadsDir, TheFolderTheDesktopNamesElseTheHomeFolder) {
  TempDir dir;
  const auto home = (dir.path() / "home").string();
  const auto bare_home = (dir.path() / "bare-home").string();
  std::filesystem::create_directories(home + "/Fetched");
  std::filesystem::create_directories(home + "/Downloads");
  std::filesystem::create_directories(bare_home);
  const auto named = dir.path() / "named";
  const auto named_missing = dir.path() / "named-missing";
  std::filesystem::create_directories(named);
  std::filesystem::create_directories(named_missing);
  std::ofstream(named / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
  std::ofstream(named_missing / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n";
  const auto none = (dir.path() / "none").string();
  ::setenv("XDG_DOWNLOAD_DIR", "/somewhere/else", 1);
  const auto found = [] {
    const auto got = user_downloads_dir();
    return got ? got->string() : std::string("(none)");
  };
  const struct {
    std::string home;
    std::string config;
    std::string expected;
  } cases[] = {
      {home, named.string(), home + "/Fetched"}, {home, none, home + "/Downloads"},
      {home, named_missing.string(), home},      {bare_home, none, bare_home},
      {bare_home, named.string(), bare_home},    {(dir.path() / "no-home").string(), none, "(none)"},
  };
  for (const auto& c : cases) expect_in_child({c.home, std::nullopt, c.config}, found, c.expected);
  ::unsetenv("XDG_DOWNLOAD_DIR");
}

}  // namespace
}  // namespace desktop::session
