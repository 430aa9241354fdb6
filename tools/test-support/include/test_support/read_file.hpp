#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// The whole file as it is on disk; empty when it cannot be read (missing, a directory).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // The stream insertion turns a failed read into an empty result, where reading through
  // iterators would throw for a directory.
  out << in.rdbuf();
  return out.str();
}

}  // namespace test_support
