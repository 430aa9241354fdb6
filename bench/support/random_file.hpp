#pragma once

// A file of pseudo-random bytes (the same bytes for the same size), so compression and caches
// have nothing to gain.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

inline void write_random_file(const std::filesystem::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> block(1 << 16);
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : block) word = random();
    const auto n = std::min<std::uint64_t>(size - done, block.size() * 8);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    done += n;
  }
}
