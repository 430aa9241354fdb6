#pragma once

// The built agent started for a test, once it listens on its plain HTTP port.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_support/running_agent.hpp"

namespace test_support {

// Starts `executable` with `env` (as RunningAgent takes them) into `agent` and waits until it
// listens, its port then in `port` (0 until then). A start that fails is a fatal failure of the
// running test, with the agent's error output: wrap the call in ASSERT_NO_FATAL_FAILURE to stop there.
inline void start_listening(const std::string& executable, std::vector<std::string> env,
                            std::unique_ptr<RunningAgent>& agent, std::uint16_t& port) {
  port = 0;
  agent = std::make_unique<RunningAgent>(executable, std::move(env));
  ASSERT_TRUE(agent->spawned());
  const auto listening = agent->wait_http_port();
  ASSERT_TRUE(listening.has_value()) << agent->err();
  port = *listening;
}

}  // namespace test_support
