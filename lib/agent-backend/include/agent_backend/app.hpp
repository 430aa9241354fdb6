#pragma once

// The backend start and the server tasks of the local server.
//
//   auto state = runtime::block_on(agent_backend::start_backend(token, data_dir, assets));
//   ... (*state)->set_trusted_user_agent(ua);
//   // the HTTPS servers start by themselves once the certificate is in hand
//   ... at exit: runtime::block_on(agent_backend::stop_backend(*state));

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "agent_backend/app_state.hpp"
#include "cert/bundle.hpp"
#include "cert/tls_server_config.hpp"

namespace agent_backend {

// The fixed port of the presence endpoint.
inline constexpr std::uint16_t kPresencePort = 52134;

// Locks the data folder, builds the state (its download manager starts with the backend's
// download listeners: content records, event channel, status notices), removes content records
// whose media file is gone, and starts the plain HTTP server, the certificate
// acquisition (which starts the HTTPS servers once it has a certificate) and the offline-log
// task; returns the state once they are started (the servers and tasks use it until
// stop_backend: it must live that long). Fails when another process holds the data folder, or
// with the error of AppState::init.
[[nodiscard]] boost::asio::awaitable<std::expected<std::shared_ptr<AppState>, InitError>> start_backend(
    std::string token, std::filesystem::path data_dir, AssetLookup assets);

// Starts, in this order, the presence server (port 52134), the certificate refresh (from
// `in_use`, the bundle `config` was built of) and the HTTPS server of the TLS port; each
// handshake takes `config`'s current context; all of them over `state`. Called once, by the
// certificate acquisition.
void start_tls_servers(AppState& state, cert::TlsServerConfig config, cert::CertBundle in_use);

// Shuts every server down (requests in progress get `grace` to finish) and waits for the
// server tasks to end. For the exit of the process.
boost::asio::awaitable<void> stop_servers(std::shared_ptr<AppState> state,
                                          std::chrono::milliseconds grace = std::chrono::seconds(1));

// For the end of the process, once the sessions are closed: stop_servers, then the download
// manager stops and both databases close (each waiting at most `limit` for work in progress),
// so that only the database files remain, their write-ahead logs copied in.
boost::asio::awaitable<void> stop_backend(std::shared_ptr<AppState> state,
                                          std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace agent_backend
