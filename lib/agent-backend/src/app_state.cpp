#include "agent_backend/app_state.hpp"

#include "agent_backend/routes.hpp"
#include "agent_backend/upstream_filter.hpp"
#include "backend_context.hpp"
#include "build_settings/build_settings.hpp"
#include "event_channel.hpp"
#include "kept_port.hpp"
#include "runtime/runtime.hpp"

namespace agent_backend {
namespace {

using namespace std::chrono_literals;

// What a task of the start gave, or why it gave nothing.
template <class T>
boost::asio::awaitable<std::expected<typename T::value_type, InitError>> finished(
    runtime::JoinHandle<T> task) {
  auto joined = co_await task.join();
  if (!joined) {
    const std::string why(runtime::to_string(joined.error()));
    co_return std::unexpected(InitError("a task of the start ended early: " + why, why));
  }
  if (!*joined) co_return std::unexpected(InitError(joined->error().to_string(), joined->error().debug()));
  co_return std::move(**joined);
}

}  // namespace

std::pair<std::optional<http_server::LoopbackListener>, std::uint16_t> hold_port(
    std::uint16_t fallback, std::span<const std::uint16_t> preferred) {
  // Each choice is held on both loopback addresses, or not taken: a program listening on the
  // other one would receive the requests of "localhost" (see LoopbackListener::bind).
  for (const auto port : preferred) {
    // The last run's connections may still be in TIME_WAIT there; listening at once keeps every
    // other socket off the port from the bind on.
    auto held = http_server::LoopbackListener::bind(port, true);
    if (held && held->listen()) return {std::move(*held), port};
  }
  if (auto picked = http_server::LoopbackListener::bind(0)) {
    const auto port = picked->port();
    return {std::move(*picked), port};
  }
  if (auto held = http_server::LoopbackListener::bind(fallback)) return {std::move(*held), fallback};
  return {std::nullopt, fallback};
}

AppState::AppState(Parts parts)
    : marker(std::move(parts.marker)),
      data_dir(std::move(parts.data_dir)),
      file_reader(std::move(parts.file_reader)),
      download_manager(std::move(parts.download_manager)),
      content_manager(std::move(parts.content_manager)),
      assets(std::move(parts.assets)),
      playback(std::make_shared<::playback::Playback>(make_backend_context(*this))),
      event_hub(std::move(parts.event_hub)),
      stream_router(agent_backend::stream_router(*this)),
      tls_port(parts.tls_port),
      http_port(parts.http_port),
      tls_handle_(std::make_shared<http_server::ServerHandle>()),
      http_handle_(std::make_shared<http_server::ServerHandle>()),
      tls_listener_(std::move(parts.tls_listener)),
      http_listener_(std::move(parts.http_listener)) {}

boost::asio::awaitable<std::expected<std::shared_ptr<AppState>, InitError>> AppState::init(
    std::string marker, std::filesystem::path data_dir, AssetLookup assets,
    std::vector<download::DownloadListener> download_listeners) {
  const auto content_dir = data_dir / "content";
  const auto content_db = content_dir.parent_path() / "content.db";
  Parts parts;
  parts.marker = std::move(marker);
  parts.data_dir = data_dir;
  parts.assets = std::move(assets);
  // Each port is held from the pick on, so nothing can take it before the server binds it.
  // The kept port first, before the system picks the other one.
  std::tie(parts.http_listener, parts.http_port) =
      hold_kept_port(data_dir / kKeptPortFile, kFallbackHttpPort);
  std::tie(parts.tls_listener, parts.tls_port) = hold_port(kFallbackTlsPort);

  // Media URLs come from pages and links: neither a stream nor a download may reach this machine.
  // The reader's HTTP client starts with its first remote open, not here.
  auto reader = file_reader::FileReader::create(file_reader::ReaderOptions{
      .connect_timeout = 30s, .timeout = 30s, .address_filter = lasting_upstream_address_filter()});
  if (!reader) co_return std::unexpected(InitError(reader.error().to_string(), reader.error().debug()));
  // The creation of the two databases (each with its own syncs) depends on nothing of the
  // other: they run at once.
  // The event channel's broadcast first: a download's frame goes out before what the other
  // listeners make of the event.
  parts.event_hub = std::make_shared<http_server::WsHub>();
  download_listeners.insert(download_listeners.begin(), download_event_broadcast(parts.event_hub));
  download::DownloadOptions download_options;
  download_options.address_filter = lasting_upstream_address_filter();
  auto downloads_task = runtime::spawn(download::DownloadManager::create(
      content_dir, std::move(download_options), std::move(download_listeners)));
  auto library_task = runtime::spawn(content::ContentManager::create(content_db, content_dir));
  // Every task is awaited before any failure is reported, so that none outlives the start.
  auto downloads = co_await finished(std::move(downloads_task));
  auto library = co_await finished(std::move(library_task));
  if (!downloads) co_return std::unexpected(std::move(downloads.error()));
  if (!library) co_return std::unexpected(std::move(library.error()));
  parts.file_reader = std::make_shared<file_reader::FileReader>(std::move(*reader));
  parts.download_manager = std::move(*downloads);
  parts.content_manager = std::move(*library);
  co_return std::make_shared<AppState>(std::move(parts));
}

std::optional<std::string> AppState::trusted_user_agent() const {
  std::lock_guard lock(shared_mutex_);
  return trusted_user_agent_;
}

void AppState::set_trusted_user_agent(std::string user_agent) {
  std::lock_guard lock(shared_mutex_);
  trusted_user_agent_ = std::move(user_agent);
}

void AppState::set_certificate(std::shared_ptr<const StoredCertificate> certificate) {
  std::lock_guard lock(shared_mutex_);
  certificate_ = std::move(certificate);
}

bool AppState::certificate_valid() const {
  std::lock_guard lock(shared_mutex_);
  return certificate_ && certificate_->valid_now();
}

std::string AppState::localhost_http_url() const {
  return "http://localhost:" + std::to_string(http_port) + "/";
}

std::string AppState::tls_host_url() const {
  return "https://" + std::string(build_settings::kLocalTlsHost) + ":" + std::to_string(tls_port) + "/";
}

std::string AppState::host_url() const {
  // A page must never be sent to an HTTPS server that is not there (its bind failed).
  if (tls_serving_.load() && certificate_valid()) return tls_host_url();
  return localhost_http_url();
}

std::shared_ptr<http_server::ServerHandle> AppState::http_handle() const {
  std::lock_guard lock(http_handle_mutex_);
  return http_handle_;
}

void AppState::set_http_handle(std::shared_ptr<http_server::ServerHandle> handle) {
  std::lock_guard lock(http_handle_mutex_);
  http_handle_ = std::move(handle);
}

std::shared_ptr<http_server::ServerHandle> AppState::tls_handle() const {
  std::lock_guard lock(tls_handle_mutex_);
  return tls_handle_;
}

void AppState::set_tls_handle(std::shared_ptr<http_server::ServerHandle> handle) {
  std::lock_guard lock(tls_handle_mutex_);
  tls_handle_ = std::move(handle);
}

}  // namespace agent_backend
