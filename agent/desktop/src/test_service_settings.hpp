#pragma once

// A test setting of test builds: the service host of a fake service on this machine, for
// black-box tests of the running agent. Builds without AGENT_TEST_SETTINGS ignore it, so no
// environment can send a released agent's bearer tokens elsewhere.

#include <expected>
#include <string>

namespace agent_desktop {

// When VANTELO_TEST_SERVICE_HOST names a loopback host ("localhost", "127.0.0.1" or "[::1]",
// with an optional port), the service client asks that host alone, directly (no proxy), and
// trusts the authorities of the PEM file VANTELO_TEST_SERVICE_CA names (when set) for it and for
// the callback servers it names. The error names the fault.
std::expected<void, std::string> apply_test_service_settings();

}  // namespace agent_desktop
