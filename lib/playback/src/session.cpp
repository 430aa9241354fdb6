/*
 * Holds the changing state of one playback and works out from its log how much was played and
 * watched. Service session, error, logs, offline log, bookmarks and served file each have a mutex
 * of their own, and the getters for them return copies, so callers go on without a lock. Log
 * entries come in through add_log, and playback_progress later replays them in order together with
 * the current position.
 */
#include "playback/session.hpp"

#include <cmath>
#include <utility>

#include "seconds.hpp"

namespace playback {

// Whole milliseconds, cut and not rounded: 83 s and 456700000 ns give 83456. The result stops at
// one below kNoPosition, so from_stored_millis never takes a stored position for none.
std::uint64_t to_stored_millis(Duration d) {
  constexpr std::uint64_t kLargest = kNoPosition - 1;
  // Compared before multiplying, so that the seconds times 1000 cannot wrap around.
  if (d.secs > kLargest / 1000) return kLargest;
  const std::uint64_t ms = d.secs * 1000;
  const std::uint64_t part = d.nanos / 1'000'000u;
  // Written as a subtraction because ms + part could itself overflow.
  return ms > kLargest - part ? kLargest : ms + part;
}

std::optional<Duration> from_stored_millis(std::uint64_t ms) {
  if (ms == kNoPosition) return std::nullopt;
  return Duration::from_millis(ms);
}

// The initialiser for offline_log_ reads parts_, so parts_ has to be declared first in the class.
// A moved-from optional still counts as filled, hence the reset.
PlaybackSession::PlaybackSession(Parts parts)
    : parts_(std::move(parts)), offline_log_(std::move(parts_.offline_log)) {
  parts_.offline_log.reset();
}

// The request's identity wins over the content's. The reference points into this session and must
// not outlive it; it may refer to an empty optional.
const std::optional<CallerIdentity>& PlaybackSession::caller_identity() const {
  return parts_.request_identity ? parts_.request_identity : parts_.content_identity;
}

std::optional<std::string> PlaybackSession::service_session_id() const {
  std::lock_guard lock(service_mutex_);
  if (!service_session_) return std::nullopt;
  return service_session_->session_id;
}

std::optional<service_records::Settings> PlaybackSession::settings() const {
  std::lock_guard lock(service_mutex_);
  if (!service_session_) return std::nullopt;
  return service_session_->settings;
}

std::optional<service_records::CallbackSettings> PlaybackSession::callback_settings() const {
  std::lock_guard lock(service_mutex_);
  if (!service_session_) return std::nullopt;
  return service_session_->settings.callback;
}

// Both values are read under one lock, so they belong to the same state of the service session.
std::pair<std::optional<Duration>, std::optional<Instant>> PlaybackSession::last_played_sync() const {
  std::lock_guard lock(service_mutex_);
  if (!service_session_) return {};
  const auto& content = service_session_->settings.content;
  return {content.last_played_time, content.last_synced_at};
}

std::optional<AgentError> PlaybackSession::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

void PlaybackSession::set_error(AgentError error) {
  std::lock_guard lock(error_mutex_);
  error_ = std::move(error);
}

// Seeks in a row are merged into one entry that keeps the first start and the last target: 10 s to
// 50 s, then 50 s to 30 s, is logged as 10 s to 30 s.
void PlaybackSession::add_log(PlaybackLog entry) {
  using Seeking = PlaybackLog::Seeking;
  std::lock_guard lock(logs_mutex_);
  if (auto* seek = std::get_if<Seeking>(&entry.entry); seek && !logs_.empty()) {
    if (auto* last = std::get_if<Seeking>(&logs_.back().entry)) {
      seek->timestamp = last->timestamp;
      seek->position = last->position;
      logs_.pop_back();
    }
  }
  logs_.push_back(std::move(entry));
}

std::vector<PlaybackLog> PlaybackSession::logs() const {
  std::lock_guard lock(logs_mutex_);
  return logs_;
}

// Adds up the stretches between log entries. Playing from 0 s at rate 2, a seek from 20 s to 100 s
// and a stop at 130 s give 20 + 30 = 50 s played and 10 + 15 = 25 s watched.
PlaybackProgress PlaybackSession::playback_progress() const {
  double rate = 0, mark = 0, play = 0, watch = 0;
  auto count_up_to = [&](double p) {
    // A rate of 0 means that nothing is running; the test also keeps the division below from
    // dividing by zero.
    if (rate > 0) {
      play += p - mark;
      watch += (p - mark) / rate;
    }
  };
  {
    std::lock_guard lock(logs_mutex_);
    for (const auto& log : logs_) {
      std::visit(
          [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            const double p = e.position.as_secs_f64();
            count_up_to(p);
            if constexpr (std::is_same_v<T, PlaybackLog::Playing>) {
              rate = e.rate;
              mark = p;
            } else if constexpr (std::is_same_v<T, PlaybackLog::Seeking>) {
              // The rate stays as it was: playback goes on from the target, and the skipped
              // stretch is not counted.
              mark = e.target_position.as_secs_f64();
            } else {
              rate = 0;
              mark = p;
            }
          },
          log.entry);
    }
  }
  // The stretch since the last entry has no closing entry yet. A current position behind the mark
  // adds nothing, where it would otherwise be subtracted.
  if (auto current = current_position()) {
    const double c = current->as_secs_f64();
    if (c > mark) count_up_to(c);
  }
  return PlaybackProgress{clamped_duration(play), clamped_duration(watch)};
}

std::optional<OfflinePlaybackLog> PlaybackSession::offline_log() const {
  std::lock_guard lock(offline_log_mutex_);
  return offline_log_;
}

std::vector<Bookmark> PlaybackSession::stashed_bookmarks() const {
  std::lock_guard lock(bookmarks_mutex_);
  return bookmarks_;
}

std::shared_ptr<const file_reader::KeptFile> PlaybackSession::served_file() const {
  std::lock_guard lock(served_file_mutex_);
  return served_file_;
}

void PlaybackSession::keep_served_file(std::shared_ptr<const file_reader::KeptFile> file) {
  std::shared_ptr<const file_reader::KeptFile> old;  // released outside the lock
  std::lock_guard lock(served_file_mutex_);
  // After release_served_file a late caller's file is dropped, so a task that still holds the
  // closed session cannot attach one again.
  if (served_file_released_) return;
  old = std::exchange(served_file_, std::move(file));
}

void PlaybackSession::release_served_file() {
  std::shared_ptr<const file_reader::KeptFile> old;
  std::lock_guard lock(served_file_mutex_);
  // Flag and pointer change under one lock: a concurrent keep_served_file either stored its file
  // before and loses it here, or sees the flag. Copies handed out by served_file keep the file
  // alive until they are gone.
  served_file_released_ = true;
  old = std::move(served_file_);
}

}  // namespace playback
