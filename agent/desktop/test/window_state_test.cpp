/*
 * Saves, reloads and then corrupts one state file in a temporary folder; each step builds on the
 * file the previous one left.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "state/window_state.hpp"
#include "test_support/temp_dir.hpp"

namespace desktop {
namespace {

TEST(WindowState, KeepsEachWindowsEntryAndSurvivesABrokenFile) {
  TempDir dir;
  const auto file = dir / ".window-state.json";
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  save_window_state(file, "main", {1000, 700, 10, 20, true, false});
  // Goes into the same file, so the reads below fail if a save drops the other window's entry.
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

  // The outer brace stays open and the width is text; the temporary stream closes here, before the
  // load reads the file.
  std::ofstream(file) << "{\"main\": {\"width\": \"wide\"}";
  EXPECT_EQ(load_window_state(file, "main"), std::nullopt);
  save_window_state(file, "main", {800, 600, 0, 0, false, true});
  EXPECT_EQ(load_window_state(file, "main")->width, 800);
}

}  // namespace
}  // namespace desktop
