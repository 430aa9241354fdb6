#pragma once

// Fakes of the service API and of an application's callback server for tests, on 127.0.0.1.
//
//   auto ca = test_http::TestCa::create();
//   fake_service::FakeService service(ca);           // HTTPS, certificate for localhost
//   service.serve_app("prod", "app-1");                // probe, sessions, bookmarks, callback settings
//   fake_service::FakeCallbackServer callbacks(ca);
//   service.set_callback_settings("prod", "app-1", callbacks.settings_json("secret"));
//   ... point the client at service.host() and trust ca.ca_file() ...
//   service.script("/prod/bookmark", test_http::Reply::text(503, "busy").delay_head(100ms));
//   auto seen = service.requests_to("/prod/session");   // method, path, headers, body

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"

namespace fake_service {

using test_http::Handler;
using test_http::RecordedRequest;
using test_http::Reply;

class FakeService {
 public:
  // Serves HTTPS with a certificate of `ca` for localhost and 127.0.0.1.
  explicit FakeService(const test_http::TestCa& ca);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  std::uint16_t port() const;
  // "localhost:<port>": what the endpoint probe answers, and a candidate host for discovery.
  std::string host() const;
  // "https://localhost:<port>".
  std::string origin() const;

  // Serves one application in one environment (path segments as they appear on the wire):
  //   GET    /{env}/app/{app}/endpoint  200, body host()
  //   POST   /{env}/session             200 {"data":{"sessionId":"session-N","settings":{...}}}
  //   DELETE /{env}/session/session-N   204 (registered when the session is made)
  //   GET    /{env}/bookmark            200 {"data":[stored bookmarks]}
  //   PUT    /{env}/bookmark            200, stores the body
  //   GET    /{env}/app/{app}/callback  200 {"data":<callback settings or null>}
  // Other methods on these paths answer 405.
  void serve_app(std::string env, std::string app_id);
  // The callback settings JSON (or "null") of the application's settings answer and of its new
  // sessions.
  void set_callback_settings(const std::string& env, const std::string& app_id, std::string settings_json);

  // The link resolution of one link code:
  //   POST /{env}/link/{code}   200 {"data":{"url":[urls]}}, 401 without the header x-api-key
  //                             carrying `api_key`, 405 for other methods
  void serve_link(const std::string& env, const std::string& code, const std::vector<std::string>& urls,
                  std::string api_key);

  // Replaces the answer at `path`, whatever the method.
  void script(std::string path, Reply reply);
  void script(std::string path, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // The body of the last PUT of bookmarks in the environment ("[]" before any).
  std::string stored_bookmarks(const std::string& env) const;
  // Session ids closed with DELETE, in order.
  std::vector<std::string> closed_sessions() const;

  test_http::Server& server();

 private:
  struct State;
  std::shared_ptr<State> state_;
  test_http::Server server_;
};

class FakeCallbackServer {
 public:
  // Plain HTTP.
  FakeCallbackServer();
  // HTTPS with a certificate of `ca` for localhost and 127.0.0.1.
  explicit FakeCallbackServer(const test_http::TestCa& ca);
  ~FakeCallbackServer();
  FakeCallbackServer(const FakeCallbackServer&) = delete;
  FakeCallbackServer& operator=(const FakeCallbackServer&) = delete;

  // "<origin>/callback": every report is posted here. By default it answers {"result":"Ok"},
  // GetBookmarks with the bookmarks of the last UpdateBookmarks ([] before any).
  std::string url() const;
  // {"url":url(),"interval":30.0,"authorization":...} for the service's settings answers.
  std::string settings_json(std::optional<std::string> authorization = std::nullopt) const;

  void script(Reply reply);
  void script(Handler handler);

  std::vector<RecordedRequest> requests() const;
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  test_http::Server& server();

 private:
  struct State;
  void serve_defaults();
  std::shared_ptr<State> state_;
  test_http::Server server_;
};

}  // namespace fake_service
