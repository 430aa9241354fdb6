#pragma once

// The test settings of test builds: the service host of a fake service on this machine, the
// loopback ports the subtitle proxy may fetch from, and the origins that stand for the
// service's sites, for black-box tests of the running agent.
// Builds without AGENT_TEST_SETTINGS ignore them, so no environment can send a released agent's
// bearer tokens elsewhere or open this machine's services to its pages.

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// When VANTELO_TEST_SERVICE_HOST names a loopback host ("localhost", "127.0.0.1" or "[::1]",
// with an optional port), the service client asks that host alone, directly (no proxy), and
// trusts the authorities of the PEM file VANTELO_TEST_SERVICE_CA names (when set) for it and for
// the callback servers it names. The error names the fault.
//
// When VANTELO_TEST_PROXY_LOOPBACK is "any" or a list of ports ("4711,4712"), the subtitle proxy
// may fetch from loopback addresses on any or on those ports.
//
// When VANTELO_TEST_SITE_ORIGINS is a comma-separated list of origins, they stand for the
// service's sites in place of the build's, for the local server and the windows alike.
[[nodiscard]] std::expected<void, std::string> apply_test_service_settings();

// The origins of VANTELO_TEST_SITE_ORIGINS in a test build; none elsewhere or when unset.
std::optional<std::vector<std::string>> test_site_origins();

}  // namespace desktop
