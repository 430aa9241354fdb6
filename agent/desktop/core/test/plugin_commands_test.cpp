// The pages' shell commands through their routing table, over a recording desktop: who may call,
// which window a command reaches, and the answer the page gets.

#include <gtest/gtest.h>

#include "fake_desktop.hpp"

namespace desktop {
namespace {

using testing::CapturingResponder;
using testing::kOwnPage;

class PluginCommandTable : public ::testing::Test {
 protected:
  CapturingResponder::Answer call(const std::string& name, const std::string& args,
                                  const std::string& page = kOwnPage, bool local = false) {
    auto answer = agent.call(name, args, page, "main", local);
    return answer.value_or(CapturingResponder::Answer{false, name + " was never answered"});
  }

  testing::FakeAgent agent{"Product"};
  testing::RecordingDesktop& desktop = agent.desktop;
  testing::RecordingNotifier& notifier = agent.notifier;
  CommandRouter& commands = agent.router;
};

struct Case {
  std::string name;
  std::string args;
  bool resolved;
  std::string answer;  // exact JSON text
  std::string done;    // what the desktop was asked for, "" for nothing
};

TEST_F(PluginCommandTable, RoutesEachCommandToTheWindowItNames) {
  const std::vector<Case> cases = {
      {"plugin:window|show", "{}", true, "null", "show main"},
      {"plugin:window|show", R"({"label":"updater"})", true, "null", "show updater"},
      {"plugin:window|hide", "{}", true, "null", "hide main"},
      {"plugin:window|set_focus", "{}", true, "null", "focus main"},
      {"plugin:window|close", R"({"label":"updater"})", true, "null", "close updater"},
      {"plugin:window|destroy", "{}", true, "null", "destroy main"},
      {"plugin:window|set_title", R"({"value":"A title"})", true, "null", "title main A title"},
      {"plugin:window|set_title", "{}", true, "null", "title main "},
      {"plugin:window|is_visible", "{}", true, "true", ""},
      {"plugin:window|is_visible", R"({"label":"updater"})", true, "false", ""},
      // A label that is no text is not a label: the caller's window is meant.
      {"plugin:window|hide", R"({"label":7})", true, "null", "hide main"},
      {"plugin:window|show", R"({"label":"gone"})", false, R"("window not found: gone")", ""},
      {"plugin:window|set_title", R"({"label":"gone","value":"x"})", false, R"("window not found: gone")",
       ""},
      {"plugin:dialog|message", R"({"message":"Hi"})", true, "null", "message main Product: Hi"},
      {"plugin:dialog|confirm", R"({"title":"Sure?","message":"Go"})", true, "true",
       "question main Sure?: Go"},
      {"plugin:dialog|ask", R"({"label":"updater","message":"Go"})", true, "true",
       "question updater Product: Go"},
      {"plugin:opener|open_url", R"({"url":"https://www.example.test/a"})", true, "null",
       "open https://www.example.test/a"},
      {"plugin:opener|open_url", R"({"url":"tel:123"})", false, R"("no handler for tel:")", "open tel:123"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", false,
       R"("Not allowed to open url file:///etc/passwd")", ""},
      {"plugin:opener|open_url", "{}", false, R"("Not allowed to open url ")", ""},
      {"plugin:process|exit", R"({"code":3})", true, "null", "exit 3"},
      {"plugin:process|exit", R"({"code":"3"})", true, "null", "exit 0"},
      {"plugin:process|restart", "{}", true, "null", "exit " + std::to_string(kRestartExitCode)},
      // No command of this desktop, and the updater's before its window can exist.
      {"plugin:window|title", "{}", false, R"("plugin:window|title not allowed on this page")", ""},
      {"plugin:updater|check", R"({"endpoints":[]})", false, R"("Command plugin:updater|check not found")",
       ""},
  };
  for (const auto& c : cases) {
    desktop.log.clear();
    const auto answer = call(c.name, c.args);
    EXPECT_EQ(answer.resolved, c.resolved) << c.name << " " << c.args << " -> " << answer.json;
    EXPECT_EQ(answer.json, c.answer) << c.name << " " << c.args;
    EXPECT_EQ(desktop.log, c.done.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.done})
        << c.name << " " << c.args;
  }
}

TEST_F(PluginCommandTable, RefusesPagesAndCommandsOutsideTheTable) {
  struct Refusal {
    std::string name;
    std::string page;
  };
  const std::vector<Refusal> refusals = {
      {"plugin:window|show", "https://www.site.test/"},   // the service's own site
      {"plugin:window|show", "https://elsewhere.test/"},  // any other page
      {"plugin:window|show", "http://localhost:5226/"},   // another port of the same host
      {"plugin:window|set_size", kOwnPage},               // a command the table lacks
      {"plugin:process|exit", "https://elsewhere.test/"},
  };
  for (const auto& r : refusals) {
    const auto answer = call(r.name, "{}", r.page);
    EXPECT_FALSE(answer.resolved) << r.name << " on " << r.page;
    EXPECT_EQ(answer.json, "\"" + r.name + " not allowed on this page\"") << r.page;
  }
  EXPECT_TRUE(desktop.log.empty());
  // Pages of the shell's own scheme are granted whatever their address.
  EXPECT_TRUE(call("plugin:window|show", "{}", "agent://localhost/", true).resolved);
  EXPECT_EQ(desktop.log, std::vector<std::string>{"show main"});
}

// A site granted the player bridge's commands acts on the window it is in alone: naming another
// window is refused before anything happens; naming none or its own reaches its own. The agent's
// own pages and the shell's own scheme keep every window.
TEST(PluginCommandWindows, AGrantedSiteActsOnItsOwnWindowOnly) {
  constexpr const char* kSite = "https://www.site.test/watch";
  const struct {
    std::string name;
    std::string args;
    std::string page;
    std::string window;  // the caller's
    bool local;
    std::string done;  // "" when refused
  } cases[] = {
      {"plugin:window|close", R"({"label":"main"})", kSite, "updater", false, ""},
      {"plugin:window|set_title", R"({"label":"main","value":"Taken"})", kSite, "updater", false, ""},
      {"plugin:dialog|confirm", R"({"label":"main","message":"Go"})", kSite, "updater", false, ""},
      {"plugin:window|close", R"({"label":"updater"})", kSite, "", false, ""},
      {"plugin:window|close", "{}", kSite, "updater", false, "close updater"},
      {"plugin:window|close", R"({"label":7})", kSite, "updater", false, "close updater"},
      {"plugin:window|set_title", R"({"label":"main","value":"Watching"})", kSite, "main", false,
       "title main Watching"},
      {"plugin:dialog|confirm", R"({"message":"Go"})", kSite, "updater", false,
       "question updater Product: Go"},
      {"plugin:opener|open_url", R"({"label":"main","url":"https://www.site.test/a"})", kSite, "updater",
       false, "open https://www.site.test/a"},
      {"plugin:window|close", R"({"label":"main"})", kOwnPage, "updater", false, "close main"},
      {"plugin:window|set_title", R"({"label":"main","value":"Own"})", "agent://localhost/updater/",
       "updater", true, "title main Own"},
  };
  for (const auto& c : cases) {
    testing::FakeAgent agent("Product", {"https://www.site.test"});
    const auto answer = agent.call(c.name, c.args, c.page, c.window, c.local);
    const auto shown = c.name + " " + c.args + " from " + c.page + " in '" + c.window + "'";
    ASSERT_TRUE(answer) << shown;
    EXPECT_EQ(answer->resolved, !c.done.empty()) << shown << " -> " << answer->json;
    if (c.done.empty()) {
      EXPECT_EQ(answer->json, "\"" + c.name + " not allowed on this page\"") << shown;
    }
    EXPECT_EQ(agent.desktop.log,
              c.done.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.done})
        << shown;
  }
}

TEST_F(PluginCommandTable, ReachesTheNotificationsAndTheUpdaterOnceItIsThere) {
  EXPECT_EQ(call("plugin:notification|notify", R"({"options":{"title":"Saved"}})").json, "null");
  EXPECT_EQ(notifier.log, std::vector<std::string>{"notify 1 Saved"});

  // An updater with nothing checked: each step tells the page why it cannot go on.
  updater::PageUpdater page_updater{{}, {}, "/nonexistent/program", ""};
  UpdaterCommands updater(page_updater, [](std::string) {});
  commands.set_updater(updater);
  EXPECT_EQ(call("plugin:updater|install", "{}").json, R"("no update was downloaded")");
  EXPECT_EQ(call("plugin:updater|download", "{}").json, R"("no update was found to download")");
  EXPECT_EQ(call("plugin:updater|check", R"({"endpoints":[]})").json, R"("the updater needs one endpoint")");
  EXPECT_TRUE(desktop.log.empty());
}

TEST_F(PluginCommandTable, AQuestionAnsweredNoSettlesFalse) {
  desktop.answer_yes = false;
  EXPECT_EQ(call("plugin:dialog|confirm", R"({"message":"Go"})").json, "false");
  // A message has nothing to answer: still null.
  EXPECT_EQ(call("plugin:dialog|message", R"({"message":"Go"})").json, "null");
}

}  // namespace
}  // namespace desktop
