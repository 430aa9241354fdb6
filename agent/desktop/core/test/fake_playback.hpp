// A playback layer for the command tests: records what the commands hand it and answers with
// what the test set.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_call.hpp"
#include "commands/services.hpp"
#include "playback/client.hpp"
#include "playback/playback.hpp"
#include "playback/session_table.hpp"
#include "runtime/time.hpp"

namespace desktop::testing {

// What the playback library answers for a stream URL whose session id `id` is not live.
inline playback::AgentError session_not_found(const std::string& id) {
  auto stream = *url::Url::parse("http://localhost:5225/stream/a.mp4");
  stream.set_query(url::form_urlencoded_serialize({{"playback-session", id}}));
  // Holds no sessions, so the real lookup below fails and yields the library's own error, which
  // keeps tests from copying its wording.
  const playback::Playback none;
  auto found = playback::get_session(none.sessions(), stream);
  return found ? playback::AgentError::unexpected("", "") : found.error();
}

// The sessions the calls the fake leaves to the real client reach: none live, no backend.
struct NoSessions {
  // Sits in a base class of its own so that it can be built before the Client base that needs it.
  playback::Playback sessions_of_the_fake;
};

// The order of the bases matters: they are built left to right, so `sessions_of_the_fake` exists
// when Client's constructor receives it. As a plain member of this class it would be built after
// Client.
class FakePlayback : private NoSessions, public playback::Client {
 public:
  FakePlayback() : playback::Client(sessions_of_the_fake) {}

  template <class T>
  using Outcome = std::expected<T, playback::AgentError>;

  // Every lookup of a session fails with this when set.
  std::optional<playback::AgentError> failure;
  // Left empty, this makes get_session_settings succeed with no settings, which is a different
  // answer from `failure`.
  std::optional<service_records::Settings> settings;
  std::vector<service_records::Subtitle> subtitles;
  std::vector<service_records::Bookmark> bookmarks_to_give;
  // What open_video_stream answers.
  std::string stream_url = "http://localhost:5225/stream/a.mp4?playback-session=s1&fallback=1#t=0";
  // Told of every call as it is recorded.
  std::function<void(const std::string&)> on_call;

  // What the commands handed over.
  std::vector<std::string> calls;
  // Stored after the failure check, so a failing update leaves it as it was. `duration`, `reason`
  // and `bookmarks_received` are stored before the check and keep what was handed over even when
  // the call fails.
  std::optional<service_records::Duration> position;
  std::optional<service_records::Duration> duration;
  std::vector<service_records::Bookmark> bookmarks_received;
  std::optional<service_records::PlaybackFinishReason> reason;

  Outcome<std::optional<service_records::Settings>> get_session_settings(const url::Url& u) override {
    record("get_session_settings", u);
    if (failure) return std::unexpected(*failure);
    return settings;
  }
  Outcome<void> update_current_position(const url::Url& u, service_records::Duration p) override {
    record("update_current_position", u);
    if (failure) return std::unexpected(*failure);
    position = p;
    return {};
  }
  // The log's content is dropped; the call and its URL are what a test can see.
  Outcome<void> add_session_log(const url::Url& u, service_records::PlaybackLog) override {
    return plain("add_session_log", u);
  }
  Outcome<void> notify_playback_finish(const url::Url& u, service_records::PlaybackFinishReason r) override {
    reason = r;
    return plain("notify_playback_finish", u);
  }
  Outcome<void> stash_bookmarks(const url::Url& u, std::vector<service_records::Bookmark> b) override {
    bookmarks_received = std::move(b);
    return plain("stash_bookmarks", u);
  }
  // The URL comes by value because a coroutine may run after its caller's argument is gone. An
  // awaitable starts suspended, so this and the other coroutines here record nothing until they
  // are awaited or spawned.
  boost::asio::awaitable<url::Url> open_video_stream(url::Url u) override {
    record("open_video_stream", u);
    // `stream_url` must parse, since the result is dereferenced unchecked. `failure` plays no part
    // here: the return type has no room for an error.
    co_return *url::Url::parse(stream_url);
  }
  boost::asio::awaitable<Outcome<void>> close_video_stream(url::Url u) override {
    co_return plain("close_video_stream", u);
  }
  boost::asio::awaitable<std::optional<playback::AgentError>> get_session_error(url::Url u) override {
    record("get_session_error", u);
    // The error is the answer itself here, so nullopt means that the session has none.
    co_return failure;
  }
  boost::asio::awaitable<Outcome<std::vector<service_records::Subtitle>>> get_subtitles(url::Url u) override {
    record("get_subtitles", u);
    if (failure) co_return std::unexpected(*failure);
    co_return subtitles;
  }
  boost::asio::awaitable<Outcome<std::vector<service_records::Bookmark>>> get_bookmarks(url::Url u) override {
    record("get_bookmarks", u);
    if (failure) co_return std::unexpected(*failure);
    co_return bookmarks_to_give;
  }
  boost::asio::awaitable<Outcome<void>> update_bookmarks(url::Url u,
                                                         std::vector<service_records::Bookmark> b) override {
    bookmarks_received = std::move(b);
    co_return plain("update_bookmarks", u);
  }
  boost::asio::awaitable<Outcome<void>> update_duration(url::Url u, service_records::Duration d) override {
    duration = d;
    co_return plain("update_duration", u);
  }
  boost::asio::awaitable<Outcome<void>> notify_playback_progress(url::Url u) override {
    co_return plain("notify_playback_progress", u);
  }
  boost::asio::awaitable<void> send_offline_playback_logs() override {
    record("send_offline_playback_logs");
    co_return;
  }
  boost::asio::awaitable<void> close_all_sessions() override {
    record("close_all_sessions");
    co_return;
  }
  // Only the sessions are waited for.
  boost::asio::awaitable<bool> close_all_at_exit(std::chrono::milliseconds limit) override {
    // Goes through close_all_sessions(), so an exit also leaves that entry in `calls`. The
    // timeout's result is empty when the limit passes first, which makes the answer false.
    auto closed = co_await runtime::timeout(limit, close_all_sessions());
    co_return closed.has_value();
  }

  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so a test can look while commands still run on another thread;
    // reading `calls` directly has no such cover.
    return calls;
  }

 private:
  void record(std::string name, const url::Url& u) { record(std::move(name) + " " + std::string(u.href())); }
  void record(std::string entry) {
    // Runs before the lock is taken, so the callback may call recorded() without a deadlock; it
    // then sees the list without this entry.
    if (on_call) on_call(entry);
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(entry));
  }
  // Records first and fails second, so a refused call still shows up in `calls`.
  Outcome<void> plain(std::string name, const url::Url& u) {
    record(std::move(name), u);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  // Guards `calls` alone. The answers and the other received values have no lock, so set them
  // before a call starts and read them after it ends.
  std::mutex mutex_;
};

// The URLs are the two own origins that FakeAgent trusts; change them together.
class FakeBackend : public BackendInfo {
 public:
  std::string localhost_http_url() const override { return "http://localhost:5225/"; }
  std::string host_url() const override { return "https://local.agent.test:5226/"; }
  std::string tls_host_url() const override { return "https://local.agent.test:5226/"; }
  void set_trusted_user_agent(std::string ua) override { trusted = std::move(ua); }
  std::string trusted;
};

class FakeWindows : public CommandWindows {
 public:
  void alert(std::string title, std::string message, std::function<void()> closed) override {
    alerts.push_back(title + ": " + message);
    // Closes the alert at once, so whatever waits for the closing goes on inside this call.
    closed();
  }
  bool set_fullscreen(const std::string& label, bool fullscreen) override {
    fullscreen_requests.push_back(label + (fullscreen ? " on" : " off"));
    // The answer is false for either state and any label; the request itself is in
    // `fullscreen_requests`.
    return false;
  }
  std::vector<std::string> alerts;
  std::vector<std::string> fullscreen_requests;
};

// Captures the one answer of a call; wait() blocks until it came.
class CapturingResponder : public Responder {
 public:
  struct Answer {
    bool resolved = false;
    std::string json;
  };
  // A promise takes one value, so a second answer to the same call throws std::future_error
  // instead of passing unnoticed. A rejection is stored as a value too, so get() returns it and
  // does not throw.
  void resolve(std::string json) override { answer_.set_value({true, std::move(json)}); }
  void reject(std::string json) override { answer_.set_value({false, std::move(json)}); }
  // Call once per responder: a second get_future() throws.
  std::future<Answer> future() { return answer_.get_future(); }

 private:
  std::promise<Answer> answer_;
};

}  // namespace desktop::testing
