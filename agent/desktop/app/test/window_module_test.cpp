// The embedded window module loads on every kernel setting for executable anonymous files: the
// kernel's refusals are played by a stand-in for memfd_create that refuses the executable kind.

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "window_module/load.hpp"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

namespace desktop {
namespace {

int refusal = 0;                  // the errno of a refused executable file
std::vector<unsigned int> asked;  // the flags of every call

int refusing_executable(const char* name, unsigned int flags) {
  asked.push_back(flags);
  if ((flags & MFD_EXEC) != 0) {
    errno = refusal;
    return -1;
  }
  return ::memfd_create(name, flags);
}

TEST(WindowModuleLoad, FallsBackToAPlainFileWhereExecutableOnesAreRefused) {
  // EINVAL: a kernel that knows no such flag; EACCES: one that allows no executable anonymous file.
  for (const int refused : {EINVAL, EACCES}) {
    refusal = refused;
    asked.clear();
    const auto loaded = load_window_module(refusing_executable);
    ASSERT_TRUE(loaded) << std::strerror(refused) << ": " << loaded.error();
    EXPECT_NE(*loaded, nullptr);
    ASSERT_EQ(asked.size(), 2u) << std::strerror(refused);
    EXPECT_NE(asked[0] & MFD_EXEC, 0u);
    EXPECT_EQ(asked[1] & MFD_EXEC, 0u);
  }
}

TEST(WindowModuleLoad, AnyOtherFailureOfTheFileIsTheLoadsError) {
  refusal = EMFILE;
  asked.clear();
  const auto loaded = load_window_module(refusing_executable);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), std::string("memfd_create: ") + std::strerror(EMFILE));
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace desktop
