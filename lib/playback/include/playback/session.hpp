// One live playback: its fixed parts (ids, media URL, identities, token), the parts that change
// while it plays (service session, recorded error, player log, positions, bookmark stash, open
// offline log), and the reports made through it. Each changing part has a guard of its own,
// held only to copy or change the value, never two at once, never across a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/value.hpp"
#include "playback/errors.hpp"
#include "playback/identity.hpp"
#include "service_api/callback.hpp"
#include "service_records/finish_reason.hpp"
#include "service_records/offline_log.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/session_records.hpp"
#include "service_records/subtitle.hpp"

namespace file_reader {
struct KeptFile;
}

namespace playback {

class Playback;
class ReportTasks;

using service_records::Bookmark;
using service_records::Duration;
using service_records::Instant;
using service_records::OfflinePlaybackLog;
using service_records::PlaybackFinishReason;
using service_records::PlaybackLog;
using service_records::PlaybackProgress;

// What the service answered when the service session was created.
struct ServiceSession {
  std::string session_id;
  service_records::Settings settings;
};

// Positions are kept in whole milliseconds; this value means none.
inline constexpr std::uint64_t kNoPosition = UINT64_MAX;
// Whole milliseconds (parts below a millisecond dropped), at most kNoPosition - 1.
std::uint64_t to_stored_millis(Duration d);
std::optional<Duration> from_stored_millis(std::uint64_t ms);

class PlaybackSession {
 public:
  // The parts set once when the session is built.
  struct Parts {
    std::optional<std::int64_t> content_id;
    std::string id;  // UUID v4 text
    url::Url url;    // as the caller gave it, query and fragment included
    std::vector<service_records::Subtitle> subtitles;
    std::optional<CallerIdentity> request_identity;
    std::optional<std::string> access_token;  // present exactly with request_identity
    std::optional<CallerIdentity> content_identity;
    std::optional<json::Value> user_data;
    std::optional<OfflinePlaybackLog> offline_log;
  };

  explicit PlaybackSession(Parts parts);
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  const std::optional<std::int64_t>& content_id() const { return parts_.content_id; }
  const std::string& id() const { return parts_.id; }
  const url::Url& url() const { return parts_.url; }
  const std::vector<service_records::Subtitle>& subtitles() const { return parts_.subtitles; }
  const std::optional<CallerIdentity>& request_identity() const { return parts_.request_identity; }
  const std::optional<CallerIdentity>& content_identity() const { return parts_.content_identity; }
  const std::optional<json::Value>& user_data() const { return parts_.user_data; }
  // The identity of every report and of the offline log: the request's, else the content's.
  const std::optional<CallerIdentity>& caller_identity() const;

  std::optional<std::string> service_session_id() const;
  std::optional<service_records::Settings> settings() const;
  std::optional<service_records::CallbackSettings> callback_settings() const;
  // lastPlayedTime and lastSyncedAt of the service's content settings.
  std::pair<std::optional<Duration>, std::optional<Instant>> last_played_sync() const;

  std::optional<AgentError> error() const;
  void set_error(AgentError error);

  std::optional<Duration> current_position() const { return from_stored_millis(current_position_.load()); }
  std::optional<Duration> last_played_position() const {
    return from_stored_millis(last_played_position_.load());
  }
  std::optional<Duration> duration() const { return from_stored_millis(duration_.load()); }
  void set_current_position(Duration d) { current_position_.store(to_stored_millis(d)); }
  void set_last_played_position(Duration d) { last_played_position_.store(to_stored_millis(d)); }
  void set_duration(Duration d) { duration_.store(to_stored_millis(d)); }

  // Appends an entry; a Seeking right after a Seeking merges with it (first start, last target).
  void add_log(PlaybackLog entry);
  std::vector<PlaybackLog> logs() const;
  // Played and watched time from the player log and the current position. Totals that an odd log
  // drives below zero count as zero.
  PlaybackProgress playback_progress() const;

  // A copy of the open offline log (tests and diagnostics).
  std::optional<OfflinePlaybackLog> offline_log() const;
  std::vector<Bookmark> stashed_bookmarks() const;

  // Creates the service session for the request identity (nothing without one). A failure is
  // recorded, logged and returned.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> prepare();

  // Stamps the run's start (or stop) in the open offline log and starts the status report as a
  // task of `tasks`. Never suspends.
  void notify_playback_status(ReportTasks& tasks, bool stopped);

  // Records the figures in the open offline log and posts the progress report, awaiting it.
  // Failures are logged; it always succeeds.
  boost::asio::awaitable<void> notify_playback_progress();

  // The last played position a finish with `reason` leaves: 0 for Ended, else the current
  // position when one is known (otherwise it stays as it was).
  void fix_last_played_position(PlaybackFinishReason reason);

  // Fixes the last played position, completes the run's log item, takes the log out and starts
  // the finish report as a report task of `playback` (whose logs in flight hold the log until it
  // is delivered or stored). Never waits.
  void finish(Playback& playback, PlaybackFinishReason reason);

  void stash_bookmarks(std::vector<Bookmark> bookmarks);
  [[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> update_bookmarks(
      std::vector<Bookmark> bookmarks);
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Bookmark>, SessionError>> get_bookmarks();

  // Stores the last played position in the content record of `playback`'s library (nothing
  // without one or without a record). A failure is logged and returned.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> save_last_played_position(
      const Playback& playback);

  // The local file the stream route serves for this session: found, judged and opened by one
  // request and kept for the later ones, until the session leaves the table.
  std::shared_ptr<const file_reader::KeptFile> served_file() const;
  // Replaces the kept file (none drops it); ignored once the file was released for good.
  void keep_served_file(std::shared_ptr<const file_reader::KeptFile> file);
  // Drops the kept file and keeps none from now on.
  void release_served_file();

  // The steps of a close after the removal, the return page and the finish: last played
  // position, closing log entry, progress, stashed bookmarks, Stopped status, service session
  // close. Only the failure of the last step is returned.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, SessionError>> close(Playback& playback);

 private:
  Parts parts_;  // the offline log part moves to offline_log_ at construction

  mutable std::mutex service_mutex_;
  std::optional<ServiceSession> service_session_;
  mutable std::mutex error_mutex_;
  std::optional<AgentError> error_;
  mutable std::mutex logs_mutex_;
  std::vector<PlaybackLog> logs_;
  std::atomic<std::uint64_t> current_position_{kNoPosition};
  std::atomic<std::uint64_t> last_played_position_{kNoPosition};
  std::atomic<std::uint64_t> duration_{kNoPosition};
  mutable std::mutex bookmarks_mutex_;
  std::vector<Bookmark> bookmarks_;
  mutable std::mutex offline_log_mutex_;
  std::optional<OfflinePlaybackLog> offline_log_;
  mutable std::mutex served_file_mutex_;
  std::shared_ptr<const file_reader::KeptFile> served_file_;
  bool served_file_released_ = false;
};

}  // namespace playback
