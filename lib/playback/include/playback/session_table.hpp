// The table of live playback sessions: one mutex over a map from playback-session id to the
// shared session, held only to insert, look up, snapshot or remove.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "playback/errors.hpp"
#include "playback/session.hpp"

namespace playback {

class SessionTable {
 public:
  // Replaces an entry with the same id.
  void insert(std::shared_ptr<PlaybackSession> session);
  std::shared_ptr<PlaybackSession> find(const std::string& id) const;
  // The removed session, or null when the id is not there.
  std::shared_ptr<PlaybackSession> remove(const std::string& id);
  std::vector<std::shared_ptr<PlaybackSession>> snapshot() const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<PlaybackSession>> sessions_;
};

// The value of the stream URL's `playback-session` query key (the last one when repeated).
[[nodiscard]] std::expected<std::string, AgentError> playback_session_id(const url::Url& stream_url);
// The live session of `table` with this id; a session with a recorded error fails with that error.
[[nodiscard]] std::expected<std::shared_ptr<PlaybackSession>, SessionError> find_session(
    const SessionTable& table, const std::string& id);
// The session of `table` a command names by its stream URL; a failed lookup is logged at WARN.
[[nodiscard]] std::expected<std::shared_ptr<PlaybackSession>, AgentError> get_session(
    const SessionTable& table, const url::Url& stream_url);

}  // namespace playback
