#pragma once

// The local server's route table (without the guard and CORS layers) served on 127.0.0.1 in
// this process, over a backend state of the route tests, and a raw client for it that keeps
// the answer's fields in the order they came.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http_server/response.hpp"
#include "http_server/server.hpp"
#include "runtime/runtime.hpp"
#include "test_support/temp_dir.hpp"

namespace agent_backend {
class AppState;
}

namespace agent_backend::test {

// The backend state of the route tests, built at the first call; its asset lookup answers
// "/index.html" and "/app.js".
AppState& route_state();

class RouteServer {
 public:
  explicit RouteServer(http_server::Handler routes);
  ~RouteServer();
  std::uint16_t port() const { return listener_.port(); }

 private:
  http_server::LoopbackListener listener_;
  std::shared_ptr<http_server::ServerHandle> handle_;
  std::optional<runtime::JoinHandle<std::expected<void, http_server::ServeError>>> task_;
};

struct RawAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::optional<std::string> header(const std::string& name) const;
  // The field names in order, the server's own "connection" left out.
  std::vector<std::string> names() const;
};

// One request on a new connection ("Connection: close"); the extra lines are "Name: value",
// the body follows as given.
RawAnswer raw_call(std::uint16_t port, const std::string& method, const std::string& target,
                   const std::vector<std::string>& extra = {}, const std::string& body = "");

}  // namespace agent_backend::test
