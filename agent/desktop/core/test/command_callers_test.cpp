// Who may call which command: the agent's own pages, the shell's own scheme, the sites the build
// grants the player bridge's commands, and nobody else.

#include "commands/command_callers.hpp"

#include <gtest/gtest.h>

#include "build_settings/build_settings.hpp"

namespace desktop {
namespace {

TEST(CommandCallers, ShellCommandsOnlyForListedOriginsAndKnownKeys) {
  const TrustedOrigins trusted({"http://localhost:5225/", "https://local.agent.test:1/"},
                               {"https://www.site.test"});
  const CommandCallers callers(trusted);
  EXPECT_TRUE(callers.allows("plugin:window|set_title", "http://localhost:5225/index.html", false));
  EXPECT_TRUE(callers.allows("plugin:window|close", "https://local.agent.test:1/", false));
  EXPECT_TRUE(callers.allows("plugin:process|restart", "agent://localhost/updater/", true));
  EXPECT_FALSE(callers.allows("plugin:window|close", "https://evil.example/", false));
  EXPECT_FALSE(callers.allows("plugin:window-state|save_window_state", "http://localhost:5225/", false));
  EXPECT_FALSE(callers.allows("plugin:window-state|save_window_state", "agent://localhost/", true));
  // The agent's own commands: its own servers' pages only, never the shell's own scheme.
  EXPECT_TRUE(callers.allows("close_sessions", "https://local.agent.test:1/updater/", false));
  EXPECT_FALSE(callers.allows("close_sessions", "agent://localhost/updater/", true));
  // Only the agent's own servers, to the port: another local program, the service's sites and
  // a look-alike get no command at all.
  for (const char* page : {"http://localhost:5226/index.html", "http://localhost/", "http://127.0.0.1:5225/",
                           "https://local.agent.test:5226/", "https://localhost:5225/",
                           "https://www.site.test/", "http://localhost:5225.evil.test/", "about:blank", ""}) {
    for (const auto& row : command_table())
      EXPECT_FALSE(callers.allows(row, page, false)) << page << " " << row.name;
  }
}

TEST(CommandCallers, ThePlayerBridgesCommandsOnlyToTheExactSiteOriginsTheBuildNames) {
  const struct {
    std::string_view setting;
    std::vector<std::string> origins;
  } lists[] = {
      {"", {}},
      {"https://www.site.test", {"https://www.site.test"}},
      {" https://www.site.test , http://b.site.test:8080",
       {"https://www.site.test", "http://b.site.test:8080"}},
      // Anything but an origin as written: a path, a slash, a pattern, another spelling, no web page.
      {"https://www.site.test/, https://www.site.test/app, https://*.site.test, https://WWW.site.test", {}},
      {"https://www.site.test:443, www.site.test, data:text/html,x, https://u@www.site.test", {}},
  };
  for (const auto& [setting, origins] : lists) EXPECT_EQ(exact_origin_list(setting), origins) << setting;
  EXPECT_EQ(CommandCallers::build_site_command_origins(),
            exact_origin_list(build_settings::kSiteCommandOrigins));

  const TrustedOrigins trusted({"http://localhost:5225/"}, {"https://www.site.test", "https://b.site.test"});
  // Granted to a site, and to an origin that is no site of the build: only the site gets them.
  const CommandCallers callers(trusted, {"https://www.site.test", "https://other.test"});
  const struct {
    std::string_view key;
    std::string_view page;
    bool allowed;
  } calls[] = {
      {"plugin:window|set_title", "https://www.site.test/watch?v=1", true},
      {"plugin:window|close", "https://www.site.test/", true},
      {"plugin:dialog|confirm", "https://www.site.test/", true},
      {"plugin:opener|open_url", "https://www.site.test/", true},
      // No other command, no other site, no other port or scheme, no origin outside the sites.
      {"plugin:window|show", "https://www.site.test/", false},
      {"plugin:process|exit", "https://www.site.test/", false},
      {"plugin:window|set_title", "https://b.site.test/", false},
      {"plugin:window|set_title", "https://www.site.test:8443/", false},
      {"plugin:window|set_title", "http://www.site.test/", false},
      {"plugin:window|set_title", "https://other.test/", false},
      // The agent's own pages keep every command.
      {"plugin:window|show", "http://localhost:5225/", true},
  };
  for (const auto& [key, page, allowed] : calls)
    EXPECT_EQ(callers.allows(key, page, false), allowed) << key << " " << page;
}

}  // namespace
}  // namespace desktop
