// The program users run, started with its window on a data folder whose disk is full: it tells
// the user in their language what is wrong and where, in a dialog, and ends once they close it,
// with what the folder held untouched. Needs the right to mount (root); skipped where mounting is
// not allowed.

#include <sys/mount.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_config/app_config.hpp"
#include "test_support/read_file.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "x_windows.hpp"

namespace {

using namespace std::chrono_literals;

TEST(FullDiskWindow, AStartOnAFullDiskSaysWhatAndWhereInTheUsersLanguageAndEndsWhenClosed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run under xvfb-run (the test's runner does)";
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus for the single instance";
  TempDir home;
  if (::mount("tmpfs", home.path().c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
  struct Unmount {
    std::filesystem::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{home.path()};

  // What an earlier run stored, then a disk filled by something else.
  const auto data_dir = home.path() / std::string(app_config::kIdentifier);
  std::filesystem::create_directories(data_dir / "content");
  const auto kept = data_dir / "content" / "kept.mp4";
  std::ofstream(kept) << "an earlier download";
  {
    std::ofstream filler(home.path() / "filler", std::ios::binary);
    const std::string block(64 * 1024, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
  }

  XWindows display;
  ASSERT_TRUE(display.open());
  const char* shown_display = std::getenv("DISPLAY");
  RunningAgent agent(
      AGENT_EXECUTABLE,
      {std::string("DISPLAY=") + shown_display, "XDG_DATA_HOME=" + home.path().string(), "LANG=ko_KR.UTF-8",
       "LANGUAGE=ko:en", "NO_AT_BRIDGE=1", "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
  ASSERT_TRUE(agent.spawned());

  std::optional<unsigned long> dialog;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!(dialog = display.find("시작할 수 없음")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(dialog) << "no dialog\n" << agent.err();
  const std::string err = agent.err();
  EXPECT_NE(err.find("디스크가 가득 찼습니다. 데이터 폴더 " + data_dir.string() +
                     "에는 최소 50MB의 여유 공간이 필요하지만"),
            std::string::npos)
      << err;

  // The process waits for the user, then ends as a failed start.
  display.close(*dialog);
  const auto status = agent.wait_exit();
  ASSERT_TRUE(status.has_value()) << "still running after the dialog closed\n" << agent.err();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << agent.err();
  EXPECT_EQ(test_support::read_file(kept), "an earlier download");
}

}  // namespace
