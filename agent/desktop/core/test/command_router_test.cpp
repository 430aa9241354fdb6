// The one road of a page's call, without a display: the text bound, the caller rule, "not found",
// the arguments a row names, then its handler; and the table itself, which the pages' typed table
// is made from.

#include "commands/command_router.hpp"

#include <set>

#include <gtest/gtest.h>

#include "commands/page_type_of.hpp"
#include "commands/page_types.hpp"
#include "commands/text_bound.hpp"
#include "fake_desktop.hpp"

namespace desktop {
namespace {

using testing::FakeAgent;
using testing::kOwnPage;

constexpr const char* kStream = "http://localhost:5225/stream/a.mp4?playback-session=s1&fallback=1#t=0";
constexpr const char* kSite = "https://www.site.test/watch";
constexpr const char* kShellPage = "agent://localhost/updater/";
constexpr const char* kForeign = "http://localhost:5226/index.html";

TEST(CommandRouter, AppliesTheBoundTheCallerRuleAndTheArgumentsBeforeAnyHandler) {
  const std::string over(kMaxPageTextBytes + 1, 'x');
  const struct {
    std::string name;
    std::string args;
    std::string page;
    bool local;
    std::string answer;  // exact JSON text; every one here is a rejection
  } cases[] = {
      // The bound comes first, whoever calls.
      {"alert_dialog", R"({"message":")" + over + R"("})", kForeign, false,
       "\"invalid args `message` for command `alert_dialog`: a text of 65537 bytes is longer than the 65536 "
       "bytes a command takes\""},
      {"plugin:window|set_title", R"({"value":")" + over + R"("})", kOwnPage, false,
       "\"invalid args `value` for command `plugin:window|set_title`: a text of 65537 bytes is longer than "
       "the 65536 bytes a command takes\""},
      // The agent's own commands answer its own pages only: not another port, a site or the
      // shell's own scheme, and those learn nothing of which names exist.
      {"get_app_env", "{}", kForeign, false, R"("command get_app_env not allowed on this page")"},
      {"close_sessions", "{}", kSite, false, R"("command close_sessions not allowed on this page")"},
      {"get_app_env", "{}", kShellPage, true, R"("command get_app_env not allowed on this page")"},
      {"no_such_command", "{}", kForeign, false, R"("command no_such_command not allowed on this page")"},
      {"no_such_command", "{}", kOwnPage, false, R"("Command no_such_command not found")"},
      // A shell command the table lacks is allowed to nobody.
      {"plugin:window|set_size", "{}", kOwnPage, false,
       R"("plugin:window|set_size not allowed on this page")"},
      {"plugin:menu|new", "{}", kShellPage, true, R"("plugin:menu|new not allowed on this page")"},
      {"plugin:window|show", "{}", kForeign, false, R"("plugin:window|show not allowed on this page")"},
      {"plugin:window|set_title", "{}", kSite, false,
       R"("plugin:window|set_title not allowed on this page")"},
      // The row's arguments, in its order; a stream URL that is no URL after every read.
      {"update_duration", R"({"secs":1})", kOwnPage, false,
       "\"invalid args `streamUrl` for command `update_duration`: command update_duration missing required "
       "key streamUrl\""},
      {"update_duration", R"({"streamUrl":"no scheme"})", kOwnPage, false,
       "\"invalid args `secs` for command `update_duration`: command update_duration missing required key "
       "secs\""},
      {"stash_bookmarks", R"({"streamUrl":"no scheme","bookmarks":[]})", kOwnPage, false,
       R"j({"message":"relative URL without a base","type":"UrlParse(MissingScheme)"})j"},
      {"set_fullscreen", R"({"fullscreen":"yes"})", kOwnPage, false,
       "\"invalid args `fullscreen` for command `set_fullscreen`: invalid type: string \\\"yes\\\", expected "
       "a "
       "boolean\""},
  };
  for (const auto& c : cases) {
    FakeAgent agent;
    const auto answer = agent.call(c.name, c.args, c.page, "main", c.local);
    const auto shown = c.name + " " + c.args.substr(0, 40) + " on " + c.page;
    ASSERT_TRUE(answer) << shown;
    EXPECT_FALSE(answer->resolved) << shown;
    EXPECT_EQ(answer->json, c.answer) << shown;
    // Nothing was carried out.
    EXPECT_TRUE(agent.playback.recorded().empty()) << shown;
    EXPECT_TRUE(agent.desktop.log.empty() && agent.windows.alerts.empty()) << shown;
  }
}

TEST(CommandRouter, TheShellsOwnSchemeCallsTheShellsCommands) {
  FakeAgent agent;
  const auto shown = agent.call("plugin:window|show", "{}", kShellPage, "main", true);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->resolved) << shown->json;
  EXPECT_EQ(agent.desktop.log, std::vector<std::string>{"show main"});
}

// A channel call's texts as the page's world holds them, counting what the router reads.
class CountingTexts : public ChannelTexts {
 public:
  CountingTexts(std::string name, std::string page, std::string args, std::size_t length)
      : name_(std::move(name)), page_(std::move(page)), args_(std::move(args)), length_(length) {}
  std::size_t length() const override { return length_; }
  std::string name() const override { return read(name_); }
  std::string page_url() const override { return read(page_); }
  std::string args() const override {
    ++args_reads;
    return read(args_);
  }
  mutable int reads = 0;
  mutable int args_reads = 0;

 private:
  std::string read(const std::string& text) const {
    ++reads;
    return text;
  }
  std::string name_, page_, args_;
  std::size_t length_;
};

// A channel call is refused before any of it is read when it is too long, and before its
// arguments are read (so never parsed) when its page may call nothing; its bytes decide once read.
TEST(CommandRouter, RefusesAChannelCallBeforeReadingWhatItNeedNotRead) {
  const std::string euros = [] {
    std::string text;
    for (std::size_t i = 0; i < kMaxCallBytes / 2; ++i) text += "\u20ac";  // 3 bytes, 1 UTF-16 unit
    return text;
  }();
  const std::string overlong = R"("the call is longer than the 262144 bytes a command takes")";
  const struct {
    std::string name;
    std::string page;
    std::string args;
    std::size_t length;  // as the page's world measured it
    std::string answer;
    int reads;       // of all texts
    int args_reads;  // of the arguments
  } cases[] = {
      {"get_app_env", kOwnPage, "{}", kMaxCallBytes + 1, overlong, 0, 0},
      {"get_app_env", kForeign, "{}", std::size_t{64} << 20, overlong, 0, 0},
      {"get_app_env", kForeign, "{}", 40, R"("command get_app_env not allowed on this page")", 2, 0},
      {"plugin:window|close", kSite, "{}", 40, R"("plugin:window|close not allowed on this page")", 2, 0},
      {"plugin:window|close", "https://elsewhere.test/", R"({"label":"main"})", 60,
       R"("plugin:window|close not allowed on this page")", 2, 0},
      // Short in the page's world, long in bytes.
      {"plugin:window|set_title", kOwnPage, R"({"value":")" + euros + R"("})", kMaxCallBytes / 2 + 60,
       overlong, 3, 1},
      {"plugin:window|show", kOwnPage, "{}", 40, "null", 3, 1},
  };
  for (const auto& c : cases) {
    FakeAgent agent;
    const CountingTexts texts(c.name, c.page, c.args, c.length);
    auto responder = std::make_shared<testing::CapturingResponder>();
    auto answer = responder->future();
    agent.router.route_channel(texts, "main", responder, false);
    const auto shown = c.name + " on " + c.page + " of length " + std::to_string(c.length);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << shown;
    EXPECT_EQ(answer.get().json, c.answer) << shown;
    EXPECT_EQ(texts.reads, c.reads) << shown;
    EXPECT_EQ(texts.args_reads, c.args_reads) << shown;
  }
  // Before there is a router the same: the name at most, and not even that of an overlong call.
  for (const std::size_t length : {std::size_t{40}, kMaxCallBytes + 1}) {
    const CountingTexts texts("get_app_env", kOwnPage, "{}", length);
    testing::CapturingResponder responder;
    auto answer = responder.future();
    refuse_channel_call(texts, responder);
    const bool overlong_call = length > kMaxCallBytes;
    EXPECT_EQ(answer.get().json,
              overlong_call ? overlong : R"("command get_app_env not allowed on this page")");
    EXPECT_EQ(texts.reads, overlong_call ? 0 : 1);
  }
}

// Arguments that each row's kinds accept.
std::string valid_args(const CommandRow& row) {
  std::string members;
  for (const auto& arg : row.args) {
    std::string value;
    switch (arg.kind) {
      case ArgKind::kText:
      case ArgKind::kOptionalText: value = R"("main")"; break;
      case ArgKind::kStreamUrl: value = std::string("\"") + kStream + "\""; break;
      case ArgKind::kNumber:
      case ArgKind::kOptionalInteger: value = "1"; break;
      case ArgKind::kBoolean: value = "true"; break;
      case ArgKind::kBookmarks: value = R"([{"title":"a","pos":1}])"; break;
      case ArgKind::kPlaybackLog: value = R"({"type":"Paused","timestamp":1700000000,"position":3.5})"; break;
      case ArgKind::kFinishReason: value = R"("Ended")"; break;
      case ArgKind::kNotification: value = R"({"title":"a"})"; break;
      case ArgKind::kNotifications: value = R"([{"title":"a"}])"; break;
      case ArgKind::kNotificationIds: value = "[1]"; break;
      case ArgKind::kEndpoints: value = "[null]"; break;
    }
    members += (members.empty() ? "\"" : ",\"") + std::string(arg.key) + "\":" + value;
  }
  return "{" + members + "}";
}

// Whether a settled value is of the page type a row declares for its answer: a record name is an
// object, `T[]` a list, `A | B` either, `'text'` that text.
bool fits(std::string_view type, const json::Value& value) {
  if (const auto bar = type.find(" | "); bar != std::string_view::npos)
    return fits(type.substr(0, bar), value) || fits(type.substr(bar + 3), value);
  if (type == "unknown" || type == "any") return true;
  if (type == "null") return value.is_null();
  if (type == "string") return value.is_string();
  if (type == "boolean") return value.is_boolean();
  if (type == "never") return false;
  if (type.ends_with("[]")) return value.is_array();
  if (type.starts_with("'")) return value.is_string() && "'" + value.get<std::string>() + "'" == type;
  return value.is_object();
}

// Every row answers its own page exactly once with JSON when its arguments are what the row
// names, and a value it settles with is of the page type its row declares: a handler that reads an argument its row does not name, or a row without a handler,
// fails here. The arguments are never refused.
TEST(CommandTable, EveryRowAnswersTheArgumentsItNames) {
  std::set<std::string_view> names;
  for (const auto& row : command_table()) {
    EXPECT_TRUE(names.insert(row.name).second) << "twice: " << row.name;
    EXPECT_NE(row.in_place == nullptr, row.task == nullptr) << row.name;
    EXPECT_EQ(row.name.starts_with("plugin:"), row.callers != Callers::kOwnPages) << row.name;
    EXPECT_EQ(find_command(row.name), &row);

    FakeAgent agent;
    const auto args = valid_args(row);
    const auto answer = agent.call(std::string(row.name), args);
    ASSERT_TRUE(answer) << row.name << " was never answered";
    const auto settled = json::parse(answer->json);
    ASSERT_TRUE(settled) << row.name << " " << answer->json;
    if (answer->resolved) {
      PageTypes types;
      EXPECT_TRUE(fits(row.answer(types), *settled)) << row.name << " " << answer->json;
    }
    EXPECT_EQ(answer->json.find("invalid args"), std::string::npos) << row.name << " " << args;
    EXPECT_EQ(answer->json.find("not allowed"), std::string::npos) << row.name;
  }
  // The updater page's call at its restart and the player bridge's calls are there.
  for (const char* name : {"close_sessions", "plugin:process|restart", "plugin:window|set_title",
                           "plugin:dialog|confirm", "plugin:opener|open_url", "plugin:window|close"}) {
    EXPECT_TRUE(find_command(name)) << name;
  }
}

TEST(PageCommandTypes, NameEveryCommandWithTheArgumentsItsRowNames) {
  const std::string types = page_command_types();
  for (const auto& row : command_table()) {
    EXPECT_NE(types.find("  \"" + std::string(row.name) + "\": "), std::string::npos) << row.name;
  }
  for (const char* line : {
           "  \"get_app_env\": undefined;\n",
           "  \"close_sessions\": undefined;\n",
           "  \"update_duration\": { streamUrl: string, secs: number };\n",
           "  \"stash_bookmarks\": { streamUrl: string, bookmarks: Bookmark[] };\n",
           "  \"notify_playback_finish\": { streamUrl: string, reason: PlaybackFinishReason };\n",
           "  \"plugin:window|set_title\": { label?: string, value?: string };\n",
           "  \"plugin:process|exit\": { code?: number };\n",
           // The records as their JSON declarations have them, and the answers.
           "export type Bookmark = { title?: string | null; pos: number; };\n",
           "export type SubtitleMode = 'autoSelect' | 'showing' | 'hidden';\n",
           "export type Subtitle = { url: string; language?: string | null; label?: string | null; mode?: "
           "SubtitleMode | null; };\n",
           "  \"get_subtitles\": Subtitle[];\n",
           "  \"plugin:window|is_visible\": boolean;\n",
           "  \"get_session_settings\": Settings | null;\n",
           "export type Settings = { watermark?: WatermarkSettings | null; callback?: CallbackSettings | "
           "null; "
           "content?: ContentSettings; };\n",
           "export type WatermarkSettings = { interval: number; duration: number; position: "
           "WatermarkPosition; "
           "textColor: string; textOpacity: number; textSize: number; text: string; };\n",
           // The local server's records the pages read, as their writers write them.
           "export type DownloadItem = { id: number; url: string; localUrl?: string | null; path?: string | "
           "null; "
           "metadata: DownloadMetadata; createdAt: number; status: 'Pending' | 'InProgress' | 'Paused' | "
           "'Failed' | 'Completed'; progress?: [number, number] | null; };\n",
           "export type ContentItem = { id: number; key: string; thumbnailUrl?: string | null; url: string; "
           "size?: number | null; duration?: number | null; lastPlayedTime?: number | null; createdAt: "
           "number; "
           "modifiedAt: number; expiresOn?: number | null; };\n",
           // A tagged variant is one object type an alternative, its tag naming it.
           "  \"add_session_log\": { streamUrl: string, log: PlaybackLog };\n",
           "export type PlaybackLog = { type: 'Playing'; timestamp: number; position: number; rate: number; "
           "} | "
           "{ type: 'Paused'; timestamp: number; position: number; } | { type: 'Stopped'; timestamp: number; "
           "position: number; } | { type: 'Seeking'; timestamp: number; position: number; targetPosition: "
           "number; "
           "};\n",
           "  \"plugin:updater|check\": Update | null;\n",
           // The events of the local server's event channel, each naming its kind before its name,
           // and the updater page's download events, their values in an object of their own.
           "export type DownloadEvent = { type: 'download'; name: 'Added'; id: number; } | ",
           " | { type: 'download'; name: 'Canceled'; id: number; item: DownloadItem; } | { type: 'download'; "
           "name: 'Failed'; id: number; error: string; } | { type: 'download'; name: 'Downloading'; id: "
           "number; downloaded: number; filesize: number; };\n",
           "export type ContentEvent = { type: 'content'; name: 'Added' | 'Removed' | 'Updated'; id: number; "
           "};\n",
           "export type UpdateEvent = { event: 'Started'; data: { contentLength?: number | null; }; } | { "
           "event: 'Progress'; data: { chunkLength: number; }; } | { event: 'Finished'; };\n",
           // What the router requires is required on the page too.
           "  \"plugin:notification|notify\": { options: Notification };\n",
           "  \"plugin:notification|show\": { options: Notification };\n",
           "  \"plugin:notification|batch\": { notifications: Notification[] };\n",
           "  \"plugin:notification|cancel\": { notifications: number[] };\n",
           "  \"plugin:notification|remove_active\": { notifications: number[] };\n",
           "  \"plugin:updater|check\": { endpoints: (string | null)[] };\n",
       }) {
    EXPECT_NE(types.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace desktop
