#include "base/idle_memory.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <string>

#include <gtest/gtest.h>

namespace {

// One MiB of constants in the program file, made at compile time.
constexpr std::size_t kTableSize = std::size_t{1} << 17;
constexpr std::array<std::uint64_t, kTableSize> make_table() {
  std::array<std::uint64_t, kTableSize> table{};
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  for (auto& value : table) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    value = x;
  }
  return table;
}
constexpr auto kTable = make_table();

std::uint64_t checksum() { return std::accumulate(kTable.begin(), kTable.end(), std::uint64_t{0}); }

long resident_file_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("RssFile:", 0) == 0) return std::stol(line.substr(8));
  }
  return -1;
}

// Written at run time: must keep what was written.
std::array<int, 4096> written;
// Relocated at load: must keep pointing where it did.
const char* const kNames[] = {"first", "second", "third"};

TEST(IdleMemory, GivesBackLoadedPagesThatComeBackUnchanged) {
  const auto before_sum = checksum();
  const long before = resident_file_kb();
  const auto released = base::release_idle_memory();
  const long after = resident_file_kb();
  EXPECT_GT(released.objects, 1u);  // the test program and its libraries
  EXPECT_GE(released.mapped_bytes, sizeof kTable);
  EXPECT_LT(after, before - 512) << "resident file pages " << before << " kB before, " << after << " kB after";
  EXPECT_EQ(checksum(), before_sum);
}

TEST(IdleMemory, WrittenDataAndRelocatedTablesStay) {
  std::iota(written.begin(), written.end(), 7);
  int on_stack[256];
  std::iota(std::begin(on_stack), std::end(on_stack), 3);
  std::string on_heap(1 << 16, 'h');

  base::release_idle_memory();

  EXPECT_EQ(written.front(), 7);
  EXPECT_EQ(written.back(), 7 + 4095);
  EXPECT_EQ(on_stack[255], 3 + 255);
  EXPECT_EQ(on_heap, std::string(1 << 16, 'h'));
  EXPECT_EQ(std::string(kNames[0]) + kNames[1] + kNames[2], "firstsecondthird");
  // Library code and its tables still work: formatting goes through libstdc++'s.
  EXPECT_EQ(std::to_string(12345) + std::string("x"), "12345x");
}

}  // namespace
