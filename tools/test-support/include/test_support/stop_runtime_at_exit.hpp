// Stops the shared runtime once a test program's tests have run, before the process exits. A
// program whose tests use TLS on the runtime's threads includes it in one of its sources: the
// runtime would otherwise stop at exit only after the TLS library has torn down its own state,
// and each of its threads would leave its TLS state behind (the leak check reports it then).
#pragma once

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace test_support {

class StopRuntimeAtExit : public testing::Environment {
 public:
  void TearDown() override { runtime::shutdown(); }
};

inline const testing::Environment* const kStopRuntimeAtExit =
    testing::AddGlobalTestEnvironment(new StopRuntimeAtExit);

}  // namespace test_support
