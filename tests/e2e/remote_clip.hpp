// The start of a window test that plays media from another host, one every build may fetch
// from: skipped where there is no window or no such host.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "test_support/display.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/temp_dir.hpp"
#include "window_probe.hpp"

class RemoteClipWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = window_test_unavailable(AGENT_UI_PAGES_EMBEDDED); !why.empty()) GTEST_SKIP() << why;
    auto host = test_support::RemoteHost::make();
    if (!host) GTEST_SKIP() << host.error();
    remote = std::move(*host);
    const auto clip = test_support::make_test_clip(dir.path());
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the test clip";
    media = read_file(clip);
  }

  // What the test's local servers are reached through, as if they were that other host.
  std::unique_ptr<test_support::RemoteHost> remote;
  TempDir dir;
  // A short WebM clip.
  std::string media;
};
