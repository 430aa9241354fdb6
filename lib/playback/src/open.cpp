// Opening a playback session for a media URL.
#include "log/log.hpp"
#include "playback/client.hpp"
#include "playback/offline_logs.hpp"
#include "playback/session_table.hpp"
#include "playback/stream_url.hpp"
#include "runtime/uuid.hpp"

namespace playback {
namespace {

// Looks the URL up without its query and fragment, so links that differ only in those find the
// same record. A failed lookup counts as no record.
boost::asio::awaitable<std::optional<content::ContentItem>> record_by_url(content::ContentManager* library,
                                                                          const url::Url& url) {
  if (!library) co_return std::nullopt;
  auto found = co_await library->find_by_url(std::string(without_query_and_fragment(url).href()));
  if (!found) co_return std::nullopt;
  co_return std::move(*found);
}

// Goes through the whole library and returns the first record whose token and media URL give an
// equal identity. Records that yield no caller are passed over.
boost::asio::awaitable<std::optional<content::ContentItem>> record_by_identity(
    content::ContentManager* library, const CallerIdentity& identity) {
  if (!library) co_return std::nullopt;
  auto records = co_await library->list();
  if (!records) co_return std::nullopt;
  for (auto& record : *records) {
    auto caller = caller_from_content(record);
    if (caller && caller->identity == identity) co_return std::move(record);
  }
  co_return std::nullopt;
}

}  // namespace

// Works out who is asking and which library record is meant, opens the offline log, creates the
// session and returns the URL to play. A missing backend, record or caller does not stop it; the
// parts that depend on them stay unset.
boost::asio::awaitable<url::Url> open_video_stream(Playback& playback, url::Url url) {
  const auto backend = playback.backend();
  auto library = backend ? backend->content() : nullptr;

  PlaybackSession::Parts parts{.id = runtime::uuid_v4(), .url = url};

  auto by_url = co_await record_by_url(library.get(), url);
  std::optional<service_records::ItemCfg> cfg;
  std::optional<Caller> request_caller;
  // A record found by URL supplies both configuration and caller; otherwise both are read from the
  // URL itself.
  if (by_url) {
    cfg = by_url->item_cfg();
    request_caller = caller_from_content(*by_url);
  } else {
    cfg = service_records::ItemCfg::from_url(url);
    if (cfg) request_caller = caller_from_item_cfg(*cfg, url);
  }
  if (cfg) {
    if (cfg->drm) parts.user_data = cfg->drm->user_data;
    parts.subtitles = cfg->subtitles;
  }

  std::optional<content::ContentItem> record;
  // For a file URL the record found by URL is the content itself. Other URLs are matched by the
  // requesting caller's identity, so without such a caller no record is set. by_url may be moved
  // from, as it is not read again.
  if (url.scheme() == "file") record = std::move(by_url);
  else if (request_caller) record = co_await record_by_identity(library.get(), request_caller->identity);
  std::optional<Caller> content_caller;
  if (record) {
    parts.content_id = record->id.value();
    content_caller = caller_from_content(*record);
  }

  // The requesting caller goes first; the content's caller is only the fallback.
  const auto& log_caller = request_caller ? request_caller : content_caller;
  if (log_caller && backend) {
    const auto& identity = log_caller->identity;
    // Continues the stored log of the same owner, if there is one, and appends an item for this
    // run. That is why later reports write to items.back().
    parts.offline_log =
        co_await open_offline_log(backend->logs_dir(), identity.app_id, identity.user_id, parts.user_data,
                                  identity.report_media_url(), log_caller->access_token);
  }
  if (request_caller) {
    parts.request_identity = request_caller->identity;
    parts.access_token = request_caller->access_token;
  }
  if (content_caller) parts.content_identity = content_caller->identity;

  auto session = std::make_shared<PlaybackSession>(std::move(parts));
  // Comes before the status report, which needs the session id and callback settings stored by
  // prepare(). A failure is only logged and opening goes on.
  if (auto prepared = co_await session->prepare(); !prepared)
    AGENT_LOG_WARN("agent_backend::session", "", logging::debug_field("e", prepared.error()));
  session->notify_playback_status(playback.report_tasks(), false);
  playback.sessions().insert(session);

  // With no backend to build a stream URL from, the caller gets back the URL it passed in.
  if (!backend) co_return url;
  co_return co_await build_stream_url(*session, *backend);
}

}  // namespace playback
