// The desktop under the page commands for their tests, and every part a page's call reaches
// faked behind the real router.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_router.hpp"
#include "fake_playback.hpp"

namespace desktop::testing {

// Stands in for a desktop with two windows, "main" and "updater". What it is asked to do becomes
// one line in `log`, which tests compare word for word. A request for another label returns false
// and leaves the log alone, so an empty log proves that nothing happened.
class RecordingDesktop : public PluginDesktop {
 public:
  bool act_on_window(const std::string& label, WindowAction action) override {
    // Indexed by the action's numeric value, so the names must keep the order of WindowAction's
    // enumerators; an action added without a name here would read past the array.
    static constexpr const char* kNames[] = {"show", "hide", "focus", "close", "destroy"};
    if (!has(label)) return false;
    log.push_back(std::string(kNames[static_cast<int>(action)]) + " " + label);
    return true;
  }
  bool set_window_title(const std::string& label, std::string_view title) override {
    if (!has(label)) return false;
    log.push_back("title " + label + " " + std::string(title));
    return true;
  }
  // A query leaves no log entry. "updater" exists but counts as hidden, so both answers can be
  // tested.
  bool is_window_visible(const std::string& label) override { return label == "main"; }
  void show_dialog(const std::string& label, MessageKind kind, const std::string& title,
                   const std::string& message, std::function<void(bool)> answered) override {
    log.push_back(std::string(kind == MessageKind::kQuestion ? "question " : "message ") + label + " " +
                  title + ": " + message);
    // Answers inside the call, so no dialog stays open and no event loop is needed.
    answered(answer_yes);
  }
  std::expected<void, std::string> hand_to_default_handler(const std::string& url) override {
    log.push_back("open " + url);
    // Logged before it fails: "tel:123" leaves "open tel:123" in the log and still gives the page
    // an error.
    if (url.starts_with("tel:")) return std::unexpected(std::string("no handler for tel:"));
    return {};
  }
  // Returns to the caller, so the test process lives on and can check the code.
  void exit_loop(int code) override { log.push_back("exit " + std::to_string(code)); }

  bool has(const std::string& label) const { return label == "main" || label == "updater"; }
  bool answer_yes = true;
  std::vector<std::string> log;
};

class RecordingNotifier : public Notifier {
 public:
  // Keeps the id and title alone: id 1 titled "Saved" becomes "notify 1 Saved".
  void show(std::int32_t id, const Notification& n) override {
    log.push_back("notify " + std::to_string(id) + " " + n.title);
  }
  void withdraw(std::int32_t id) override { log.push_back("withdraw " + std::to_string(id)); }
  std::vector<std::string> log;
};

inline constexpr const char* kOwnPage = "http://localhost:5225/index.html";

struct FakeAgent {
  // `site_command_origins`: the sites granted the player bridge's commands. `sessions`: what the
  // commands reach the playback sessions through, the fake by default.
  explicit FakeAgent(std::string product_name = "Vantelo", std::vector<std::string> site_command_origins = {},
                     ::playback::Client* sessions = nullptr)
      : router(
            trusted,
            {sessions ? *sessions : playback, backend, windows, desktop, notifier, std::move(product_name)},
            site_command_origins) {}

  // Routes one call as the shell hands it over and waits for its answer; nullopt when none came.
  std::optional<CapturingResponder::Answer> call(const std::string& name, const std::string& args,
                                                 const std::string& page = kOwnPage,
                                                 std::string window = "main", bool local = false) {
    return call(CommandCall{name, CommandArgs::from_json(args), Caller{std::move(window), page}, nullptr},
                local);
  }
  std::optional<CapturingResponder::Answer> call(CommandCall call, bool local = false) {
    auto responder = std::make_shared<CapturingResponder>();
    auto answer = responder->future();
    // Replaces any responder the caller set; the future was taken before routing, so an answer
    // given during route() is kept too.
    call.responder = responder;
    router.route(std::move(call), local);
    // The limit turns a command that never answers into nullopt instead of a hung test.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  FakePlayback playback;
  FakeBackend backend;
  FakeWindows windows;
  RecordingDesktop desktop;
  RecordingNotifier notifier;
  // The agent's own origins come first, then the site's. The second list alone grants no window
  // commands; for those the site must also be in `site_command_origins`.
  TrustedOrigins trusted{{"http://localhost:5225/", "https://local.agent.test:5226/"},
                         {"https://www.site.test"}};
  // Declared last because members are built in declaration order, and the router's constructor is
  // handed the fakes and `trusted`.
  CommandRouter router;
};

}  // namespace desktop::testing
