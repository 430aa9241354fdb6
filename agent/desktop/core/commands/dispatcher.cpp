/*
 * Answers the agent's own commands by name: invoke handles some on the calling thread and looks
 * the others up in a table of coroutines, spawning the match as a task. Both kinds read arguments
 * through take, which rejects the call itself on failure, so an empty result means the page has
 * its answer and the command must return at once. After that the command runs its playback or
 * window operation and settles the call with null, a JSON value or an error object.
 */
#include "commands/dispatcher.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "commands/limit_bookmarks.hpp"
#include "json/json.hpp"
#include "json/string_literal.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace desktop {
namespace {

using boost::asio::awaitable;
using service_records::Duration;

constexpr std::string_view kTarget = "agent_app";
constexpr std::string_view kNull = "null";

// Whole seconds up to which a position in milliseconds fits the session's unsigned 64-bit field.
constexpr double kMaxPositionSecs = 18'446'744'073'709'551.0;
// Whole seconds up to which a duration in microseconds fits the content record's signed column.
constexpr double kMaxDurationSecs = 9'223'372'036'854.0;

// Seconds to whole seconds and nanoseconds, the fraction rounded to the nearest nanosecond;
// nullopt beyond `max_secs`.
std::optional<Duration> duration_from_secs(double secs, double max_secs) {
  // The test is written as a negation because comparisons with NaN are false: NaN is turned away
  // here together with the negatives, and infinity fails the upper limit.
  if (!(secs >= 0) || secs > max_secs) return std::nullopt;
  const double whole = std::floor(secs);
  auto nanos = static_cast<std::uint64_t>(std::llround((secs - whole) * 1e9));
  auto whole_secs = static_cast<std::uint64_t>(whole);
  // Rounding can fill a whole second. 1.9999999999 splits into 1 and a fraction that rounds to
  // 1,000,000,000 nanoseconds, which is carried to give 2 seconds and 0; 1.25 needs no carry and
  // gives 1 and 250,000,000.
  if (nanos >= 1'000'000'000u) {
    ++whole_secs;
    nanos -= 1'000'000'000u;
  }
  return Duration{whole_secs, static_cast<std::uint32_t>(nanos)};
}

std::expected<url::Url, CommandError> parse_url(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) return std::unexpected(CommandError(parsed.error()));
  return std::move(*parsed);
}

// Settles a call whose operation yields no value: success is the JSON text null, failure the
// object with message and type.
void answer(Responder& responder, const Outcome<void>& outcome) {
  if (outcome) {
    responder.resolve(std::string(kNull));
  } else {
    responder.reject(CommandError(outcome.error()).rejection_json());
  }
}

void reject(Responder& responder, const CommandError& error) { responder.reject(error.rejection_json()); }

// Reads one argument; on failure the call is rejected and nullopt returned.
template <class T>
std::optional<T> take(CommandArgs::Read<T> read, Responder& responder) {
  // The reader's error is already a finished rejection, so it goes out as it stands and is not
  // wrapped in a CommandError.
  if (!read) {
    responder.reject(std::move(read.error()));
    return std::nullopt;
  }
  return std::move(*read);
}

// Reads the stream URL argument and parses it; rejects the call when either fails.
std::optional<url::Url> take_stream_url(const CommandCall& call, std::string_view key = "streamUrl") {
  // Fits commands that have no argument after the URL. Those with more read them first and parse
  // the URL last, so they take the text and call parse_url themselves.
  auto text = take(call.args.text(call.name, key), *call.responder);
  if (!text) return std::nullopt;
  auto parsed = parse_url(*text);
  if (!parsed) {
    reject(*call.responder, parsed.error());
    return std::nullopt;
  }
  return std::move(*parsed);
}

// ---- commands run as tasks ----

awaitable<void> open_video_stream(PlaybackCommands& playback, CommandCall call) {
  // The key is "url" here, where the other stream commands use "streamUrl".
  auto media_url = take_stream_url(call, "url");
  if (!media_url) co_return;
  auto opened = co_await playback.open_video_stream(*media_url);
  if (!opened) {
    reject(*call.responder, CommandError(opened.error()));
  } else {
    // The opened stream comes back as plain text and must be quoted to be JSON; the list commands
    // below get finished JSON from their serializers.
    call.responder->resolve(json::string_literal(*opened));
  }
}

awaitable<void> close_video_stream(PlaybackCommands& playback, CommandCall call) {
  auto stream_url = take_stream_url(call);
  if (!stream_url) co_return;
  answer(*call.responder, co_await playback.close_video_stream(*stream_url));
}

awaitable<void> get_session_error(PlaybackCommands& playback, CommandCall call) {
  auto text = take(call.args.text(call.name, "streamUrl"), *call.responder);
  if (!text) co_return;
  // Parsed directly and not through take_stream_url, because a text that is no URL resolves with
  // null here instead of rejecting. A missing argument still rejects.
  auto stream_url = url::Url::parse(*text);
  if (!stream_url) {
    call.responder->resolve(std::string(kNull));
    co_return;
  }
  auto failure = co_await playback.get_session_error(*stream_url);
  // The failure is the value the page asked for, so it resolves the call, though in the same
  // object form a rejection would have. Null means there is none to report.
  call.responder->resolve(failure ? CommandError(*failure).rejection_json() : std::string(kNull));
}

awaitable<void> get_subtitles(PlaybackCommands& playback, CommandCall call) {
  auto stream_url = take_stream_url(call);
  if (!stream_url) co_return;
  auto subtitles = co_await playback.get_subtitles(*stream_url);
  if (!subtitles) {
    reject(*call.responder, CommandError(subtitles.error()));
  } else {
    call.responder->resolve(service_records::serialize_subtitle_list(*subtitles));
  }
}

awaitable<void> get_bookmarks(PlaybackCommands& playback, CommandCall call) {
  auto stream_url = take_stream_url(call);
  if (!stream_url) co_return;
  auto bookmarks = co_await playback.get_bookmarks(*stream_url);
  if (!bookmarks) {
    reject(*call.responder, CommandError(bookmarks.error()));
  } else {
    call.responder->resolve(service_records::write_bookmark_list(*bookmarks));
  }
}

awaitable<void> stash_bookmarks(PlaybackCommands& playback, CommandCall call) {
  auto text = take(call.args.text(call.name, "streamUrl"), *call.responder);
  if (!text) co_return;
  auto bookmarks = take(call.args.bookmarks(call.name, "bookmarks"), *call.responder);
  if (!bookmarks) co_return;
  // Parsed after the bookmarks are read, so a call with both a bad URL and unreadable bookmarks is
  // rejected for the bookmarks.
  auto stream_url = parse_url(*text);
  if (!stream_url) {
    reject(*call.responder, stream_url.error());
    co_return;
  }
  answer(*call.responder, co_await playback.stash_bookmarks(*stream_url, std::move(*bookmarks)));
}

awaitable<void> update_bookmarks(PlaybackCommands& playback, CommandCall call) {
  auto text = take(call.args.text(call.name, "streamUrl"), *call.responder);
  if (!text) co_return;
  auto bookmarks = take(call.args.bookmarks(call.name, "bookmarks"), *call.responder);
  if (!bookmarks) co_return;
  auto stream_url = parse_url(*text);
  if (!stream_url) {
    reject(*call.responder, stream_url.error());
    co_return;
  }
  // The list is cut before playback sees it: of 150 bookmarks the first 100 go on. stash_bookmarks
  // passes its list on uncut.
  auto limited = limit_bookmarks(std::move(*bookmarks));
  answer(*call.responder, co_await playback.update_bookmarks(*stream_url, std::move(limited)));
}

awaitable<void> update_duration(PlaybackCommands& playback, CommandCall call) {
  auto text = take(call.args.text(call.name, "streamUrl"), *call.responder);
  if (!text) co_return;
  auto secs = take(call.args.number(call.name, "secs"), *call.responder);
  if (!secs) co_return;
  auto stream_url = parse_url(*text);
  if (!stream_url) {
    reject(*call.responder, stream_url.error());
    co_return;
  }
  // A negative duration is logged and answered with null, so the page sees no error. This must
  // come before duration_from_secs, which would turn it into a bad request. NaN is not below zero,
  // so it passes here and is rejected there.
  if (*secs < 0) {
    AGENT_LOG_WARN(kTarget, fmt::format("negative duration: {}", *secs));
    call.responder->resolve(std::string(kNull));
    co_return;
  }
  auto duration = duration_from_secs(*secs, kMaxDurationSecs);
  if (!duration) {
    reject(*call.responder, CommandError::bad_request());
    co_return;
  }
  answer(*call.responder, co_await playback.update_duration(*stream_url, *duration));
}

awaitable<void> notify_playback_progress(PlaybackCommands& playback, CommandCall call) {
  auto stream_url = take_stream_url(call);
  if (!stream_url) co_return;
  auto sent = co_await playback.notify_playback_progress(*stream_url);
  // The failure goes to the log as well as to the page, which still gets its rejection from the
  // answer below.
  if (!sent) AGENT_LOG_ERROR(kTarget, sent.error().description);
  answer(*call.responder, sent);
}

awaitable<void> notify_playback_finish(PlaybackCommands& playback, CommandCall call) {
  auto text = take(call.args.text(call.name, "streamUrl"), *call.responder);
  if (!text) co_return;
  auto reason = take(call.args.finish_reason(call.name, "reason"), *call.responder);
  if (!reason) co_return;
  auto stream_url = parse_url(*text);
  if (!stream_url) {
    reject(*call.responder, stream_url.error());
    co_return;
  }
  auto finished = co_await playback.notify_playback_finish(*stream_url, *reason);
  if (!finished) AGENT_LOG_WARN(kTarget, finished.error().description);
  answer(*call.responder, finished);
}

awaitable<void> send_offline_playback_logs(PlaybackCommands& playback, CommandCall call) {
  // The call is answered after the sending has ended. Null says that the attempt is over; no
  // outcome is read here.
  co_await playback.send_offline_playback_logs();
  call.responder->resolve(std::string(kNull));
}

awaitable<void> close_sessions(PlaybackCommands& playback, CommandCall call) {
  // Awaited before answering, so a page that waits for the call knows the closing has run.
  co_await playback.close_all_sessions();
  call.responder->resolve(std::string(kNull));
}

using TaskBody = awaitable<void> (*)(PlaybackCommands&, CommandCall);

struct TaskCommand {
  std::string_view name;
  TaskBody body;
};

// A name handled in invoke's own chain must not be repeated here, since that chain is tried first
// and would hide the row.
constexpr TaskCommand kTaskCommands[] = {
    {"close_sessions", close_sessions},
    {"open_video_stream", open_video_stream},
    {"close_video_stream", close_video_stream},
    {"get_session_error", get_session_error},
    {"get_subtitles", get_subtitles},
    {"get_bookmarks", get_bookmarks},
    {"stash_bookmarks", stash_bookmarks},
    {"update_bookmarks", update_bookmarks},
    {"update_duration", update_duration},
    {"notify_playback_progress", notify_playback_progress},
    {"notify_playback_finish", notify_playback_finish},
    {"send_offline_playback_logs", send_offline_playback_logs},
};

}  // namespace

CommandDispatcher::CommandDispatcher(PlaybackCommands& playback, BackendInfo& backend,
                                     CommandWindows& windows, std::string product_name)
    : playback_(playback), backend_(backend), windows_(windows), product_name_(std::move(product_name)) {}

// The result says whether the name was known, not whether the command succeeded: a rejected call
// also returns true.
bool CommandDispatcher::invoke(CommandCall call) {
  // Both references point into the call or at what it owns, so they must not be used once the call
  // has been moved into a task.
  const std::string& name = call.name;
  Responder& responder = *call.responder;

  if (name == "get_app_env") {
    responder.resolve(json::string_literal("prod"));
  } else if (name == "get_localhost_url") {
    responder.resolve(json::string_literal(backend_.localhost_http_url()));
  } else if (name == "get_host_url") {
    responder.resolve(json::string_literal(backend_.host_url()));
  } else if (name == "alert_dialog") {
    auto message = take(call.args.text(name, "message"), responder);
    if (!message) return true;
    // The callback keeps its own share of the responder because it may run after invoke has
    // returned. Until it runs, the page's call stays pending.
    windows_.alert(product_name_, std::move(*message),
                   [responder = call.responder] { responder->resolve(std::string(kNull)); });
  } else if (name == "set_fullscreen") {
    auto fullscreen = take(call.args.boolean(name, "fullscreen"), responder);
    if (!fullscreen) return true;
    // Checked after the argument is read, so an unreadable "fullscreen" is reported before the
    // lack of a window.
    if (call.caller.window_label.empty()) {
      responder.reject(json::string_literal("current webview is not a WebviewWindow"));
      return true;
    }
    // A window that is gone cannot take the request; the call answers all the same.
    windows_.set_fullscreen(call.caller.window_label, *fullscreen);
    responder.resolve(std::string(kNull));
  } else if (name == "get_session_settings") {
    auto stream_url = take_stream_url(call);
    if (!stream_url) return true;
    auto settings = playback_.get_session_settings(*stream_url);
    if (!settings) {
      reject(responder, CommandError(settings.error()));
    } else {
      // There are two levels here: the outcome may be a failure, and a success may hold no
      // settings, which becomes null. Settings that exist are sent on without quoting.
      responder.resolve(settings->value_or(std::string(kNull)));
    }
  } else if (name == "update_current_position") {
    auto text = take(call.args.text(name, "streamUrl"), responder);
    if (!text) return true;
    auto secs = take(call.args.number(name, "secs"), responder);
    if (!secs) return true;
    auto stream_url = parse_url(*text);
    if (!stream_url) {
      reject(responder, stream_url.error());
      return true;
    }
    // Follows the same order as update_duration: a position of -1 is logged and resolves with
    // null, while NaN or one beyond the limit becomes a bad request.
    if (*secs < 0) {
      AGENT_LOG_WARN(kTarget, fmt::format("negative position: {}", *secs));
      responder.resolve(std::string(kNull));
      return true;
    }
    auto position = duration_from_secs(*secs, kMaxPositionSecs);
    if (!position) {
      reject(responder, CommandError::bad_request());
      return true;
    }
    answer(responder, playback_.update_current_position(*stream_url, *position));
  } else if (name == "add_session_log") {
    auto text = take(call.args.text(name, "streamUrl"), responder);
    if (!text) return true;
    auto log = take(call.args.playback_log(name, "log"), responder);
    if (!log) return true;
    auto stream_url = parse_url(*text);
    if (!stream_url) {
      reject(responder, stream_url.error());
      return true;
    }
    answer(responder, playback_.add_session_log(*stream_url, *log));
  } else {
    for (const auto& command : kTaskCommands) {
      if (command.name == name) {
        // The call moves into the coroutine, which needs it after invoke has returned. The loop
        // must end here, as its comparison reads the name inside the moved call.
        runtime::spawn(command.body(playback_, std::move(call)));
        return true;
      }
    }
    // The call was taken by value, so a caller that means to reject an unknown name must keep its
    // own share of the responder.
    return false;
  }
  return true;
}

}  // namespace desktop
