#pragma once

// The backend state: the one value the local server, the playback sessions and the shell's
// commands share. Built by AppState::init (from start_backend) and handed to each of them.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "content/manager.hpp"
#include "download/manager.hpp"
#include "file_reader/file_reader.hpp"
#include "http_server/response.hpp"
#include "http_server/server.hpp"
#include "playback/playback.hpp"

namespace http_server {
class WsHub;
}

namespace agent_backend {

// An embedded web asset as the shell's lookup hands it out.
struct Asset {
  std::string content_type;
  std::string bytes;
  // The content security policy the page is sent with, for the pages the shell puts under it.
  std::optional<std::string> content_security_policy = std::nullopt;
};

// Given a request path, the embedded asset stored under it, or none. Callable from any thread.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// The stored certificate of the HTTPS servers, as far as the state needs it.
class StoredCertificate {
 public:
  virtual ~StoredCertificate() = default;
  // Whether the certificate is valid at this moment (an unparsable one is not).
  virtual bool valid_now() const = 0;
};

// Why the state could not be built.
class InitError {
 public:
  InitError(std::string text, std::string debug) : text_(std::move(text)), debug_(std::move(debug)) {}
  const std::string& to_string() const { return text_; }
  const std::string& debug() const { return debug_; }

 private:
  std::string text_;
  std::string debug_;
};

inline constexpr std::uint16_t kFallbackTlsPort = 5226;
inline constexpr std::uint16_t kFallbackHttpPort = 5225;

class AppState {
 public:
  // Builds a state. Creates the data directory with queue.db and content.db. The download
  // manager starts with the event channel's broadcast and `download_listeners` subscribed, so
  // they hear every event from its first.
  [[nodiscard]] static boost::asio::awaitable<std::expected<std::shared_ptr<AppState>, InitError>> init(
      std::string marker, std::filesystem::path data_dir, AssetLookup assets,
      std::vector<download::DownloadListener> download_listeners = {});

  const std::string marker;  // the per-run token
  const std::filesystem::path data_dir;
  const std::shared_ptr<file_reader::FileReader> file_reader;
  const std::shared_ptr<download::DownloadManager> download_manager;
  const std::shared_ptr<content::ContentManager> content_manager;
  const AssetLookup assets;
  // The playback sessions over this state.
  const std::shared_ptr<::playback::Playback> playback;
  // The connections of the event channel (/ws/event): each gets every download and content event.
  const std::shared_ptr<http_server::WsHub> event_hub;
  // The in-process router of the secure-vod scheme over this state: GET /stream/{file}, no
  // guard, no CORS.
  const http_server::Handler stream_router;
  const std::uint16_t tls_port;
  const std::uint16_t http_port;

  std::optional<std::string> trusted_user_agent() const;
  void set_trusted_user_agent(std::string user_agent);
  void set_certificate(std::shared_ptr<const StoredCertificate> certificate);
  bool certificate_valid() const;

  // "http://localhost:{http_port}/".
  std::string localhost_http_url() const;
  // "https://{local TLS host}:{tls_port}/".
  std::string tls_host_url() const;
  // The TLS URL while the certificate is valid and the HTTPS server serves; else the plain one.
  std::string host_url() const;
  std::filesystem::path logs_dir() const { return data_dir / "logs"; }

  // The ports as held since init (none when even the fallback could not be bound).
  http_server::LoopbackListener* http_listener() { return http_listener_ ? &*http_listener_ : nullptr; }
  http_server::LoopbackListener* tls_listener() { return tls_listener_ ? &*tls_listener_ : nullptr; }

  std::shared_ptr<http_server::ServerHandle> http_handle() const;
  void set_http_handle(std::shared_ptr<http_server::ServerHandle> handle);
  std::shared_ptr<http_server::ServerHandle> tls_handle() const;
  void set_tls_handle(std::shared_ptr<http_server::ServerHandle> handle);
  // Whether the HTTPS server of the TLS port is serving (host_url offers it only then).
  void set_tls_serving(bool serving) { tls_serving_.store(serving); }

  struct Parts;
  explicit AppState(Parts parts);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

 private:
  mutable std::mutex shared_mutex_;
  std::optional<std::string> trusted_user_agent_;         // under shared_mutex_
  std::shared_ptr<const StoredCertificate> certificate_;  // under shared_mutex_
  mutable std::mutex tls_handle_mutex_;
  std::shared_ptr<http_server::ServerHandle> tls_handle_;  // under tls_handle_mutex_
  mutable std::mutex http_handle_mutex_;
  std::shared_ptr<http_server::ServerHandle> http_handle_;  // under http_handle_mutex_
  std::optional<http_server::LoopbackListener> tls_listener_;
  std::optional<http_server::LoopbackListener> http_listener_;
  std::atomic<bool> tls_serving_{false};
};

// What init assembles before the state exists.
struct AppState::Parts {
  std::string marker;
  std::filesystem::path data_dir;
  std::shared_ptr<file_reader::FileReader> file_reader;
  std::shared_ptr<download::DownloadManager> download_manager;
  std::shared_ptr<content::ContentManager> content_manager;
  AssetLookup assets;
  std::shared_ptr<http_server::WsHub> event_hub;
  std::optional<http_server::LoopbackListener> tls_listener;
  std::uint16_t tls_port = kFallbackTlsPort;
  std::optional<http_server::LoopbackListener> http_listener;
  std::uint16_t http_port = kFallbackHttpPort;
};

// A free loopback port held from now on: the first of `preferred` that is free on both loopback
// addresses, else the system's pick, else `fallback`; none held when neither can be bound (the
// port number is then `fallback`).
std::pair<std::optional<http_server::LoopbackListener>, std::uint16_t> hold_port(
    std::uint16_t fallback, std::span<const std::uint16_t> preferred = {});

}  // namespace agent_backend
