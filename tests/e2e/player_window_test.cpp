// The player's control bar in the agent's own window, whose engine and fonts are the user's: at
// the smallest size the window allows and at a large one every control lies inside the window,
// none over another or over the seek bar, each named in the desktop's language.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app_config/app_config.hpp"
#include "json/value.hpp"
#include "test_http/server.hpp"
#include "test_support/display.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "window_probe.hpp"

namespace {

// The bar's boxes in the player's frame, once the frame has drawn it: what lies outside the
// window or over another part, and the controls' names in Tab order.
constexpr const char* kBarLayout = R"js(
  const frame = document.querySelector('iframe[title="player"]');
  const doc = frame?.contentDocument;
  if (!doc?.getElementById('tq-volume-button') || !doc.fonts || doc.fonts.status !== 'loaded') return null;
  const width = frame.contentWindow.innerWidth;
  const height = frame.contentWindow.innerHeight;
  const box = (node) => {
    const r = node.getBoundingClientRect();
    return { id: node.id, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  };
  const bar = [...doc.querySelectorAll('#tq-control-container a, #tq-track-volume-container, #tq-status-text, .tq-time, #tq-skip-text')]
    .map(box);
  const seek = box(doc.getElementById('tq-track-playback-container'));
  const over = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const faults = [];
  for (const b of [...bar, seek]) {
    if (b.left < 0 || b.top < 0 || b.right > width || b.bottom > height) faults.push(`${b.id || 'time'} outside`);
  }
  bar.forEach((a, at) => {
    if (over(a, seek)) faults.push(`${a.id || 'time'} over the seek bar`);
    for (const b of bar.slice(at + 1)) if (over(a, b)) faults.push(`${a.id || 'time'} over ${b.id || 'time'}`);
  });
  const names = [...doc.querySelectorAll('#tq-control-container :is(a, [role="slider"], input)')].map((n) => n.getAttribute('aria-label'));
  return { width, height, faults, names };
)js";

// What the video page shows in place of the player when the player cannot start.
constexpr const char* kNotReadyNotice =
    "return document.querySelector('[data-testid=\"player-not-ready\"]')?.textContent ?? null;";

TEST(PlayerWindow, TheControlBarFitsTheWindowAtItsSmallestAndALargeSize) {
  if (const auto why = window_test_unavailable(AGENT_UI_PAGES_EMBEDDED); !why.empty()) GTEST_SKIP() << why;
  // The display is 1600 x 1200; the browser tests take the bar up to 1920 px.
  for (const auto& [width, height] : {std::pair(800, 400), std::pair(1600, 900)}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    TempDir data;
    // The window opens at the size it had last.
    const auto folder = data.path() / std::string(app_config::kIdentifier);
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    std::ofstream(folder / ".window-state.json")
        << R"({"main":{"width":)" << width << R"(,"height":)" << height
        << R"(,"x":0,"y":0,"maximized":false,"decorated":false}})";
    test_http::Server server;
    WindowProbe probe(server, [](const std::string& why) { ADD_FAILURE() << why; });
    const std::string app_id =
        "com.example.playerwindow.p" + std::to_string(::getpid()) + "w" + std::to_string(width);
    auto env = window_env(app_id, probe.script());
    env.push_back("XDG_DATA_HOME=" + data.path().string());
    RunningAgent agent(WINDOW_HARNESS, env);
    ASSERT_TRUE(agent.spawned());
    ASSERT_TRUE(wait_for_main_ui(probe)) << "the main UI did not load\n" << agent.err();
    // Asked within the app, as the shell hands links over: loading the page anew while the
    // pages' worker installs would leave the player without it. Asked until the window shows the
    // video page: the navigation starts after the answer has left.
    ASSERT_TRUE(
        probe.wait_for("if (location.pathname === '/video') return true; setTimeout(() => { "
                       "window.requestNavigate({ pathname: '/command/streaming', search: '?url=' + "
                       "encodeURIComponent('https://media.example/lecture.mp4') }); }, 0); return null;"));
    const auto layout = probe.wait_for(kBarLayout);
    ASSERT_TRUE(layout) << probe.evaluate(kNotReadyNotice).value_or(json::Value()).dump() << "\n"
                        << agent.err();
    EXPECT_EQ((*layout)["width"].get<int>(), width) << layout->dump();
    EXPECT_EQ((*layout)["faults"].dump(), "[]") << layout->dump();
    // The desktop speaks Korean: so do the controls, the play button first after the seek bar.
    const auto& names = (*layout)["names"];
    ASSERT_TRUE(names.is_array() && names.size() > 20) << layout->dump();
    EXPECT_EQ(names[0].get<std::string>(), "재생 위치") << layout->dump();
    EXPECT_EQ(names[1].get<std::string>(), "재생") << layout->dump();
    for (const auto& name : names)
      EXPECT_TRUE(name.is_string()) << "a control without a name: " << layout->dump();
    EXPECT_TRUE(
        test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots",
                                 "window-player-" + std::to_string(width) + "x" + std::to_string(height),
                                 std::to_string(width) + "x" + std::to_string(height)));
  }
}

}  // namespace
