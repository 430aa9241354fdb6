#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "test_support/read_file.hpp"

namespace subtitle {

// The bytes of a file of test/fixtures.
inline std::string fixture(const std::string& name) {
  const auto path = std::filesystem::path(AGENT_SOURCE_DIR) / "lib/subtitle/test/fixtures" / name;
  EXPECT_TRUE(std::filesystem::is_regular_file(path)) << name;
  return test_support::read_file(path);
}

}  // namespace subtitle
