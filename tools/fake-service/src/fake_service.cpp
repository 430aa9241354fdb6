/*
 * Answers as the service API and as a callback server from state kept in memory, so a test can
 * drive a client and then look at what it sent. The route handlers run on the test server's thread
 * and share a State with the test's own calls. A POST for a session adds a further route, the one
 * that closes that session. The last registration of a path wins, so a scripted reply has to be
 * set after the default it replaces.
 */
#include "fake_service/fake_service.hpp"

#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

namespace fake_service {
namespace {

Reply json_reply(int status, std::string body) {
  return Reply::text(status, std::move(body)).header("Content-Type", "application/json");
}

std::string json_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

struct FakeService::State {
  // Taken by handlers on the server thread and by the test's calls. host is set once, before any
  // route exists, so host() and origin() read it without the lock.
  mutable std::mutex mutex;
  std::string host;
  std::map<std::string, std::string> callback_settings;  // "{env}:{app}" -> JSON
  std::map<std::string, std::string> bookmarks;          // env -> JSON array
  std::vector<std::string> closed;
  int next_session = 1;
};

FakeService::FakeService(const test_http::TestCa& ca)
    : state_(std::make_shared<State>()), server_(ca.localhost()) {
  state_->host = "localhost:" + std::to_string(server_.port());
}

// Members are destroyed in reverse order of declaration: server_ stops and joins its thread first,
// so a handler still running finds its State.
FakeService::~FakeService() = default;

std::uint16_t FakeService::port() const { return server_.port(); }
std::string FakeService::host() const { return state_->host; }
std::string FakeService::origin() const { return "https://" + state_->host; }

void FakeService::serve_app(std::string env, std::string app_id) {
  const std::string base = "/" + env;
  const std::string key = env + ":" + app_id;
  {
    std::lock_guard lock(state_->mutex);
    // try_emplace keeps what is there, so callback settings given before this call and bookmarks
    // already stored for the environment survive.
    state_->callback_settings.try_emplace(key, "null");
    state_->bookmarks.try_emplace(env, "[]");
  }
  // Handlers hold State weakly, so a stored route does not extend its life; once it is gone they
  // answer with an error status.
  std::weak_ptr<State> weak = state_;
  test_http::Server* server = &server_;

  server_.route(base + "/app/" + app_id + "/endpoint", [weak](const RecordedRequest& r) {
    auto state = weak.lock();
    if (r.method != "GET" || !state) return Reply::text(405, "");
    std::lock_guard lock(state->mutex);
    return Reply::text(200, state->host);
  });

  // The path names the environment but not the application: a second application served in the
  // same environment takes the route over, and new sessions there carry its callback settings.
  server_.route(base + "/session", [weak, key, base, server](const RecordedRequest& r) {
    auto state = weak.lock();
    if (r.method != "POST" || !state) return Reply::text(405, "");
    std::string id;
    std::string callback;
    {
      std::lock_guard lock(state->mutex);
      // One counter serves all environments and applications of this object: the first session is
      // session-1, the next session-2, wherever it is opened.
      id = "session-" + std::to_string(state->next_session++);
      callback = state->callback_settings[key];
    }
    // Registered before the reply goes out, so the client cannot learn an id whose path is still
    // unrouted. The state lock is already released at this point.
    server->route(base + "/session/" + id, [weak, id](const RecordedRequest& close) {
      auto state = weak.lock();
      if (close.method != "DELETE" || !state) return Reply::text(405, "");
      std::lock_guard lock(state->mutex);
      state->closed.push_back(id);
      return Reply::text(204, "");
    });
    // The id is quoted but callback is pasted in as raw JSON, so the default text null gives
    // "callback":null and an object stays an object.
    return json_reply(200, R"({"data":{"sessionId":)" + json_string(id) +
                               R"(,"settings":{"watermark":null,"callback":)" + callback +
                               R"(,"content":{"lastSyncedAt":null}}}})");
  });

  server_.route(base + "/bookmark", [weak, env](const RecordedRequest& r) {
    auto state = weak.lock();
    if (!state) return Reply::text(500, "");
    std::lock_guard lock(state->mutex);
    if (r.method == "GET") return json_reply(200, R"({"data":)" + state->bookmarks[env] + "}");
    if (r.method == "PUT") {
      // The body is kept unparsed and pasted into the next GET: after a PUT of [1] the answer is
      // {"data":[1]}.
      state->bookmarks[env] = r.body;
      return json_reply(200, R"({"data":null})");
    }
    return Reply::text(405, "");
  });

  server_.route(base + "/app/" + app_id + "/callback", [weak, key](const RecordedRequest& r) {
    auto state = weak.lock();
    if (r.method != "GET" || !state) return Reply::text(405, "");
    std::lock_guard lock(state->mutex);
    return json_reply(200, R"({"data":)" + state->callback_settings[key] + "}");
  });
}

void FakeService::serve_link(const std::string& env, const std::string& code,
                             const std::vector<std::string>& urls, std::string api_key) {
  const std::string body = nlohmann::json{{"data", {{"url", urls}}}}.dump();
  server_.route("/" + env + "/link/" + code, [body, api_key = std::move(api_key)](const RecordedRequest& r) {
    if (r.method != "POST") return Reply::text(405, "");
    // A missing header is an empty optional, which differs from any api_key, so it gets 401 as
    // well.
    if (r.header("x-api-key") != api_key) return json_reply(401, R"({"message":"Unauthorized"})");
    return json_reply(200, body);
  });
}

void FakeService::set_callback_settings(const std::string& env, const std::string& app_id,
                                        std::string settings_json) {
  std::lock_guard lock(state_->mutex);
  state_->callback_settings[env + ":" + app_id] = std::move(settings_json);
}

void FakeService::script(std::string path, Reply reply) { server_.route(std::move(path), std::move(reply)); }
void FakeService::script(std::string path, Handler handler) {
  server_.route(std::move(path), std::move(handler));
}

std::vector<RecordedRequest> FakeService::requests() const { return server_.requests(); }

std::vector<RecordedRequest> FakeService::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  // requests() returns a copy, so moving entries out of it leaves the server's own record whole.
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(std::move(r));
  return out;
}

bool FakeService::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return server_.wait_for_requests(count, timeout);
}

std::string FakeService::stored_bookmarks(const std::string& env) const {
  std::lock_guard lock(state_->mutex);
  // find, unlike operator[], adds no entry for an environment that was not served.
  auto it = state_->bookmarks.find(env);
  return it == state_->bookmarks.end() ? "[]" : it->second;
}

std::vector<std::string> FakeService::closed_sessions() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

test_http::Server& FakeService::server() { return server_; }

struct FakeCallbackServer::State {
  std::mutex mutex;
  std::string bookmarks = "[]";
};

FakeCallbackServer::FakeCallbackServer() : state_(std::make_shared<State>()) { serve_defaults(); }

FakeCallbackServer::FakeCallbackServer(const test_http::TestCa& ca)
    : state_(std::make_shared<State>()), server_(ca.localhost()) {
  serve_defaults();
}

FakeCallbackServer::~FakeCallbackServer() = default;

void FakeCallbackServer::serve_defaults() {
  std::weak_ptr<State> weak = state_;
  server_.route("/callback", [weak](const RecordedRequest& r) {
    auto state = weak.lock();
    if (r.method != "POST" || !state) return Reply::text(405, "");
    // Without exceptions, malformed JSON gives a discarded value that is not an object, so type
    // stays empty and the request ends in the 400 below.
    auto body = nlohmann::json::parse(r.body, nullptr, /*allow_exceptions=*/false);
    const std::string type = body.is_object() && body.contains("type") && body["type"].is_string()
                                 ? body["type"].get<std::string>()
                                 : std::string();
    std::lock_guard lock(state->mutex);
    // An UpdateBookmarks without the bookmarks field leaves the stored list as it was and still
    // gets Ok.
    if (type == "UpdateBookmarks" && body.contains("bookmarks")) state->bookmarks = body["bookmarks"].dump();
    if (type == "GetBookmarks")
      return json_reply(200, R"({"result":"Ok","bookmarks":)" + state->bookmarks + "}");
    if (type.empty()) return Reply::text(400, "not a callback request");
    return json_reply(200, R"({"result":"Ok"})");
  });
}

std::string FakeCallbackServer::url() const { return server_.url("/callback"); }

std::string FakeCallbackServer::settings_json(std::optional<std::string> authorization) const {
  return R"({"url":)" + json_string(url()) + R"(,"interval":30.0,"authorization":)" +
         (authorization ? json_string(*authorization) : std::string("null")) + "}";
}

// This takes the place of the default handler, so a later UpdateBookmarks no longer changes the
// stored list.
void FakeCallbackServer::script(Reply reply) { server_.route("/callback", std::move(reply)); }
void FakeCallbackServer::script(Handler handler) { server_.route("/callback", std::move(handler)); }

std::vector<RecordedRequest> FakeCallbackServer::requests() const { return server_.requests(); }

bool FakeCallbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return server_.wait_for_requests(count, timeout);
}

test_http::Server& FakeCallbackServer::server() { return server_; }

}  // namespace fake_service
