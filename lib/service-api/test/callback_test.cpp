/*
 * Checks the callback client at three levels: the exact JSON written for a request, the reading of
 * an answer body, and the whole exchange with a fake callback server. The JSON and answer tests
 * call write_callback_request and read_callback_answer directly, with no network. The sending
 * tests go through send_callback and compare the body the server recorded with
 * write_callback_request's output, so they rely on the exact texts pinned in the first test. A
 * scripted reply has to be set before the send that is meant to receive it.
 */
#include "service_api/callback.hpp"

#include <gtest/gtest.h>

#include "records_test_util.hpp"
#include "service_test_support.hpp"

namespace service_api::test {
namespace {

using namespace service_records::test;

using test_http::Reply;

// Play comes first and watch second. Both have the same type, so a swapped call still compiles and
// shows up only in the expected JSON.
service_records::PlaybackProgress progress(service_records::Duration play, service_records::Duration watch) {
  return {play, watch};
}

// The absent user data and the whole-second time are deliberate: they give "userData":null and a
// createdAt that needs no rounding. Changing a value here breaks the literal text in the first
// test case below.
NotifyPlaybackStatus started_status() {
  return {"app-1",
          "user-1",
          std::nullopt,
          "session-1",
          "https://media.example/v.mp4",
          PlaybackStatus::Started,
          at(1700000000)};
}

TEST(CallbackRequestJson, EveryVariantInItsKeyOrder) {
  // 8 s plus 500,000,000 ns is written as 8.5. It differs from the play time, so exchanged fields
  // would be noticed.
  const auto prog = progress(secs(10), secs(8, 500'000'000));
  struct Case {
    CallbackRequest request;
    std::string json;
  };
  // Whole texts are compared, so key order, nulls and number format all count. Key order is not
  // uniform: NotifyPlaybackProgress puts sessionId before userId, while the others put it after
  // userData. The initializers are positional and follow the same order. Durations keep a decimal
  // part even when whole (30.0), whereas timestamps are bare integers. Absent user data and an
  // explicit JSON null both come out as null, and empty lists are written as [] instead of being
  // left out.
  const Case cases[] = {
      {started_status(),
       R"({"type":"NotifyPlaybackStatus","appId":"app-1","userId":"user-1","userData":null,"sessionId":"session-1",)"
       R"("mediaUrl":"https://media.example/v.mp4","status":"Started","createdAt":1700000000})"},
      {NotifyPlaybackProgress{"a", "s", "u", json::Value{{"k", 1}}, "m", secs(30), secs(725, 250'000'000),
                              prog},
       R"({"type":"NotifyPlaybackProgress","appId":"a","sessionId":"s","userId":"u","userData":{"k":1},"mediaUrl":"m",)"
       R"("position":30.0,"duration":725.25,"progress":{"playTime":10.0,"watchTime":8.5}})"},
      {NotifyPlaybackFinish{"a", "u", json::Value("text"), "s", "m", secs(0), secs(0, 40'000'000), prog,
                            service_records::PlaybackFinishReason::UserExited},
       R"({"type":"NotifyPlaybackFinish","appId":"a","userId":"u","userData":"text","sessionId":"s","mediaUrl":"m",)"
       R"("position":0.0,"duration":0.04,"progress":{"playTime":10.0,"watchTime":8.5},"reason":"UserExited"})"},
      {NotifyOfflinePlaybackLog{"a", "u", json::Value(7), "m", {}},
       R"({"type":"NotifyOfflinePlaybackLog","appId":"a","userId":"u","userData":7,"mediaUrl":"m","items":[]})"},
      {NotifyOfflinePlaybackLog{"a",
                                "u",
                                std::nullopt,
                                "m",
                                {service_records::OfflinePlaybackLogItem{
                                    "s1", at(10), std::nullopt, secs(1), std::nullopt, std::nullopt,
                                    service_records::PlaybackFinishReason::Ended}}},
       R"({"type":"NotifyOfflinePlaybackLog","appId":"a","userId":"u","userData":null,"mediaUrl":"m","items":[)"
       R"({"sessionId":"s1","startedAt":10,"stoppedAt":null,"position":1.0,"duration":null,"progress":null,)"
       R"("finishReason":"Ended"}]})"},
      {NotifyDownloadStatus{"a", "u", json::Value::array({1, "x"}), "s", "m", DownloadStatus::Canceled,
                            at(5)},
       R"({"type":"NotifyDownloadStatus","appId":"a","userId":"u","userData":[1,"x"],"sessionId":"s","mediaUrl":"m",)"
       R"("status":"Canceled","createdAt":5})"},
      {GetBookmarks{"a", "u", json::Value(nullptr), "s", "m"},
       R"({"type":"GetBookmarks","appId":"a","userId":"u","userData":null,"sessionId":"s","mediaUrl":"m"})"},
      {UpdateBookmarks{
           "a",
           "u",
           std::nullopt,
           "s",
           "m",
           {service_records::Bookmark{std::nullopt, secs(3)}, service_records::Bookmark{"t\"", secs(4)}}},
       R"({"type":"UpdateBookmarks","appId":"a","userId":"u","userData":null,"sessionId":"s","mediaUrl":"m",)"
       R"("bookmarks":[{"title":null,"pos":3.0},{"title":"t\"","pos":4.0}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_callback_request(c.request), c.json);
}

// The two times lie one nanosecond apart around the tie: 100.5 s gives 101 and 100.499999999 s
// gives 100. The closing brace in the searched text pins the end of the number, so 1015 could not
// pass for 101.
TEST(CallbackRequestJson, CreatedAtRoundsHalfASecondUp) {
  auto status = started_status();
  status.created_at = at(100, 500'000'000);
  EXPECT_NE(write_callback_request(status).find(R"("createdAt":101})"), std::string::npos);
  status.created_at = at(100, 499'999'999);
  EXPECT_NE(write_callback_request(status).find(R"("createdAt":100})"), std::string::npos);
}

TEST(CallbackAnswer, OnlyAnOkResultIsAccepted) {
  struct Case {
    std::string body;
    bool ok;
  };
  // An answer may be an object or an array whose first element is the result. Unknown keys and
  // surplus elements are ignored, but the result must match "Ok" in exact case and may appear only
  // once. A bare string, an empty body and text after the closing brace are refused.
  const Case cases[] = {
      {R"({"result":"Ok"})", true},
      {R"( {"a":1,"result":"Ok","b":[2]} )", true},
      {R"(["Ok"])", true},
      {R"(["Ok",1,2])", true},
      {R"({"result":"ok"})", false},
      {R"({"result":"Ok","result":"Ok"})", false},
      {R"({"result":null})", false},
      {R"({})", false},
      {R"([])", false},
      {"", false},
      {R"("Ok")", false},
      {"null", false},
      {"true", false},
      {R"({"result":"Ok"} x)", false},
  };
  // The request decides which answer type is read. A status answer needs nothing beyond its
  // result, so the table tests that rule alone.
  const CallbackRequest request = started_status();
  // Two booleans are compared, so the body is added to the message to identify the failing case.
  for (const auto& c : cases) EXPECT_EQ(read_callback_answer(request, c.body).has_value(), c.ok) << c.body;
}

// This answer carries data, so "Ok" alone is not enough: ["Ok"] passes for a status request but
// fails here. In the array form the bookmarks are the second element; in the object form the keys
// may come in either order.
TEST(CallbackAnswer, GetBookmarksNeedsItsBookmarks) {
  const CallbackRequest request = GetBookmarks{"a", "u", std::nullopt, "s", "m"};
  // An empty list is a valid answer, unlike a missing field.
  auto empty = read_callback_answer(request, R"({"bookmarks":[],"result":"Ok"})");
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(std::get<GetBookmarksResponse>(*empty).bookmarks.empty());

  auto listed = read_callback_answer(request, R"(["Ok",[{"title":"x","pos":2.5}]])");
  ASSERT_TRUE(listed) << listed.error().to_string();
  // The position 2.5 becomes 2 s and 500,000,000 ns. The outer parentheses stop the macro from
  // splitting its arguments at the commas inside the braces.
  EXPECT_EQ(std::get<GetBookmarksResponse>(*listed).bookmarks,
            (std::vector<service_records::Bookmark>{{"x", secs(2, 500'000'000)}}));

  EXPECT_EQ(message_of(read_callback_answer(request, R"({"result":"Ok"})")), "missing field `bookmarks`");
  EXPECT_FALSE(read_callback_answer(request, R"({"result":"Ok","bookmarks":[],"bookmarks":[]})"));
  EXPECT_FALSE(read_callback_answer(request, R"(["Ok"])"));
}

// The names follow no single pattern: the offline log answer has no "Response" ending, while the
// status answer has one. The body 5 is valid JSON but neither an object nor an array, so it
// reaches the error that quotes the name.
TEST(CallbackAnswer, DecodeFailuresNameTheAnswer) {
  const CallbackRequest offline = NotifyOfflinePlaybackLog{"a", "u", std::nullopt, "m", {}};
  EXPECT_EQ(answer_name(offline), "NotifyOfflinePlaybackLog");
  EXPECT_NE(read_callback_answer(offline, "5").error().message().find("NotifyOfflinePlaybackLog"),
            std::string::npos);
  EXPECT_EQ(answer_name(CallbackRequest{started_status()}), "NotifyPlaybackStatusResponse");
}

class SendCallbackTest : public ServiceTest {
 protected:
  // The base class is built first, so ca exists before the callback server takes it, and the
  // installed client settings already trust it.
  SendCallbackTest() : callbacks(ca) {}

  // Passes the authorization on unchanged, so an absent and an empty value stay distinct until
  // send_callback handles them.
  service_records::CallbackSettings settings(std::optional<std::string> authorization) const {
    return service_records::CallbackSettings{U(callbacks.url()), service_records::Duration::from_secs(30),
                                             std::move(authorization)};
  }

  // Requests pile up here for the length of one test. With no scripted reply the server gives its
  // own answer, which the bookmark test depends on.
  fake_service::FakeCallbackServer callbacks;
};

TEST_F(SendCallbackTest, PostsTheRequestWithTheCredentialOnlyWhenThereIsOne) {
  const CallbackRequest request = started_status();
  struct Case {
    std::optional<std::string> authorization;
    std::optional<std::string> header;
  };
  // An empty credential counts as none: the header must be missing altogether, not sent as "Bearer
  // " with nothing after it.
  const Case cases[] = {{"secret", "Bearer secret"}, {"", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    const auto cb = settings(c.authorization);
    auto answer = sync(send_callback(cb, request));
    ASSERT_TRUE(answer) << answer.error().to_string();
    EXPECT_TRUE(std::holds_alternative<NotifyPlaybackStatusResponse>(*answer));
    // The list grows with each pass, so the last entry belongs to this one.
    const auto sent = callbacks.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/callback");
    EXPECT_EQ(sent.header("authorization"), c.header);
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.body, write_callback_request(request));
  }
}

// The update has to go first, because the later read expects the bookmark it stored. Both requests
// carry the same identifiers.
TEST_F(SendCallbackTest, BookmarksRoundTripThroughTheCallbackServer) {
  const auto cb = settings("secret");
  const CallbackRequest update =
      UpdateBookmarks{"a", "u", std::nullopt, "s", "m", {service_records::Bookmark{"x", secs(9)}}};
  ASSERT_TRUE(sync(send_callback(cb, update)));
  const CallbackRequest get = GetBookmarks{"a", "u", std::nullopt, "s", "m"};
  auto answer = sync(send_callback(cb, get));
  ASSERT_TRUE(answer) << answer.error().to_string();
  EXPECT_EQ(std::get<GetBookmarksResponse>(*answer).bookmarks,
            (std::vector<service_records::Bookmark>{{"x", secs(9)}}));
}

TEST_F(SendCallbackTest, FailuresAreTransportWithTheirText) {
  const auto cb = settings("secret");
  const CallbackRequest request = started_status();
  struct Case {
    Reply reply;
    std::string text;
  };
  // The status is judged before the body: a 404 fails even though its body says Ok. A 204 and a
  // 200 with a result other than Ok share one general text, so that text alone cannot tell them
  // apart.
  const Case cases[] = {
      {Reply::text(404, R"({"result":"Ok"})"),
       "HTTP status client error (404 Not Found) for url (" + callbacks.url() + ")"},
      {Reply::text(503, ""),
       "HTTP status server error (503 Service Unavailable) for url (" + callbacks.url() + ")"},
      {Reply::text(204, ""), "HTTP request failed for url (" + callbacks.url() + ")"},
      {Reply::text(200, R"({"result":"Fail"})"), "HTTP request failed for url (" + callbacks.url() + ")"},
  };
  for (const auto& c : cases) {
    // Each pass scripts one reply and makes one send, which keeps replies and cases in step.
    callbacks.script(c.reply);
    auto answer = sync(send_callback(cb, request));
    ASSERT_FALSE(answer);
    ASSERT_TRUE(answer.error().is<SessionApiError::Transport>());
    EXPECT_EQ(answer.error().to_string(), c.text);
  }
  // A success status with a body that is not JSON. The expected answer's name is looked for in the
  // debug text, not in the to_string text compared above.
  callbacks.script(Reply::text(200, "plain"));
  auto undecodable = sync(send_callback(cb, request));
  ASSERT_FALSE(undecodable);
  EXPECT_NE(undecodable.error().debug().find("NotifyPlaybackStatusResponse"), std::string::npos);
}

TEST_F(SendCallbackTest, RefusesWhatCannotCarryTheCredential) {
  const CallbackRequest request = started_status();
  // Taken before both attempts and compared at the end, so it shows that neither one reached the
  // server.
  const auto before = callbacks.requests().size();

  // A line break cannot be part of a header value, so the send fails before anything goes out.
  auto bad_header = sync(send_callback(settings("a\nb"), request));
  ASSERT_FALSE(bad_header);
  EXPECT_TRUE(bad_header.error().is<SessionApiError::Transport>());

  // Built by hand because settings() always uses the fake server's own URL.
  const service_records::CallbackSettings ftp{U("ftp://localhost/callback"),
                                              service_records::Duration::from_secs(30), "secret"};
  auto not_web = sync(send_callback(ftp, request));
  ASSERT_FALSE(not_web);
  EXPECT_EQ(not_web.error().get<SessionApiError::Transport>()->kind(), http_client::Error::Kind::InvalidUrl);
  EXPECT_EQ(callbacks.requests().size(), before);
}

TEST_F(SendCallbackTest, ARedirectToAnotherOriginDropsTheCredential) {
  // It shares the test CA, so the client can connect to it, yet it is a separate origin from the
  // first server.
  fake_service::FakeCallbackServer other(ca);
  // A 307 keeps the method and the body, which is why the second server must receive the full
  // request while the authorization header is gone.
  callbacks.script(Reply::redirect(307, other.url()));
  const CallbackRequest request = started_status();
  ASSERT_TRUE(sync(send_callback(settings("secret"), request)));
  // Stops the test here if nothing arrived, since the next lines index the first request.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("authorization"), std::nullopt);
  EXPECT_EQ(other.requests()[0].body, write_callback_request(request));
}

}  // namespace
}  // namespace service_api::test
