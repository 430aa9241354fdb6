// Bookmarks: kept by the service, or by the callback server when the item configuration says so.
#include "log/log.hpp"
#include "playback/session.hpp"
#include "service_api/api_client.hpp"
#include "service_api/callback.hpp"

namespace playback {

namespace {

// The callback server that keeps a session's bookmarks when its item configuration says so, with
// the service session to name there; while either is unknown nothing is sent.
struct BookmarkCallback {
  // Both members are copies taken when the struct is built, so they stay usable across the wait
  // for the callback server even if the session changes meanwhile.
  std::optional<std::string> session_id;
  std::optional<service_records::CallbackSettings> settings;
  bool reachable() const { return session_id && settings; }
};

// Answers two questions at once. No value means the service keeps the bookmarks; a value means the
// callback server does, even if it cannot be reached yet. Callers must test the value first and
// reachable() second, since an unreachable callback server never falls back to the service.
std::optional<BookmarkCallback> bookmark_callback(const PlaybackSession& session) {
  auto cfg = service_records::ItemCfg::from_url(session.url());
  if (!cfg || !cfg->use_bookmark_callback) return std::nullopt;
  return BookmarkCallback{session.service_session_id(), session.callback_settings()};
}

}  // namespace

// Replaces the earlier stash instead of adding to it: stashing A and B, then C, leaves only C.
// Nothing is sent here; close() sends what the stash holds.
void PlaybackSession::stash_bookmarks(std::vector<Bookmark> bookmarks) {
  {
    std::lock_guard lock(bookmarks_mutex_);
    bookmarks_.clear();
  }
  std::lock_guard lock(bookmarks_mutex_);
  bookmarks_.insert(bookmarks_.end(), std::make_move_iterator(bookmarks.begin()),
                    std::make_move_iterator(bookmarks.end()));
}

boost::asio::awaitable<std::expected<void, SessionError>> PlaybackSession::update_bookmarks(
    std::vector<Bookmark> bookmarks) {
  using Result = std::expected<void, SessionError>;
  {
    // The list passed in supersedes whatever was stashed, so the stash is emptied before any early
    // return. Otherwise close() would later send the older list over this one.
    std::lock_guard lock(bookmarks_mutex_);
    bookmarks_.clear();
  }
  const auto& identity = parts_.request_identity;
  if (!identity) co_return Result{};
  if (auto callback = bookmark_callback(*this)) {
    // Counts as success with nothing sent. Falling through would store the bookmarks at the
    // service although the item configuration assigns them to the callback server.
    if (!callback->reachable()) co_return Result{};
    const service_api::CallbackRequest request =
        service_api::UpdateBookmarks{identity->app_id,
                                     identity->user_id,
                                     parts_.user_data,
                                     std::move(*callback->session_id),
                                     std::string(identity->report_media_url().href()),
                                     std::move(bookmarks)};
    auto sent = co_await service_api::send_callback(*callback->settings, request);
    // A callback failure ends in the log and the caller still sees success, unlike a failed store
    // at the service below, which is returned as a drm_session error.
    if (!sent) AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", sent.error()));
    co_return Result{};
  }
  const auto drm = identity->drm();
  // Reached only with a request identity, and Parts holds an access token exactly when it has one,
  // so the token is present here.
  auto stored =
      co_await service_api::store_bookmarks(drm, parts_.access_token.value_or(""), std::move(bookmarks));
  if (!stored) {
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", stored.error()));
    co_return std::unexpected(SessionError::drm_session(std::move(stored.error())));
  }
  co_return Result{};
}

// An empty list has several meanings: no request identity, a callback server not reachable yet, a
// failed callback, or really no bookmarks. Only a failed fetch from the service comes back as an
// error. Stashed bookmarks are not merged in.
boost::asio::awaitable<std::expected<std::vector<Bookmark>, SessionError>> PlaybackSession::get_bookmarks() {
  using Result = std::expected<std::vector<Bookmark>, SessionError>;
  const auto& identity = parts_.request_identity;
  if (!identity) co_return Result{};
  if (auto callback = bookmark_callback(*this)) {
    if (!callback->reachable()) co_return Result{};
    const service_api::CallbackRequest request = service_api::GetBookmarks{
        identity->app_id, identity->user_id, parts_.user_data, std::move(*callback->session_id),
        std::string(identity->report_media_url().href())};
    auto answer = co_await service_api::send_callback(*callback->settings, request);
    if (!answer) {
      AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", answer.error()));
      co_return Result{};
    }
    // The answer is a variant shared by the callback requests; an answer of another kind is
    // treated as no bookmarks.
    if (auto* got = std::get_if<service_api::GetBookmarksResponse>(&*answer))
      co_return std::move(got->bookmarks);
    co_return Result{};
  }
  const auto drm = identity->drm();
  auto fetched = co_await service_api::fetch_bookmarks(drm, parts_.access_token.value_or(""));
  if (!fetched) {
    AGENT_LOG_ERROR("agent_backend::session", "", logging::debug_field("e", fetched.error()));
    co_return std::unexpected(SessionError::drm_session(std::move(fetched.error())));
  }
  co_return std::move(*fetched);
}

}  // namespace playback
