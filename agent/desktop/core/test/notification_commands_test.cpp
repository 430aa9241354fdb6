// The pages' notification commands as a page meets them, through the router over a recording
// desktop.

#include "notifications/notification_commands.hpp"

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "fake_desktop.hpp"

namespace desktop {
namespace {

using testing::CapturingResponder;

// Unlike the notifier of the same name in `testing`, this one also keeps the body and icon, with
// "-" for one left out: "show 7 Seven|-|-".
class RecordingNotifier : public Notifier {
 public:
  void show(std::int32_t id, const Notification& n) override {
    log.push_back("show " + std::to_string(id) + " " + n.title + "|" + n.body.value_or("-") + "|" +
                  n.icon.value_or("-"));
  }
  void withdraw(std::int32_t id) override { log.push_back("withdraw " + std::to_string(id)); }
  std::vector<std::string> log;
};

// The router and its notifications live as long as one test, so ids and shown entries carry over
// from call to call but not into the next test.
class Notifications : public ::testing::Test {
 protected:
  CapturingResponder::Answer call(const std::string& command, const std::string& args) {
    const std::string name = "plugin:notification|" + command;
    // An EXPECT and not an ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(find_command(name)) << name;
    auto responder = std::make_shared<CapturingResponder>();
    auto answer = responder->future();
    router.route(
        CommandCall{name, CommandArgs::from_json(args), Caller{"main", "http://localhost:5225/"}, responder},
        false);
    // There is no time limit: the local `responder` keeps the promise alive, so a command that did
    // not answer in place would block here.
    return answer.get();  // answered in place
  }

  RecordingNotifier notifier;
  testing::FakePlayback playback;
  testing::FakeBackend backend;
  testing::FakeWindows windows;
  testing::RecordingDesktop desktop;
  // The caller's page must match an origin in this first list, as the calls are routed as not
  // local.
  TrustedOrigins trusted{{"http://localhost:5225/"}, {}};
  // Comes after the members its constructor is given, since members are built in declaration
  // order.
  CommandRouter router{trusted, {playback, backend, windows, desktop, notifier, "Product"}};
};

struct Case {
  std::string command;
  std::string args;
  bool resolved;
  std::string answer;  // exact JSON text
};

TEST_F(Notifications, AnswerEachCommandAndShowWhatWasSent) {
  // The rows share one router and build on each other, so their order matters. "Saved" has no id
  // and gets 1, "Seven" brings 7, and "A" in the batch gets 2, the lowest free id and not 8.
  // get_active lists by id, so 2 stands before 7 although it was shown later. Cancelling [7,99]
  // succeeds with 99 unknown. In the failing batch the first entry is valid, yet it is not shown:
  // the whole list is read before anything appears.
  const std::vector<Case> cases = {
      {"is_permission_granted", "{}", true, "true"},
      {"request_permission", "{}", true, R"("granted")"},
      {"permission_state", "{}", true, R"("granted")"},
      {"check_permissions", "{}", true, R"("granted")"},
      {"notify", R"({"options":{"title":"Saved","body":"movie.mp4","icon":"folder","sound":"x"}})", true,
       "null"},
      {"show", R"({"options":{"id":7,"title":"Seven"}})", true, "null"},
      {"batch", R"({"notifications":[{"title":"A"},{"id":7,"title":"Seven again","body":"b"}]})", true,
       "null"},
      {"get_active", "{}", true,
       R"([{"id":1,"title":"Saved","body":"movie.mp4","icon":"folder"},{"id":2,"title":"A"},{"id":7,"title":"Seven again","body":"b"}])"},
      {"get_pending", "{}", true, "[]"},
      {"cancel", R"({"notifications":[7,99]})", true, "null"},
      {"remove_active", R"({"notifications":[1]})", true, "null"},
      {"get_active", "{}", true, R"([{"id":2,"title":"A"}])"},
      // Bad input: the framing of every command's argument failures; nothing is shown.
      {"notify", "{}", false,
       R"("invalid args `options` for command `plugin:notification|notify`: command plugin:notification|notify missing required key options")"},
      {"notify", R"({"options":{"body":"no title"}})", false,
       R"("invalid args `options` for command `plugin:notification|notify`: missing field `title`")"},
      {"batch", R"({"notifications":[{"title":"fine"},{"title":3}]})", false,
       R"("invalid args `notifications` for command `plugin:notification|batch`: invalid type: integer `3`, expected a string")"},
      {"cancel", R"({"notifications":["7"]})", false,
       R"("invalid args `notifications` for command `plugin:notification|cancel`: invalid type: string \"7\", expected i32")"},
      {"create_channel", R"({"id":"c"})", false,
       R"("plugin:notification|create_channel is not available on this desktop")"},
      {"register_listener", R"({"event":"actionPerformed"})", false,
       R"("plugin:notification|register_listener is not available on this desktop")"},
  };
  for (const auto& c : cases) {
    const auto answer = call(c.command, c.args);
    // The message carries the answer's JSON, so an unexpected refusal shows its reason.
    EXPECT_EQ(answer.resolved, c.resolved) << c.command << " " << c.args << " -> " << answer.json;
    EXPECT_EQ(answer.json, c.answer) << c.command << " " << c.args;
  }
  // Ids the page leaves out are the next free ones; a known id replaces what it showed; only
  // shown ones are withdrawn.
  EXPECT_EQ(notifier.log,
            (std::vector<std::string>{"show 1 Saved|movie.mp4|folder", "show 7 Seven|-|-", "show 2 A|-|-",
                                      "show 7 Seven again|b|-", "withdraw 7", "withdraw 1"}));
}

// Names must match exactly: a missing prefix, a capital letter, an empty command, another plugin's
// prefix or a trailing space each make the lookup fail.
TEST(NotificationNames, OnlyTheNotificationPluginsCommandsAreTaken) {
  EXPECT_TRUE(find_command("plugin:notification|batch"));
  for (const char* name : {"notify", "plugin:notification|Notify", "plugin:notification|",
                           "plugin:dialog|notify", "plugin:notification|notify "}) {
    EXPECT_FALSE(find_command(name)) << name;
  }
}

}  // namespace
}  // namespace desktop
