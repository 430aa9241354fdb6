/*
 * Turns download events into callbacks to the server of the application that queued the download.
 * The listener made by download_notice_queue picks the events that get a notice and puts them in a
 * bounded channel without waiting. The send_notices task takes them out one at a time, finds each
 * event's item and hands it to notify_download_status, which reads the claims in the item's token,
 * fetches the callback settings and sends. Events that come before start_download_notices is
 * called stay in the channel until its task reads them.
 */
#include "download_notices.hpp"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include "content/access_token.hpp"
#include "log/log.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "service_api/api_client.hpp"

namespace agent_backend {
namespace {

constexpr const char* kTarget = "agent_backend::router::ws";
constexpr const char* kSessionTarget = "drm::session";
// Notices not sent yet. Each takes up to two service round trips; past this many waiting (a
// callback server that is down while many downloads run) further notices are dropped.
constexpr std::size_t kWaitingNoticeLimit = 1024;

// The listener has to return an awaitable, but its work is done by the time it returns, so it
// gives back this one, which has nothing to wait for.
boost::asio::awaitable<void> nothing_to_wait_for() { co_return; }

template <class T>
bool holds(const download::DownloadEvent& event) {
  return std::holds_alternative<T>(event);
}

bool gets_notice(const download::DownloadEvent& event) {
  return holds<download::event::Started>(event) || holds<download::event::Completed>(event) ||
         holds<download::event::Canceled>(event) || holds<download::event::Failed>(event);
}

// Whatever is not Started, Completed or Canceled comes out as Failed, so an event must have passed
// gets_notice first. A kind added there needs its own line here too.
service_api::DownloadStatus status_of(const download::DownloadEvent& event) {
  if (holds<download::event::Started>(event)) return service_api::DownloadStatus::Started;
  if (holds<download::event::Completed>(event)) return service_api::DownloadStatus::Completed;
  if (holds<download::event::Canceled>(event)) return service_api::DownloadStatus::Canceled;
  return service_api::DownloadStatus::Failed;
}

// Name-based (SHA-1) UUID of the token in the OID namespace.
std::string session_id_of(const std::string& access_token) {
  boost::uuids::name_generator_sha1 generate(boost::uuids::ns::oid());
  return boost::uuids::to_string(generate(access_token.data(), access_token.size()));
}

// The configuration stored with the item wins; the one in the URL is read only when the stored one
// has no user data.
std::optional<json::Value> user_data_of(const download::Item& item) {
  const auto& cfg = item.metadata.item_cfg;
  if (cfg && cfg->drm && cfg->drm->user_data) return cfg->drm->user_data;
  auto from_url = service_records::ItemCfg::from_url(item.url);
  if (from_url && from_url->drm) return from_url->drm->user_data;
  return std::nullopt;
}

boost::asio::awaitable<void> send_notices(std::shared_ptr<download::DownloadManager> manager,
                                          runtime::Receiver<download::DownloadEvent> events) {
  while (auto event = co_await events.receive()) {
    std::optional<download::Item> item;
    // A Canceled event brings its own item; for the others the item is read by id when the
    // notice's turn comes, so it may have changed since. The status therefore comes from the
    // event, not from the item. An item that is gone or cannot be read gets no notice.
    if (auto* canceled = std::get_if<download::event::Canceled>(&*event)) {
      item = canceled->item;
    } else if (auto read = co_await manager->read_item(download::event_item_id(*event)); read && *read) {
      item = std::move(**read);
    }
    if (item) co_await notify_download_status(*item, status_of(*event));
  }
}

}  // namespace

DownloadNoticeQueue download_notice_queue() {
  auto [waiting, events] = runtime::channel<download::DownloadEvent>(kWaitingNoticeLimit);
  // Shared, so that copies of the listener feed the same channel.
  auto queue = std::make_shared<runtime::Sender<download::DownloadEvent>>(std::move(waiting));
  // Queued in the listener call itself: the dispatch never waits for a notice.
  download::DownloadListener listener = [queue](download::DownloadEvent event) {
    // Taken before try_send, which is given the event by move; the warning still needs the id.
    const auto id = download::event_item_id(event);
    if (gets_notice(event) && !queue->try_send(std::move(event))) {
      AGENT_LOG_WARN(
          kTarget,
          fmt::format("Dropped the download status notice of item {}: too many are waiting", id.value));
    }
    return nothing_to_wait_for();
  };
  return DownloadNoticeQueue{std::move(listener), std::move(events)};
}

void start_download_notices(std::shared_ptr<download::DownloadManager> manager,
                            runtime::Receiver<download::DownloadEvent> waiting) {
  runtime::spawn(send_notices(std::move(manager), std::move(waiting)));
}

boost::asio::awaitable<void> notify_download_status(const download::Item& item,
                                                    service_api::DownloadStatus status) {
  if (!item.metadata.auth_key) co_return;
  const std::string& token = *item.metadata.auth_key;
  auto claims = content::read_access_token(token);
  if (!claims) co_return;

  // The settings are asked for in the name of the token's own claims, not of the item's
  // configuration.
  service_records::DrmCfg caller;
  caller.app_id = claims->app_id;
  caller.user_id = claims->user_id;
  caller.env = claims->env;
  auto settings = co_await service_api::get_callback_settings(caller, token);
  if (!settings) {
    AGENT_LOG_WARN(kTarget,
                   fmt::format("Could not notify download status due to {}", settings.error().to_string()));
    co_return;
  }
  // The request worked but brought no settings: there is nowhere to send to, so this ends without
  // a warning.
  if (!*settings) co_return;

  // Works on a copy: a medium queued as a.mpd?x=1#t is reported as a.mpd, while user_data_of below
  // still sees the item's full URL. The time in the notice is that of sending, which is later than
  // the event if the notice had to wait.
  url::Url media = item.url;
  media.set_query(std::nullopt);
  media.set_fragment(std::nullopt);
  const service_api::CallbackRequest notice =
      service_api::NotifyDownloadStatus{claims->app_id,
                                        claims->user_id,
                                        user_data_of(item),
                                        session_id_of(token),
                                        std::string(media.href()),
                                        status,
                                        std::chrono::system_clock::now()};
  auto sent = co_await service_api::send_callback(**settings, notice);
  if (!sent) {
    AGENT_LOG_WARN(kSessionTarget,
                   fmt::format("Failed to notify download status: {}", sent.error().to_string()));
  }
}

}  // namespace agent_backend
