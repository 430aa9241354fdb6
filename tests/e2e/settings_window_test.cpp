// What a user sets in the agent's window stays set at the next start: two starts of the real
// window on one data folder, on a Korean desktop as such desktops name their languages.

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_config/app_config.hpp"
#include "test_http/server.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "window_probe.hpp"

namespace {

// The pages' stored state in the web view's data folder, one file an origin.
std::vector<std::string> page_storages(const std::filesystem::path& data_dir) {
  std::vector<std::string> names;
  // With the error code passed in, a folder that does not exist gives an iterator already at its
  // end, so the caller counts zero names instead of meeting an exception.
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(data_dir / "main" / "data" / "localstorage", ec)) {
    const auto name = entry.path().filename().string();
    // The name has to end there: a companion such as "x.localstorage-shm" is not counted, so the
    // result is one name an origin.
    if (name.ends_with(".localstorage")) names.push_back(name);
  }
  return names;
}

// Ends the agent as a user's session would and waits until the process is gone, which lets the
// next start have the data folder to itself. Dying of the signal itself fails the check too: the
// agent has to handle it and exit with 0. A failed ASSERT leaves this function alone, and the
// calling test goes on.
void stop(RunningAgent& agent) {
  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the signal";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << agent.err();
}

TEST(SettingsWindow, AThemeChosenInOneStartIsThereInTheNextAndOneStorageStays) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
  if (!AGENT_UI_PAGES_EMBEDDED)
    GTEST_SKIP() << "the pages were not built before configuring (./dev test builds them)";
  TempDir home;
  test_http::Server server;
  WindowProbe probe(server, [](const std::string& why) { ADD_FAILURE() << why; });
  // Both starts share this id; the process id in it keeps test runs side by side from meeting on
  // the session bus.
  const std::string app_id = "com.example.settingstest.p" + std::to_string(::getpid());
  auto env = window_env(app_id, probe.script());
  env.push_back("XDG_DATA_HOME=" + home.path().string());
  env.push_back("LANG=ko_KR.UTF-8");
  env.push_back("LANGUAGE=ko:en");
  const auto data_dir = home.path() / std::string(app_config::kIdentifier);
  const std::string theme =
      "return document.querySelector('[data-testid=\"theme-root\"]')?.dataset.theme ?? null;";

  // Kept outside the block, because the first agent and all else declared there is gone when the
  // second start is compared with it.
  std::optional<json::Value> port;
  {
    RunningAgent first(WINDOW_HARNESS, env);
    ASSERT_TRUE(first.spawned());
    const auto shown = wait_for_main_ui(probe, "title.textContent");
    ASSERT_TRUE(shown) << "the main UI did not load\n" << first.err();
    EXPECT_EQ(shown->get<std::string>(), "로컬") << "a Korean desktop's pages are not Korean";
    const auto first_theme = probe.evaluate(theme);
    ASSERT_TRUE(first_theme) << first.err();
    EXPECT_EQ(first_theme->get<std::string>(), "light");
    // The user picks the dark theme in the settings dialog.
    ASSERT_TRUE(probe.evaluate("document.querySelector('li[data-key=\"\"] > button:nth-child(2)').click();"));
    // The dialog may not be drawn yet after the click that opens it. The script returns null until
    // the input exists, and clicks it in the same run that finds it.
    ASSERT_TRUE(
        probe.wait_for("const dark = document.querySelector('input[name=\"theme\"][value=\"dark\"]');\n"
                       "if (!dark) return null; dark.click(); return true;"));
    const auto dark = probe.wait_for(
        "return document.querySelector('[data-testid=\"theme-root\"]')?.dataset.theme === 'dark' || null;");
    ASSERT_TRUE(dark) << "the theme did not change\n" << first.err();
    // Web storage belongs to an origin, and the port is part of that. On another port the next
    // start would find an empty storage, however well the first one was saved.
    port = probe.evaluate("return location.port;");
    stop(first);
  }

  RunningAgent second(WINDOW_HARNESS, env);
  ASSERT_TRUE(second.spawned());
  ASSERT_TRUE(wait_for_main_ui(probe, "title.textContent")) << "the main UI did not load again\n"
                                                            << second.err();
  // Nothing picks a theme in this start, so "dark" can come only from what the first one stored.
  const auto second_theme = probe.evaluate(theme);
  ASSERT_TRUE(second_theme) << second.err();
  EXPECT_EQ(second_theme->get<std::string>(), "dark") << "the theme was forgotten\n" << second.err();
  const auto second_port = probe.evaluate("return location.port;");
  ASSERT_TRUE(port && second_port);
  EXPECT_EQ(second_port->dump(), port->dump()) << "the pages' origin changed\n" << second.err();
  stop(second);
  // Read after both starts have ended. A second name would mean that pages stored their state
  // under two origins.
  const auto storages = page_storages(data_dir);
  EXPECT_EQ(storages.size(), 1u) << ::testing::PrintToString(storages);
}

}  // namespace
