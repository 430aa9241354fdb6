/*
 * Checks the version and architecture texts at three levels. A fake source with settable answers
 * drives compute_os_version and SystemInfo through paths that a Linux host can't reach, the uname
 * parsers are fed literal strings, and the last test compares the process-wide functions with a
 * direct uname call.
 */
#include "sys_info/sys_info.hpp"

#include <sys/utsname.h>

#include <array>
#include <atomic>
#include <barrier>
#include <chrono>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "sys_info/system_source.hpp"
#include "uname_source.hpp"

namespace sys_info {
namespace {

struct FakeSource : SystemSource {
  std::string name = "Windows";
  // 19 is the length of this path. The code under test reads the count and the path separately, so
  // a test can change one alone.
  SystemDirectory dir{19, "C:\\Windows\\system32"};
  std::optional<ProductVersion> product = ProductVersion{(10u << 16) | 0u, (19041u << 16) | 3636u};
  // Build 19045 differs from the product version's 19041, so the resulting text shows which query
  // supplied it.
  std::optional<VersionTriple> fallback = VersionTriple{10, 0, 19045};
  std::uint16_t arch = kArchitectureX64;

  // The interface's queries are const, so what they record has to be mutable. The counters are
  // atomic because the concurrency test may enter them from two threads.
  mutable std::string asked_file;
  mutable std::atomic<int> version_calls{0};
  mutable std::atomic<int> arch_calls{0};

  std::string platform_name() const override { return name; }
  SystemDirectory system_directory() const override {
    // compute_os_version asks for the directory exactly once per run, whichever path it takes, so
    // this counts whole computations.
    ++version_calls;
    // Widen the window in which a second caller could slip in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dir;
  }
  std::optional<ProductVersion> product_version(const std::string& file) const override {
    asked_file = file;
    return product;
  }
  std::optional<VersionTriple> fallback_version() const override { return fallback; }
  std::uint16_t native_processor_architecture() const override {
    ++arch_calls;
    return arch;
  }
};

TEST(SysInfoOsVersion, FourPartFormFromProductVersionOfKernel32) {
  FakeSource source;
  EXPECT_EQ(compute_os_version(source), "Windows 10.0.19041.3636");
  EXPECT_EQ(source.asked_file, "C:\\Windows\\system32\\kernel32.dll");

  // Fills a half with all ones and puts a different number in each place, so swapped or badly
  // masked halves would show: 0xFFFF0001 is 65535 and 1, 0x00020000 is 2 and 0.
  source.product = ProductVersion{0xFFFF0001u, 0x00020000u};
  EXPECT_EQ(compute_os_version(source), "Windows 65535.1.2.0");
}

// The first three cases keep a product version available, so only the unit count can push them to
// the fallback. The last has a usable directory and fails at the resource instead.
TEST(SysInfoOsVersion, ThreePartFallbackWhenTheResourcePathFails) {
  struct Case {
    const char* what;
    std::uint32_t units;
    bool has_product;
  } cases[] = {
      {"no system directory", 0, true},
      {"directory of exactly 260 units", 260, true},
      {"directory longer than the buffer", 4000, true},
      {"no version resource or failing query", 19, false},
  };
  for (const Case& c : cases) {
    FakeSource source;
    source.dir.units = c.units;
    if (!c.has_product) source.product.reset();
    EXPECT_EQ(compute_os_version(source), "Windows 10.0.19045") << c.what;
  }
  FakeSource source;
  source.dir.units = 259;  // the longest usable directory still reads the resource
  EXPECT_EQ(compute_os_version(source), "Windows 10.0.19041.3636");
}

TEST(SysInfoOsVersion, FailingFallbackGivesZeroVersionOfThePlatform) {
  FakeSource source;
  source.product.reset();
  source.fallback.reset();
  EXPECT_EQ(compute_os_version(source), "Windows 0.0.0");
  // The zero version still starts with the source's own name, not a fixed word.
  source.name = "Linux";
  EXPECT_EQ(compute_os_version(source), "Linux 0.0.0");
}

// Written as plain numbers so that a changed constant fails here. Codes 1 and 10 are neighbours of
// known ones and must not be matched.
TEST(SysInfoOsArchitecture, CodeTable) {
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {9, "x64"},  {0, "x86"},          {12, "arm64"},  {5, "arm"},
      {6, "ia64"}, {0xFFFF, "Unknown"}, {1, "Unknown"}, {10, "Unknown"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(architecture_text(code), text) << code;
}

TEST(SysInfoSystemInfoOnce, ConcurrentFirstCallsComputeOnceAndShareTheText) {
  FakeSource source;
  SystemInfo info(source);
  std::string_view seen[2];
  std::string_view arch_seen[2];
  // Holds both threads until each has started, so their first calls overlap; the sleep in the fake
  // then keeps the first computation open long enough for the second to arrive.
  std::barrier start(2);
  std::thread threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = std::thread([&, i] {
      start.arrive_and_wait();
      seen[i] = info.os_version();
      arch_seen[i] = info.os_architecture();
    });
  }
  // Joining makes the threads' writes to the plain arrays visible before they are read below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(source.version_calls.load(), 1);
  EXPECT_EQ(source.arch_calls.load(), 1);
  EXPECT_EQ(seen[0], "Windows 10.0.19041.3636");
  // Equal pointers prove that both callers view one stored string, not two equal copies.
  EXPECT_EQ(seen[0].data(), seen[1].data());
  EXPECT_EQ(arch_seen[0], "x64");

  // A later change of the system is not seen.
  source.product = ProductVersion{(6u << 16) | 1u, 0};
  EXPECT_EQ(info.os_version(), "Windows 10.0.19041.3636");
  EXPECT_EQ(source.version_calls.load(), 1);
}

// "99999999999.1" starts with a digit but its first number exceeds 32 bits, so it fails like text
// with no number. "6." stops at the end of the text after the dot and leaves the other parts 0.
TEST(SysInfoUnameSource, ReleaseParsing) {
  struct Case {
    std::string_view release;
    std::optional<std::array<std::uint32_t, 3>> expected;
  } cases[] = {
      {"6.1.0-13-amd64", std::array<std::uint32_t, 3>{6, 1, 0}},
      {"5.15.153.1-microsoft-standard-WSL2", std::array<std::uint32_t, 3>{5, 15, 153}},
      {"6.8", std::array<std::uint32_t, 3>{6, 8, 0}},
      {"4", std::array<std::uint32_t, 3>{4, 0, 0}},
      {"6.", std::array<std::uint32_t, 3>{6, 0, 0}},
      {"", std::nullopt},
      {"v6.1", std::nullopt},
      {"99999999999.1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = parse_release(c.release);
    // ASSERT leaves the test on a mismatch, so the expected value is dereferenced below only when
    // it exists.
    ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.release;
    if (v) {
      EXPECT_EQ((std::array{v->major, v->minor, v->build}), *c.expected) << c.release;
    }
  }
}

TEST(SysInfoUnameSource, MachineNames) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x86_64", "x64"}, {"i686", "x86"},        {"i386", "x86"},  {"aarch64", "arm64"},
      {"armv7l", "arm"}, {"arm", "arm"},         {"ia64", "ia64"}, {"riscv64", "Unknown"},
      {"", "Unknown"},   {"ppc64le", "Unknown"},
  };
  // Goes through both mappings, from machine name to code to text, so a mismatch between the two
  // also fails.
  for (const auto& [machine, text] : cases) {
    EXPECT_EQ(architecture_text(machine_architecture(machine)), text) << machine;
  }
}

TEST(SysInfoProcessTexts, NameTheRunningSystem) {
  struct utsname u{};
  ASSERT_EQ(::uname(&u), 0);
  const std::string_view version = os_version();
  EXPECT_TRUE(version.starts_with(std::string(u.sysname) + " ")) << version;
  // Exactly three numbers, since the uname source has no product version to give a fourth.
  EXPECT_TRUE(std::regex_match(std::string(version), std::regex(R"(\S+ \d+\.\d+\.\d+)"))) << version;
  EXPECT_EQ(os_architecture(), architecture_text(machine_architecture(u.machine)));
  // A second call must return the same storage, as the view is promised for the whole run.
  EXPECT_EQ(os_version().data(), version.data());
}

}  // namespace
}  // namespace sys_info
