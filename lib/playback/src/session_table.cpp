/*
 * Keeps the open sessions by id and finds the one a stream URL belongs to. The lookup takes the id
 * from the query, asks the table for it and then checks the session for a stored error. Sessions
 * are shared, so one that a caller has found stays valid after its removal from the table.
 */
#include "playback/session_table.hpp"

#include "base/try.hpp"
#include "log/log.hpp"

namespace playback {

void SessionTable::insert(std::shared_ptr<PlaybackSession> session) {
  std::lock_guard lock(mutex_);
  // Taken before the call below, which moves the session: the order in which arguments are
  // evaluated is not fixed.
  auto id = session->id();
  sessions_.insert_or_assign(std::move(id), std::move(session));
}

std::shared_ptr<PlaybackSession> SessionTable::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// Lookup and erasing happen under one lock, so of two callers racing for an id one gets the
// session and the other null. That decides who may close it.
std::shared_ptr<PlaybackSession> SessionTable::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  // A closed session serves no more requests: its file is closed now, not when the last task
  // that holds the session lets it go.
  session->release_served_file();
  return session;
}

// A copy of the pointers, so that callers can go through the sessions, and even remove them,
// without holding the lock.
std::vector<std::shared_ptr<PlaybackSession>> SessionTable::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<PlaybackSession>> out;
  out.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) out.push_back(session);
  return out;
}

std::size_t SessionTable::size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

// When the key is repeated, the last value wins. An empty value still counts as an id and then
// fails in the lookup, not here.
std::expected<std::string, AgentError> playback_session_id(const url::Url& stream_url) {
  std::optional<std::string> id;
  for (auto& [key, value] : stream_url.query_pairs()) {
    if (key == "playback-session") id = std::move(value);
  }
  if (!id)
    return std::unexpected(SessionError::invalid_stream_url(std::string(stream_url.href())).to_agent_error());
  return std::move(*id);
}

std::expected<std::shared_ptr<PlaybackSession>, SessionError> find_session(const SessionTable& table,
                                                                           const std::string& id) {
  auto session = table.find(id);
  if (!session) return std::unexpected(SessionError::session_not_found(id));
  // A session that has failed is still in the table, but callers get its error in place of the
  // session.
  if (auto error = session->error()) return std::unexpected(SessionError::agent(std::move(*error)));
  return session;
}

std::expected<std::shared_ptr<PlaybackSession>, AgentError> get_session(const SessionTable& table,
                                                                        const url::Url& stream_url) {
  AGENT_ASSIGN_OR_RETURN(auto id, playback_session_id(stream_url));
  auto session = find_session(table, id);
  if (session) return std::move(*session);
  AGENT_LOG_WARN("agent_backend::client", session.error().to_string());
  return std::unexpected(session.error().to_agent_error());
}

}  // namespace playback
