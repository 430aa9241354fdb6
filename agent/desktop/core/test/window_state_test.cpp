/*
 * Saves and loads window states through a real JSON file in a temporary folder. Entries are looked
 * up by label, and the tests also seed, parse or stat the file directly where its content or mode
 * matters.
 */
#include "state/window_state.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "test_support/read_file.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop {
namespace {

TEST(WindowState, KeepsEachWindowsEntryAndSurvivesABrokenFile) {
  TempDir dir;
  const auto file = dir / ".window-state.json";
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  save_window_state(file, "main", {1000, 700, 10, 20, true, false});
  // popup_1 is no remembered label, yet its own save writes it and keeps main. Saving main after
  // it would drop it, as the next test shows.
  save_window_state(file, "popup_1", {300, 200, 0, 0, false, true});
  auto main = load_window_state(file, "main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->width, 1000);
  EXPECT_EQ(main->y, 20);
  EXPECT_TRUE(main->maximized);
  EXPECT_FALSE(main->decorated);
  EXPECT_TRUE(load_window_state(file, "popup_1"));
  EXPECT_FALSE(remembers_state("updater"));
  EXPECT_TRUE(remembers_state("main"));

  // The outer brace stays open and the width is a string: load gives nullopt, and the next save
  // replaces the content.
  std::ofstream(file) << "{\"main\": {\"width\": \"wide\"}";
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  save_window_state(file, "main", {800, 600, 0, 0, false, true});
  EXPECT_EQ(load_window_state(file, "main")->width, 800);
}

// Only windows made again under their label are remembered; entries of windows that never come
// back (one per popup ever opened, by earlier versions) go with the next save.
TEST(WindowState, RemembersOnlyWindowsThatComeBack) {
  for (const auto* label : {"main"}) EXPECT_TRUE(remembers_state(label)) << label;
  for (const auto* label : {"updater", "popup_0b7e1f6a-5d8c-4e0b-9a51-3c2f8e4d7a10", "popup_1", ""})
    EXPECT_FALSE(remembers_state(label)) << label;

  TempDir dir;
  const auto file = dir / ".window-state.json";
  const std::string entry = R"({"width":300,"height":200,"x":0,"y":0,"maximized":false,"decorated":true})";
  std::ofstream(file) << R"({"popup_a":)" << entry << R"(,"updater":)" << entry << R"(,"main":)" << entry
                      << R"(,"popup_b":)" << entry << "}";
  save_window_state(file, "main", {1000, 700, 10, 20, false, true});
  const auto all = json::parse(test_support::read_file(file));
  ASSERT_TRUE(all && all->is_object());
  // The seeded file had four entries; main alone is left, with the new values.
  EXPECT_EQ(all->size(), 1u) << all->dump();
  EXPECT_EQ(load_window_state(file, "main"), (WindowState{1000, 700, 10, 20, false, true}));
}

// The file is the user's alone whatever the umask, also when an earlier version left it readable.
TEST(WindowState, TheFileIsTheUsersAlone) {
  TempDir dir;
  const auto file = dir / ".window-state.json";
  std::ofstream(file) << "{}";
  ::chmod(file.c_str(), 0644);
  // With nothing masked, a wider creation mode would show below. The umask is process-wide, so it
  // is restored before an assertion can end the test.
  const mode_t saved = ::umask(0);
  save_window_state(file, "main", {1000, 700, 10, 20, false, true});
  ::umask(saved);
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type but keeps setuid, setgid and sticky: 0644 must have become
  // exactly 0600.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(load_window_state(file, "main"), (WindowState{1000, 700, 10, 20, false, true}));
}

}  // namespace
}  // namespace desktop
