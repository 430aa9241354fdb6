/*
 * Runs the session, bookmark and callback-settings calls against a scripted test service, then
 * checks both the requests that arrived and the results or errors that came back. A test scripts
 * the answer for a path, runs the coroutine to its end with sync, and reads the recorded requests.
 * Endpoint discovery goes through the same service, so its probes, on paths ending in /endpoint,
 * appear in the same record. The last test formats errors directly and needs no service.
 */
#include "service_api/api_client.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "service_test_support.hpp"

namespace service_api::test {
namespace {

using test_http::Reply;

// Serves both as the credential that is sent and as the text the log test searches for.
constexpr std::string_view kToken = "token-123";

class ApiClientTest : public ServiceTest {
 protected:
  // The two values come back as os and platform in the JSON body checked below.
  service_records::CreateSessionRequest session_request() const { return {"Linux 6.1", "x86_64"}; }
};

TEST_F(ApiClientTest, EachRequestSendsItsMethodPathHeadersAndBody) {
  // Both create_session and get_callback_settings return these values, so the checks on either
  // call compare with the same settings.
  service.set_callback_settings("prod", "app-1",
                                R"({"url":"https://cb.example.net/r","interval":10.0,"authorization":"cb"})");

  auto created = sync(create_session(drm(), std::string(kToken), session_request()));
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->session_id, "session-1");
  ASSERT_TRUE(created->settings.callback);
  EXPECT_EQ(created->settings.callback->url.href(), "https://cb.example.net/r");

  ASSERT_TRUE(
      sync(store_bookmarks(drm(), std::string(kToken),
                           {service_records::Bookmark{"a", service_records::Duration::from_secs(30)}})));
  auto bookmarks = sync(fetch_bookmarks(drm(), std::string(kToken)));
  ASSERT_TRUE(bookmarks) << bookmarks.error().to_string();
  EXPECT_EQ(*bookmarks,
            (std::vector<service_records::Bookmark>{{"a", service_records::Duration::from_secs(30)}}));
  auto callback = sync(get_callback_settings(drm(), std::string(kToken)));
  ASSERT_TRUE(callback && *callback);
  EXPECT_EQ((*callback)->authorization, "cb");
  ASSERT_TRUE(sync(close_session(drm(), std::string(kToken), "session-1")));
  EXPECT_EQ(service.closed_sessions(), std::vector<std::string>{"session-1"});

  struct Expected {
    std::string method, path;
    std::optional<std::string> body;
  };
  // Listed in the order of the calls above, because the comparison goes by index. An entry without
  // a body also demands that no content-type header was sent. The 30-second bookmark position is
  // written as 30.0.
  const Expected expected[] = {
      {"POST", "/prod/session", R"({"os":"Linux 6.1","platform":"x86_64"})"},
      {"PUT", "/prod/bookmark", R"([{"title":"a","pos":30.0}])"},
      {"GET", "/prod/bookmark", std::nullopt},
      {"GET", "/prod/app/app-1/callback", std::nullopt},
      {"DELETE", "/prod/session/session-1", std::nullopt},
  };
  std::vector<test_http::RecordedRequest> sent;
  // Drops the discovery probes. Their number can vary, since the first success cancels the others,
  // and they would shift the indexes of the comparison.
  for (auto& r : service.requests())
    if (!r.path.ends_with("/endpoint")) sent.push_back(r);
  ASSERT_EQ(sent.size(), std::size(expected));
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(sent[i].method, expected[i].method);
    EXPECT_EQ(sent[i].target, expected[i].path);
    EXPECT_EQ(sent[i].header("authorization"), "Bearer token-123");
    EXPECT_EQ(sent[i].header("accept"), "*/*");
    EXPECT_EQ(sent[i].body, expected[i].body.value_or(""));
    EXPECT_EQ(sent[i].header("content-type"),
              expected[i].body ? std::optional<std::string>("application/json") : std::nullopt);
  }
}

TEST_F(ApiClientTest, AnEmptyBookmarkListIsSentAsAnEmptyArray) {
  // An empty list still needs a body: with none, the service could not tell "store no bookmarks"
  // from a request that carries nothing.
  ASSERT_TRUE(sync(store_bookmarks(drm(), std::string(kToken), {})));
  EXPECT_EQ(service.stored_bookmarks("prod"), "[]");
  EXPECT_EQ(service.requests_to("/prod/bookmark").at(0).body, "[]");
}

// Every kind of answer and the error text it becomes.
TEST_F(ApiClientTest, AnswersBecomeTheirErrors) {
  // The one text shared by the answers whose shape cannot be accepted, whatever is wrong with
  // them.
  const std::string invalid =
      "Other error: name=InvalidResponse message='Unexpected response: Failed to parse response'";
  struct Case {
    int status;
    std::string body;
    std::string text;  // empty: success
  };
  // At status 200 exactly one of data and error must be present and well formed. A 401 becomes
  // Unauthorized when its error object can be read, and an invalid response otherwise. With other
  // statuses a readable error object supplies the name and message; failing that, the status line
  // becomes the name and the raw body goes into the message. The last case shows this: its error
  // object has no message, so the result is named 500 Internal Server Error. For a fetch even 201
  // and 204 count as unexpected.
  const Case cases[] = {
      {200, R"({"data":[]})", ""},
      {200, R"( {"data":[["t",1.5]]} )", ""},
      {200, R"({"data":null})", invalid},
      {200, R"({"data":[],"error":{"name":"a","message":"b"}})", invalid},
      {200, R"({"data":[]} x)", invalid},
      {200, R"({})", invalid},
      {200, R"({"Data":[]})", invalid},
      {200, "", invalid},
      {200, R"("data")", invalid},
      {200, "[]", invalid},
      {200, R"({"error":{"name":"Boom","message":"it's bad"}})", "Other error: name=Boom message='it's bad'"},
      {200, R"({"error":["Boom","bad"]})", "Other error: name=Boom message='bad'"},
      {200, R"({"error":{"name":"Boom","message":null}})", invalid},
      {401, R"({"error":{"name":"Auth","message":"token expired"}})", "Unauthorized: token expired"},
      {401, R"([{"name":"Auth","message":"m"}])", "Unauthorized: m"},
      {401, "<html>login</html>", invalid},
      {401, "", invalid},
      {204, "", "Other error: name=204 No Content message='Unexpected response: '"},
      {201, R"({"data":[]})", R"(Other error: name=201 Created message='Unexpected response: {"data":[]}')"},
      {503, "busy now", "Other error: name=503 Service Unavailable message='Unexpected response: busy now'"},
      {599, "x", "Other error: name=599 <unknown status code> message='Unexpected response: x'"},
      {404, R"({"error":{"name":"NotFound","message":"gone"}})", "Other error: name=NotFound message='gone'"},
      {500, R"({"error":{"name":"NotFound"}})",
       R"(Other error: name=500 Internal Server Error message='Unexpected response: {"error":{"name":"NotFound"}}')"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    service.script("/prod/bookmark", Reply::text(c.status, c.body));
    auto result = sync(fetch_bookmarks(drm(), std::string(kToken)));
    if (c.text.empty()) {
      EXPECT_TRUE(result) << result.error().to_string();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().to_string(), c.text);
    }
  }
}

TEST_F(ApiClientTest, NullCallbackSettingsMeanNone) {
  // No callback settings were configured for this test, and the call still succeeds, with an empty
  // optional inside.
  auto none = sync(get_callback_settings(drm(), std::string(kToken)));
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_FALSE(*none);

  // The same null is an error for a session, because create_session has no way to express an
  // absent one.
  service.script("/prod/session", Reply::text(200, R"({"data":null})"));
  auto created = sync(create_session(drm(), std::string(kToken), session_request()));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), SessionApiError::invalid_response());
}

TEST_F(ApiClientTest, TransportFailuresAreTransport) {
  // A cut body on another status cannot be read; a stalled answer runs into the time limit.
  service.script("/prod/bookmark", Reply::text(500, std::string(1000, 'x')).cut(10));
  auto cut = sync(fetch_bookmarks(drm(), std::string(kToken)));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is<SessionApiError::Transport>()) << cut.error().debug();

  // api_settings returns a pointer to const, so the test copies the value, changes the copy and
  // publishes it. The 300 ms limit reaches the next call because a client is made from the current
  // settings each time; the answer is held back for 3 s, well beyond it.
  auto settings = *api_settings();
  settings.request_timeout = 300ms;
  set_api_settings(settings);
  service.script("/prod/bookmark", Reply::text(200, "{}").delay_head(3s));
  auto slow = sync(fetch_bookmarks(drm(), std::string(kToken)));
  ASSERT_FALSE(slow);
  ASSERT_TRUE(slow.error().is<SessionApiError::Transport>());
  EXPECT_EQ(slow.error().get<SessionApiError::Transport>()->kind(), http_client::Error::Kind::Timeout);
  // Two requests in all: the one whose body was cut and the one that timed out.
  EXPECT_EQ(service.requests_to("/prod/bookmark").size(), 2u);  // sent once each, never repeated
}

TEST_F(ApiClientTest, AConnectionThatFailsIsTransport) {
  std::string dead;
  {
    // The server exists only to obtain a port number. Leaving the scope shuts it down, so
    // connections to that port fail afterwards.
    test_http::Server closed(ca.localhost());
    dead = "localhost:" + std::to_string(closed.port());
  }
  // The dead address is both candidates and the fallback. Both probes fail, discovery hands back
  // the fallback, and the DELETE itself then fails to connect, which is why the error shows the
  // session URL and not an endpoint URL.
  set_api_settings(local_settings(ca, {dead, dead}, dead));
  auto result = sync(close_session(drm(), std::string(kToken), "s"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(),
            "error connecting to the server for url (https://" + dead + "/prod/session/s)");
}

TEST_F(ApiClientTest, CloseSessionSucceedsOnAnyAnswerAndWarnsOutside2xx) {
  logging::CaptureForTest logs;
  // The 404 does not make the call fail; it leaves one warning whose text ends with the body of
  // the answer.
  service.script("/prod/session/s-1", Reply::text(404, "no such session"));
  ASSERT_TRUE(sync(close_session(drm(), std::string(kToken), "s-1")));
  auto warnings = logs.records("drm::session", logging::Level::Warn);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].message, "Failed to close session: no such session");

  // Cleared so that the check below sees only what the second close logs. A 204 must leave no
  // record at all for this target.
  logs.clear();
  service.script("/prod/session/s-2", Reply::text(204, ""));
  ASSERT_TRUE(sync(close_session(drm(), std::string(kToken), "s-2")));
  EXPECT_TRUE(logs.records("drm::session").empty());
}

TEST_F(ApiClientTest, StoreBookmarksReportsARefusedStore) {
  // The body is not JSON, so the status supplies the name and the body goes into the message. The
  // 401 further down has a readable error object and becomes Unauthorized.
  service.script("/prod/bookmark", Reply::text(500, "disk full"));
  auto refused = sync(store_bookmarks(drm(), std::string(kToken), {}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Other error: name=500 Internal Server Error message='Unexpected response: disk full'");

  service.script("/prod/bookmark", Reply::text(401, R"({"error":{"name":"Auth","message":"expired"}})"));
  auto unauthorized = sync(store_bookmarks(drm(), std::string(kToken), {}));
  ASSERT_FALSE(unauthorized);
  EXPECT_EQ(unauthorized.error().to_string(), "Unauthorized: expired");

  // A 204 is a success for a store, although the table above shows it as an error for a fetch: a
  // store needs no data back.
  service.script("/prod/bookmark", Reply::text(204, ""));
  EXPECT_TRUE(sync(store_bookmarks(drm(), std::string(kToken), {})));
}

TEST_F(ApiClientTest, IdsCannotChangeTheRequestPath) {
  // Slashes, the question mark and the hash sign are encoded, so the whole id stays one path
  // segment. The dots inside it stay as they are, and are harmless there because the segment is
  // longer than the dots alone.
  ASSERT_TRUE(sync(close_session(drm(), std::string(kToken), "a/../b?x#y")));
  EXPECT_EQ(service.requests().back().target, "/prod/session/a%2F..%2Fb%3Fx%23y");

  // Taken after the first close, when the host is already cached. Any growth in the count would
  // therefore mean that one of the refused calls had sent something.
  const auto before = service.requests().size();
  for (std::string id : {"..", "."}) {
    auto refused = sync(close_session(drm(), std::string(kToken), id));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().get<SessionApiError::Transport>()->kind(),
              http_client::Error::Kind::InvalidUrl);
  }
  // The same rule holds for an id that comes from the DRM configuration: nothing goes out,
  // discovery probes included.
  auto app = sync(get_callback_settings(drm(".."), std::string(kToken)));
  ASSERT_FALSE(app);
  EXPECT_EQ(service.requests().size(), before);
}

TEST_F(ApiClientTest, ATokenThatIsNoHeaderValueSendsNothing) {
  const auto before = service.requests().size();
  // The line break would start a new header if the text were written as it is, so the call must
  // fail while the request is still being built.
  auto result = sync(fetch_bookmarks(drm(), "bad\r\nx-injected: 1"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<SessionApiError::Transport>());
  // Only endpoint probes went out: how many reached the service before the first answer
  // cancelled the others depends on timing.
  const auto requests = service.requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    EXPECT_TRUE(requests[i].path.ends_with("/endpoint")) << requests[i].target;
    EXPECT_EQ(requests[i].header("x-injected"), std::nullopt);
  }
}

TEST_F(ApiClientTest, TheTokenNeverReachesTheLogs) {
  logging::CaptureForTest logs;
  // Two failing paths are tried because failures are what gets logged: a close answered with 500,
  // which warns, and a fetch that hits the time limit.
  service.script("/prod/session/s", Reply::text(500, "no"));
  sync(close_session(drm(), std::string(kToken), "s"));
  service.script("/prod/bookmark", Reply::text(200, "").delay_head(3s));
  auto settings = *api_settings();
  settings.request_timeout = 200ms;
  set_api_settings(settings);
  sync(fetch_bookmarks(drm(), std::string(kToken)));
  // Looks through messages and structured fields alike, at every level and for every target that
  // was captured.
  for (const auto& record : logs.records()) {
    EXPECT_EQ(record.message.find(kToken), std::string::npos);
    for (const auto& field : record.fields) EXPECT_EQ(field.value.find(kToken), std::string::npos);
  }
}

TEST_F(ApiClientTest, RedirectsNeverCarryTheTokenToAnotherOrigin) {
  // Its certificate comes from the same test authority, so the redirect can be followed and the
  // missing header is the result being tested, not a TLS failure.
  test_http::Server elsewhere(ca.localhost());
  elsewhere.route("/bookmark", Reply::text(200, R"({"data":[]})"));
  // Same host name, other port: another origin.
  service.script("/prod/bookmark",
                 Reply::redirect(307, "https://localhost:" + std::to_string(elsewhere.port()) + "/bookmark"));
  ASSERT_TRUE(sync(fetch_bookmarks(drm(), std::string(kToken))));
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The redirect is followed and the fetch succeeds, but the request to the new origin arrives
  // without the authorization header.
  EXPECT_EQ(elsewhere.requests()[0].header("authorization"), std::nullopt);

  // This server speaks plain HTTP. A redirect from https down to http is not followed even without
  // the token: the call fails and the server sees no request.
  test_http::Server plain;
  plain.route("/bookmark", Reply::text(200, R"({"data":[]})"));
  service.script("/prod/bookmark", Reply::redirect(307, plain.url("/bookmark")));
  auto downgraded = sync(fetch_bookmarks(drm(), std::string(kToken)));
  ASSERT_FALSE(downgraded);
  EXPECT_TRUE(downgraded.error().is<SessionApiError::Transport>());
  EXPECT_EQ(plain.request_count(), 0u);
}

// Checks both text forms of each kind of error. The message say "hi" shows the difference: the
// plain text keeps its quotes as they are, while the debug form escapes them.
TEST(SessionApiErrorForms, TextAndDebug) {
  struct Case {
    SessionApiError error;
    std::string text, debug;
  };
  const Case cases[] = {
      {SessionApiError::unauthorized("expired"), "Unauthorized: expired",
       R"(Unauthorized { message: "expired" })"},
      {SessionApiError::other("N", "say \"hi\""), "Other error: name=N message='say \"hi\"'",
       R"(Other { name: "N", message: "say \"hi\"" })"},
      {SessionApiError::SessionNotFound{}, "Session not found", "SessionNotFound"},
      {SessionApiError::SessionClosed{}, "Session closed", "SessionClosed"},
      {http_client::Error(http_client::Error::Kind::Timeout, "https://h/x"),
       "operation timed out for url (https://h/x)",
       R"(Transport(Error { kind: Timeout, url: "https://h/x" }))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    // Formatting an error through fmt has to give the same text as to_string, so either can be
    // used in a log line.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

}  // namespace
}  // namespace service_api::test
