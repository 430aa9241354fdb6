// The user agents a test's requests carry: the web engine's own, and the engine's marked with the
// run's token, the one the local server trusts.
#pragma once

#include <string>
#include <string_view>

namespace test_support {

// The web engine's user agent on this platform, the one the agent's windows start from.
inline constexpr std::string_view kEngineUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

// The engine's user agent with the mark of the run whose token is `token`.
inline std::string trusted_user_agent(std::string_view token) {
  return std::string(kEngineUserAgent) + " Tessaro/" + std::string(token);
}

// The same as a request's header line.
inline std::string trusted_user_agent_line(std::string_view token) {
  return "User-Agent: " + trusted_user_agent(token);
}

}  // namespace test_support
