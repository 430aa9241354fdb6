// The agent's own page commands and their rows: answered in place or from a task of their own.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/quote.hpp"
#include "commands/checked_args.hpp"
#include "commands/command_error.hpp"
#include "commands/command_table.hpp"
#include "commands/limit_bookmarks.hpp"
#include "commands/page_type_of.hpp"
#include "i18n/messages.hpp"
#include "json/json.hpp"
#include "json/string_literal.hpp"
#include "log/log.hpp"
#include "playback/client.hpp"
#include "runtime/blocking.hpp"
#include "service_records/session_records.hpp"
#include "url/url.hpp"

namespace desktop {
namespace {

using boost::asio::awaitable;
using service_records::Duration;

// Log target that the warnings and errors of these handlers are written under.
constexpr std::string_view kTarget = "agent_app";
// Responders take JSON text, so a call with nothing to tell is answered with the four letters null
// and not with an empty string.
constexpr std::string_view kNull = "null";

// Whole seconds up to which a position in milliseconds fits the session's unsigned 64-bit field.
constexpr double kMaxPositionSecs = 18'446'744'073'709'551.0;
// Whole seconds up to which a duration in microseconds fits the content record's signed column.
constexpr double kMaxDurationSecs = 9'223'372'036'854.0;

// Seconds to whole seconds and nanoseconds, the fraction rounded to the nearest nanosecond;
// nullopt beyond `max_secs`.
std::optional<Duration> duration_from_secs(double secs, double max_secs) {
  // Written as !(secs >= 0) so that NaN is turned away too, since every comparison with NaN is
  // false; infinity fails the second test. The casts to unsigned below rely on this.
  if (!(secs >= 0) || secs > max_secs) return std::nullopt;
  const double whole = std::floor(secs);
  // Rounding can reach a full second: 1.9999999999 has the fraction 0.9999999999, which rounds to
  // 1'000'000'000 nanoseconds.
  auto nanos = static_cast<std::uint64_t>(std::llround((secs - whole) * 1e9));
  auto whole_secs = static_cast<std::uint64_t>(whole);
  // Carries that full second over, so 1.9999999999 becomes 2 s and 0 ns and the nanoseconds stay
  // below one second.
  if (nanos >= 1'000'000'000u) {
    ++whole_secs;
    nanos -= 1'000'000'000u;
  }
  return Duration{whole_secs, static_cast<std::uint32_t>(nanos)};
}

// What the playback client's fallible calls return; both forms of answer() below take it and
// settle the call from it.
template <class T>
using Outcome = std::expected<T, playback::AgentError>;

// The error writes its own JSON, so the text goes to the page without further quoting.
void reject(Responder& responder, const CommandError& error) { responder.reject(error.rejection_json()); }

// For calls that succeed without a value: success becomes JSON null. Either branch settles the
// call, so a handler must not touch the responder again afterwards.
void answer(Responder& responder, const Outcome<void>& outcome) {
  if (outcome) {
    responder.resolve(std::string(kNull));
  } else {
    reject(responder, CommandError(agent_failure(outcome.error())));
  }
}

// Resolves with the JSON text `write` makes of the value, else rejects with the failure.
template <class T, class Write>
void answer(Responder& responder, const Outcome<T>& outcome, Write write) {
  // `write` runs on success alone and must return finished JSON text, as nothing quotes it after
  // this.
  if (outcome) {
    responder.resolve(write(*outcome));
  } else {
    reject(responder, CommandError(agent_failure(outcome.error())));
  }
}

// The `secs` argument as a Duration. When there is none to hand on, the call is answered here: a
// negative value is logged and answered null, one beyond `max_secs` is a bad request.
std::optional<Duration> take_seconds(CommandCall& call, std::string_view what, double max_secs) {
  // Whoever gets nullopt from here must return without answering, because the responder has been
  // used. With secs = -0.5 the page gets null, and with a value over the limit a rejection; 0
  // passes as an empty duration.
  const double secs = checked<double>(call, "secs");
  if (secs < 0) {
    AGENT_LOG_WARN(kTarget, fmt::format("negative {}: {}", what, secs));
    call.responder->resolve(std::string(kNull));
    return std::nullopt;
  }
  auto duration = duration_from_secs(secs, max_secs);
  // Negative values have left above, so a missing duration here means the value was over the
  // limit.
  if (!duration) reject(*call.responder, CommandError::bad_request());
  return duration;
}

// ---- commands answered in place ----

void get_app_env(CommandContext&, CommandCall& call) {
  // A fixed answer; string_literal adds the quotes that make it JSON text.
  call.responder->resolve(json::string_literal("prod"));
}

void get_localhost_url(CommandContext& c, CommandCall& call) {
  call.responder->resolve(json::string_literal(c.backend.localhost_http_url()));
}

void get_host_url(CommandContext& c, CommandCall& call) {
  call.responder->resolve(json::string_literal(c.backend.host_url()));
}

void alert_dialog(CommandContext& c, CommandCall& call) {
  // The callback holds its own share of the responder, so it can still answer after this handler
  // has returned and `call` is gone. Until the callback runs, the page's promise stays open.
  c.windows.alert(c.product_name, checked<std::string>(call, "message"),
                  [responder = call.responder] { responder->resolve(std::string(kNull)); });
}

void set_fullscreen(CommandContext& c, CommandCall& call) {
  const bool fullscreen = checked<bool>(call, "fullscreen");
  // A web view without a window has an empty label, so there is nothing to make fullscreen. This
  // rejection is a bare JSON string, while the CommandError ones in this table carry a message and
  // a type.
  if (call.caller.window_label.empty()) {
    call.responder->reject(json::string_literal("current webview is not a WebviewWindow"));
    return;
  }
  // A window that is gone cannot take the request; the call answers all the same.
  c.windows.set_fullscreen(call.caller.window_label, fullscreen);
  // Answered as soon as the request is handed over; the answer does not tell whether the window
  // changed.
  call.responder->resolve(std::string(kNull));
}

void get_session_settings(CommandContext& c, CommandCall& call) {
  // Two steps can fail here, fetching the settings and writing them as JSON, and each rejects and
  // returns so that the call is settled once.
  auto settings = c.playback.get_session_settings(checked_stream_url(call));
  if (!settings) {
    reject(*call.responder, CommandError(agent_failure(settings.error())));
    return;
  }
  // "null" while the session has no service session.
  auto text = service_records::write_settings(*settings);
  if (!text) {
    // The failure takes two texts, the description wrapped in an Unexpected { ... } form and the
    // plain description. The doubled braces in the format string print as single ones.
    reject(*call.responder,
           CommandError(AgentFailure{fmt::format("Unexpected {{ name: \"Settings\", description: \"{}\" }}",
                                                 text.error().to_string()),
                                     std::string(text.error().to_string())}));
    return;
  }
  call.responder->resolve(std::move(*text));
}

void update_current_position(CommandContext& c, CommandCall& call) {
  auto position = take_seconds(call, "position", kMaxPositionSecs);
  // take_seconds has answered the call already; going on would answer it twice.
  if (!position) return;
  answer(*call.responder, c.playback.update_current_position(checked_stream_url(call), *position));
}

void add_session_log(CommandContext& c, CommandCall& call) {
  // The router has read both arguments successfully before this runs, so the checked readers find
  // their values here.
  answer(*call.responder,
         c.playback.add_session_log(checked_stream_url(call), checked_playback_log(call, "log")));
}

// ---- commands run as tasks ----

// A local file that is not there (deleted or moved since the page listed it).
awaitable<bool> local_file_gone(const url::Url& media) {
  // Media of other schemes has no path to look up, so it counts as not gone and opening goes
  // ahead.
  if (media.scheme() != "file") co_return false;
  auto path = url::path_from_file_url(media);
  // A file address that yields no path is left for the playback client to deal with.
  if (!path) co_return false;
  // The lookup may wait on a slow or remote disk, so it runs through spawn_blocking and does not
  // hold up the coroutine's thread. The closure owns the path, as it runs apart from this frame.
  auto check = [path = std::move(*path)] {
    struct stat info{};
    // ENOENT alone counts as gone; a refused permission, for one, lets the open go on. stat
    // follows symbolic links, so a link whose target was deleted is gone too. errno is read in the
    // same closure because it belongs to the thread that called stat.
    return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
  };
  co_return co_await runtime::spawn_blocking(std::move(check));
}

// Like the other task handlers, it takes the call by value, so that the arguments and the
// responder live in the coroutine's frame across each co_await. The context is held by reference
// and must outlive the task.
awaitable<void> open_video_stream(CommandContext& c, CommandCall call) {
  const url::Url media = checked_stream_url(call, "url");
  // Said in the user's words here: a session would open, and its media then fail as unplayable.
  if (co_await local_file_gone(media)) {
    // One translated sentence serves twice: quoted inside the technical description and plain as
    // the failure's second text.
    const std::string gone = tr("The file is no longer there: it was moved or deleted.");
    reject(*call.responder,
           CommandError(AgentFailure{fmt::format("Unexpected {{ name: \"FileNotFound\", description: {} }}",
                                                 base::debug_quote(gone)),
                                     gone}));
    // Leaves before a session is opened; falling through would also settle the call a second time.
    co_return;
  }
  // The client hands back a URL and no Outcome, so there is no failure branch here.
  const auto stream_url = co_await c.playback.open_video_stream(media);
  call.responder->resolve(json::string_literal(stream_url.href()));
}

awaitable<void> close_video_stream(CommandContext& c, CommandCall call) {
  // Settles after the client has finished closing, so the page can wait for the close by awaiting
  // its promise.
  answer(*call.responder, co_await c.playback.close_video_stream(checked_stream_url(call)));
}

awaitable<void> get_session_error(CommandContext& c, CommandCall call) {
  // A stream URL that is no URL names no session: there is no error to tell.
  auto stream_url = url::Url::parse(checked<std::string>(call, "streamUrl"));
  // The row declares this argument as plain text, so the router lets a malformed address through
  // and it is handled here, where other commands would have been rejected.
  if (!stream_url) {
    call.responder->resolve(std::string(kNull));
    co_return;
  }
  auto failure = co_await c.playback.get_session_error(*stream_url);
  // The session's failure is the value asked for, so it resolves the promise, in the same JSON
  // shape that other commands reject with.
  call.responder->resolve(failure ? CommandError(agent_failure(*failure)).rejection_json()
                                  : std::string(kNull));
}

awaitable<void> get_subtitles(CommandContext& c, CommandCall call) {
  // The list writer is passed as a function and is called on success alone.
  answer(*call.responder, co_await c.playback.get_subtitles(checked_stream_url(call)),
         service_records::serialize_subtitle_list);
}

awaitable<void> get_bookmarks(CommandContext& c, CommandCall call) {
  answer(*call.responder, co_await c.playback.get_bookmarks(checked_stream_url(call)),
         service_records::write_bookmark_list);
}

awaitable<void> stash_bookmarks(CommandContext& c, CommandCall call) {
  // Takes the list as the page sent it, without the limit that update_bookmarks applies.
  answer(*call.responder,
         c.playback.stash_bookmarks(checked_stream_url(call), checked_bookmarks(call, "bookmarks")));
  // Nothing above suspends; this statement makes the function a coroutine, which its place in the
  // table requires.
  co_return;
}

awaitable<void> update_bookmarks(CommandContext& c, CommandCall call) {
  // The limit is applied before the client sees the list, and the limited list is then moved in,
  // as it is not needed here again.
  auto limited = limit_bookmarks(checked_bookmarks(call, "bookmarks"));
  answer(*call.responder, co_await c.playback.update_bookmarks(checked_stream_url(call), std::move(limited)));
}

awaitable<void> update_duration(CommandContext& c, CommandCall call) {
  // Uses the smaller limit of the signed microsecond column, so a value that is fine as a position
  // can be a bad request as a duration.
  auto duration = take_seconds(call, "duration", kMaxDurationSecs);
  if (!duration) co_return;
  answer(*call.responder, co_await c.playback.update_duration(checked_stream_url(call), *duration));
}

awaitable<void> notify_playback_progress(CommandContext& c, CommandCall call) {
  auto sent = co_await c.playback.notify_playback_progress(checked_stream_url(call));
  // A failure is both logged and passed on to the page, since answer() itself writes no log.
  if (!sent) AGENT_LOG_ERROR(kTarget, sent.error().description());
  answer(*call.responder, sent);
}

awaitable<void> notify_playback_finish(CommandContext& c, CommandCall call) {
  auto finished = c.playback.notify_playback_finish(
      checked_stream_url(call), checked<service_records::PlaybackFinishReason>(call, "reason"));
  // Logged as a warning, where a failed progress notice is logged as an error; the page gets the
  // rejection in both cases.
  if (!finished) AGENT_LOG_WARN(kTarget, finished.error().description());
  answer(*call.responder, finished);
  co_return;
}

awaitable<void> send_offline_playback_logs(CommandContext& c, CommandCall call) {
  // Yields no outcome to pass on, so the page gets null once the call has completed.
  co_await c.playback.send_offline_playback_logs();
  call.responder->resolve(std::string(kNull));
}

awaitable<void> close_sessions(CommandContext& c, CommandCall call) {
  // As above: null tells that the closing has completed and says nothing about single sessions.
  co_await c.playback.close_all_sessions();
  call.responder->resolve(std::string(kNull));
}

// These lists tell the router what to check before a handler runs. Keys and kinds must match what
// the handler reads: checked() unwraps the value without a test and throws if it is not there.
constexpr Argument kStream[] = {{"streamUrl", ArgKind::kStreamUrl}};
// Same key as kStream but checked as text alone, for get_session_error, which answers null to a
// malformed address.
constexpr Argument kStreamText[] = {{"streamUrl", ArgKind::kText}};
constexpr Argument kMediaUrl[] = {{"url", ArgKind::kStreamUrl}};
constexpr Argument kMessage[] = {{"message", ArgKind::kText}};
constexpr Argument kFullscreen[] = {{"fullscreen", ArgKind::kBoolean}};
// Shared by the position and the duration commands; the range of secs is checked in take_seconds,
// since the kind asks for a number and no more.
constexpr Argument kStreamSecs[] = {{"streamUrl", ArgKind::kStreamUrl}, {"secs", ArgKind::kNumber}};
constexpr Argument kStreamLog[] = {{"streamUrl", ArgKind::kStreamUrl}, {"log", ArgKind::kPlaybackLog}};
constexpr Argument kStreamBookmarks[] = {{"streamUrl", ArgKind::kStreamUrl},
                                         {"bookmarks", ArgKind::kBookmarks}};
constexpr Argument kStreamReason[] = {{"streamUrl", ArgKind::kStreamUrl}, {"reason", ArgKind::kFinishReason}};

// Admits pages of the agent's own origins alone; CommandCallers refuses even the shell's own pages
// for such rows.
constexpr auto kOwn = Callers::kOwnPages;
// A backend failure as CommandError::rejection_json() writes it, or null for none.
constexpr char kFailureAnswer[] = "{ message: string; type: string } | null";

// A row gives the name, the callers, the arguments, the answer's type and then the handler.
// In-place handlers stand in the fifth column; task handlers stand in the sixth, with nullptr
// before them. A new command needs its row here, or it cannot be found by name.
constexpr CommandRow kRows[] = {
    {"get_app_env", kOwn, {}, answer_of<std::string>, get_app_env},
    {"get_localhost_url", kOwn, {}, answer_of<std::string>, get_localhost_url},
    {"get_host_url", kOwn, {}, answer_of<std::string>, get_host_url},
    {"alert_dialog", kOwn, kMessage, answer_text<kNullAnswer>, alert_dialog},
    {"set_fullscreen", kOwn, kFullscreen, answer_text<kNullAnswer>, set_fullscreen},
    {"get_session_settings", kOwn, kStream, answer_of<std::optional<service_records::Settings>>,
     get_session_settings},
    {"update_current_position", kOwn, kStreamSecs, answer_text<kNullAnswer>, update_current_position},
    {"add_session_log", kOwn, kStreamLog, answer_text<kNullAnswer>, add_session_log},
    {"close_sessions", kOwn, {}, answer_text<kNullAnswer>, nullptr, close_sessions},
    {"open_video_stream", kOwn, kMediaUrl, answer_of<std::string>, nullptr, open_video_stream},
    {"close_video_stream", kOwn, kStream, answer_text<kNullAnswer>, nullptr, close_video_stream},
    {"get_session_error", kOwn, kStreamText, answer_text<kFailureAnswer>, nullptr, get_session_error},
    {"get_subtitles", kOwn, kStream, answer_of<std::vector<service_records::Subtitle>>, nullptr,
     get_subtitles},
    {"get_bookmarks", kOwn, kStream, answer_of<std::vector<service_records::Bookmark>>, nullptr,
     get_bookmarks},
    {"stash_bookmarks", kOwn, kStreamBookmarks, answer_text<kNullAnswer>, nullptr, stash_bookmarks},
    {"update_bookmarks", kOwn, kStreamBookmarks, answer_text<kNullAnswer>, nullptr, update_bookmarks},
    {"update_duration", kOwn, kStreamSecs, answer_text<kNullAnswer>, nullptr, update_duration},
    {"notify_playback_progress", kOwn, kStream, answer_text<kNullAnswer>, nullptr, notify_playback_progress},
    {"notify_playback_finish", kOwn, kStreamReason, answer_text<kNullAnswer>, nullptr,
     notify_playback_finish},
    {"send_offline_playback_logs", kOwn, {}, answer_text<kNullAnswer>, nullptr, send_offline_playback_logs},
};

}  // namespace

// The span points at a constant of static storage, so it stays valid for the whole run.
std::span<const CommandRow> agent_command_rows() { return kRows; }

}  // namespace desktop
