/*
 * Runs a route table on a real loopback socket and talks to it with hand-written HTTP/1.1, so
 * tests see the bytes a client would get. A RouteServer spawns the serving task and joins it on
 * destruction; raw_call sends one request to its port, reads until the connection closes and
 * splits the reply into a RawAnswer. The backend state is shared by all callers in the process, so
 * changes one test makes to it are seen by the next.
 */
#include "support/route_server.hpp"

#include <algorithm>

#include "agent_backend/app_state.hpp"
#include "test_support/raw_client.hpp"
#include "test_support/start.hpp"

namespace agent_backend::test {

AppState& route_state() {
  static TempDir dir;
  // Declared after the directory, so it is destroyed first and its files outlive it.
  static const std::shared_ptr<AppState> state = [] {
    AssetLookup lookup = [](std::string_view path) -> std::optional<Asset> {
      if (path == "index.html") return Asset{"text/html", "<p>main</p>"};
      if (path == "app.js") return Asset{"text/javascript", "run();"};
      return std::nullopt;
    };
    auto built = sync(AppState::init("route-test-token", dir / "data", std::move(lookup)));
    if (!built) throw std::runtime_error(built.error().to_string());
    return std::move(*built);
  }();
  return *state;
}

RouteServer::RouteServer(http_server::Handler routes)
    : listener_(*http_server::LoopbackListener::bind(0)),
      handle_(std::make_shared<http_server::ServerHandle>()) {
  // The port is already bound here; the wait below keeps a test from calling before the task
  // serves.
  task_.emplace(runtime::spawn(http_server::serve(listener_, std::move(routes), handle_)));
  wait_until_listening(port());
}

RouteServer::~RouteServer() {
  handle_->shutdown(std::chrono::milliseconds(200));
  // Joining before the members go away keeps the listener alive for as long as the task may use
  // it.
  runtime::block_on(task_->join());
}

std::optional<std::string> RawAnswer::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return std::nullopt;
}

std::vector<std::string> RawAnswer::names() const {
  std::vector<std::string> out;
  for (const auto& h : headers)
    if (h.first != "connection") out.push_back(h.first);
  return out;
}

RawAnswer raw_call(std::uint16_t port, const std::string& method, const std::string& target,
                   const std::vector<std::string>& extra, const std::string& body) {
  RawClient client(port);
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& line : extra) request += line + "\r\n";
  // No Content-Length is added: a caller with a body gives it in the extra lines.
  request += "\r\n" + body;
  client.send(request);
  const std::string bytes = client.read_until_close(std::chrono::seconds(30));
  RawAnswer answer;
  answer.status = status_of(bytes);
  const auto head_end = bytes.find("\r\n\r\n");
  const std::string head = bytes.substr(0, head_end);
  std::size_t at = head.find("\r\n");
  while (at != std::string::npos && at < head.size()) {
    const std::size_t next = head.find("\r\n", at + 2);
    // With "HTTP/1.1 200 OK\r\nA: b", at is 15 and next is npos, so the line runs from 17 to the
    // end: "A: b".
    const std::string line =
        head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      answer.headers.emplace_back(std::move(name), std::move(value));
    }
    at = next;
  }
  if (head_end != std::string::npos) answer.body = bytes.substr(head_end + 4);
  return answer;
}

}  // namespace agent_backend::test
