/*
 * Runs the HTTP source against a local test server whose routes give correct, partial or
 * misleading answers. Each test opens a URL for a range, then checks the request that was sent,
 * the size and range reported, and the bytes handed on. A failure to open is kept apart from a
 * failure while reading the body, and the timeout tests rely on that difference.
 */
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "file_reader/file_reader.hpp"
#include "support/reader_support.hpp"
#include "sys_info/sys_info.hpp"
#include "test_http/server.hpp"
#include "test_http/test_ca.hpp"
#include "test_support/stop_runtime_at_exit.hpp"

namespace file_reader {
namespace {

using namespace std::chrono_literals;
using testing::make_reader;
using testing::open_and_read;
using testing::pattern;

TEST(HttpSourceTest, AsksForExactlyTheWantedRangeWithTheAgentsUserAgent) {
  const std::string data = pattern(1000);
  test_http::Server server;
  server.route("/media", test_http::Reply::bytes(data));
  const FileReader reader = make_reader();

  struct Case {
    std::uint64_t start, end;
    const char* range;
    std::uint64_t effective_end;
  };
  // The reader's end is exclusive and the header's is inclusive, so 100 to 200 is asked for as
  // 100-199. The size is unknown before the answer, so 900 to 5000 is sent unclipped as 900-4999,
  // and the end becomes 1000 once the total is known.
  const Case cases[] = {
      {0, kOpenEnd, "bytes=0-", 1000},
      {100, 200, "bytes=100-199", 200},
      {100, kOpenEnd, "bytes=100-", 1000},
      {900, 5000, "bytes=900-4999", 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    // The server is shared by all the cases, so requests are counted from here and not from zero.
    const auto before = server.request_count();
    const auto outcome = open_and_read(reader, server.url("/media"), c.start, c.end);
    ASSERT_FALSE(outcome.open_error) << outcome.open_error->debug();
    EXPECT_EQ(outcome.total_size, 1000u);
    EXPECT_EQ(outcome.start, c.start);
    EXPECT_EQ(outcome.end, c.effective_end);
    EXPECT_EQ(outcome.body, data.substr(c.start, c.effective_end - c.start));
    ASSERT_EQ(server.request_count(), before + 1);  // one request, no size probe
    const auto request = server.requests().back();
    EXPECT_EQ(request.header("range"), c.range);
    EXPECT_EQ(request.header("user-agent"), user_agent());
  }
  EXPECT_EQ(user_agent(), "Tessaro/1.0 (" + std::string(sys_info::os_version()) + "; " +
                              std::string(sys_info::os_architecture()) + ")");
}

TEST(HttpSourceTest, StatusesMapToKinds) {
  test_http::Server server;
  struct Case {
    int status;
    ErrorKind kind;
  };
  // 416 and 500 have no kind of their own. 204 is a success status, but it brings no content to
  // read and so fails the open as well.
  const Case cases[] = {
      {401, ErrorKind::PermissionDenied},
      {403, ErrorKind::PermissionDenied},
      {404, ErrorKind::NotFound},
      {416, ErrorKind::Other},
      {500, ErrorKind::Other},
      {204, ErrorKind::Other},
  };
  const FileReader reader = make_reader();
  for (const auto& c : cases) {
    const std::string path = "/s" + std::to_string(c.status);
    server.route(path, test_http::Reply::text(c.status, ""));
    const auto outcome = open_and_read(reader, server.url(path), 0, kOpenEnd);
    ASSERT_TRUE(outcome.open_error) << c.status;
    EXPECT_EQ(outcome.open_error->kind(), c.kind) << c.status;
    // An error status comes with the client's error as its cause, and the message is that error's
    // own text. The 204 has its message checked separately below.
    if (c.status >= 400) {
      ASSERT_TRUE(outcome.open_error->cause()) << c.status;
      EXPECT_EQ(outcome.open_error->cause()->status(), c.status);
      EXPECT_EQ(outcome.open_error->message(), outcome.open_error->cause()->to_string());
    }
  }
  const auto no_content = open_and_read(reader, server.url("/s204"), 0, kOpenEnd);
  EXPECT_EQ(no_content.open_error->message(), "unexpected status code: 204 No Content");
}

TEST(HttpSourceTest, TotalSizeComesFromContentRangeElseContentLength) {
  const std::string data = pattern(4096);
  test_http::Server server;
  // The body is shorter than the total on purpose: taking the size from Content-Length would give
  // 100 here, not 5000.
  server.route("/ranged",
               test_http::Reply::text(206, data.substr(0, 100)).header("Content-Range", "bytes 0-99/5000"));
  server.route("/plain", test_http::Reply::text(200, data));
  server.route("/unknown",
               test_http::Reply::text(206, data.substr(0, 100)).header("Content-Range", "bytes 0-99/*"));
  server.route("/no-slash",
               test_http::Reply::text(206, data.substr(0, 100)).header("Content-Range", "bytes 0-99"));
  const FileReader reader = make_reader();

  const auto ranged = open_and_read(reader, server.url("/ranged"), 0, kOpenEnd);
  ASSERT_FALSE(ranged.open_error);
  EXPECT_EQ(ranged.total_size, 5000u);
  EXPECT_EQ(ranged.end, 5000u);
  EXPECT_EQ(ranged.body, data.substr(0, 100));  // the source ended early: the reader stops

  const auto plain = open_and_read(reader, server.url("/plain"), 0, kOpenEnd);
  ASSERT_FALSE(plain.open_error);
  EXPECT_EQ(plain.total_size, 4096u);
  // last is the inclusive counterpart of end: 4096 - 1.
  EXPECT_EQ(plain.last, 4095u);
  EXPECT_EQ(plain.body, data);

  // A partial answer without a usable total is refused. Its Content-Length of 100 covers only the
  // part sent, so it cannot stand in for the size of the source.
  for (const char* path : {"/unknown", "/no-slash"}) {
    const auto bad = open_and_read(reader, server.url(path), 0, kOpenEnd);
    ASSERT_TRUE(bad.open_error) << path;
    EXPECT_EQ(bad.open_error->kind(), ErrorKind::InvalidData) << path;
  }
}

TEST(HttpSourceTest, ServesOnlyTheRangeWhateverTheServerSends) {
  const std::string data = pattern(1000);
  test_http::Server server;
  server.route("/ignores-range", test_http::Reply::bytes(data).ignore_ranges());
  // Claims the asked range but sends only half of it.
  server.route(
      "/short",
      test_http::Reply::text(206, data.substr(100, 50)).header("Content-Range", "bytes 100-199/1000"));
  // 206 answers for other stretches than the one asked for.
  server.route(
      "/later",
      test_http::Reply::text(206, data.substr(600, 100)).header("Content-Range", "bytes 600-699/1000"));
  server.route("/earlier",
               test_http::Reply::text(206, data.substr(0, 700)).header("Content-Range", "bytes 0-699/1000"));
  const FileReader reader = make_reader();

  // The server sends all 1000 bytes with a 200, and the reader stops after the 100 that were
  // wanted.
  const auto head = open_and_read(reader, server.url("/ignores-range"), 0, 100);
  ASSERT_FALSE(head.open_error);
  EXPECT_EQ(head.body, data.substr(0, 100));

  // A 200 to a request from 600 carries the source from byte 0: its first 600 bytes are not
  // handed on as if they were bytes 600 onwards.
  const auto resumed = open_and_read(reader, server.url("/ignores-range"), 600, kOpenEnd);
  ASSERT_FALSE(resumed.open_error);
  EXPECT_EQ(resumed.total_size, 1000u);
  EXPECT_EQ(resumed.body, data.substr(600));
  EXPECT_EQ(resumed.start, 600u);

  // The same answer to a conditional range names another version: it is handed on whole.
  const auto changed = open_and_read(reader, server.url("/ignores-range"), 600, kOpenEnd, R"("v1")");
  ASSERT_FALSE(changed.open_error);
  EXPECT_EQ(server.requests().back().header("if-range"), R"("v1")");
  // The reported start moves from 600 to 0. A caller that resumes must check it before appending
  // the bytes to what it already has.
  EXPECT_EQ(changed.start, 0u);
  EXPECT_EQ(changed.end, 1000u);
  EXPECT_EQ(changed.body, data);

  const auto cut = open_and_read(reader, server.url("/short"), 100, 200);
  ASSERT_FALSE(cut.open_error);
  // The end follows the range that was claimed, not the bytes that came, so a caller learns of the
  // missing 50 only by counting what it read.
  EXPECT_EQ(cut.end, 200u);
  EXPECT_EQ(cut.body, data.substr(100, 50));

  // The answer begins at 600, so bytes 500 to 599 are absent and nothing can be skipped to reach
  // them: the open fails.
  const auto later = open_and_read(reader, server.url("/later"), 500, kOpenEnd);
  ASSERT_TRUE(later.open_error);
  EXPECT_EQ(later.open_error->kind(), ErrorKind::InvalidData);

  // This answer begins too early but covers the range: the first 500 bytes are dropped, the next
  // 100 handed on and the last 100 left unread.
  const auto earlier = open_and_read(reader, server.url("/earlier"), 500, 600);
  ASSERT_FALSE(earlier.open_error);
  EXPECT_EQ(earlier.body, data.substr(500, 100));
}

TEST(HttpSourceTest, TransportFailuresAndOtherSchemes) {
  const FileReader reader = make_reader();
  std::string closed_url;
  {
    // The server ends with this block, which leaves a URL whose port nobody listens on any more.
    test_http::Server gone;
    closed_url = gone.url("/x");
  }
  const auto refused = open_and_read(reader, closed_url, 0, kOpenEnd);
  ASSERT_TRUE(refused.open_error);
  EXPECT_EQ(refused.open_error->kind(), ErrorKind::Other);
  ASSERT_TRUE(refused.open_error->cause());
  // The kind is only Other, so the cause is what tells a failed connection from other transport
  // errors.
  EXPECT_TRUE(refused.open_error->cause()->is_connect());

  // Turned down by the scheme alone, so nothing has to listen at this address.
  const auto ftp = open_and_read(reader, "ftp://127.0.0.1/x", 0, kOpenEnd);
  ASSERT_TRUE(ftp.open_error);
  EXPECT_EQ(ftp.open_error->kind(), ErrorKind::Unsupported);
  EXPECT_EQ(ftp.open_error->to_string(), "Unsupported scheme: ftp");
}

TEST(HttpSourceTest, StallAndOverallTimeoutsEndTheBodyWithAReadError) {
  const std::string data = pattern(200'000);
  test_http::Server server;
  server.route("/stalls", test_http::Reply::bytes(data).stall(20'000));
  server.route("/slow", test_http::Reply::bytes(data).throttle(20'000));

  // The limits leave the opening (connect, request, head) far more time than it needs on a loaded
  // machine: only the body's stall or its length may end these reads.
  const FileReader stall_bounded = make_reader({.stall_timeout = 1s});
  const auto stalled = open_and_read(stall_bounded, server.url("/stalls"), 0, kOpenEnd);
  // The head arrived in time, so the open succeeds and the timeout shows up as a read error.
  ASSERT_FALSE(stalled.open_error);
  ASSERT_TRUE(stalled.read_error);
  EXPECT_EQ(stalled.read_error->kind(), ErrorKind::TimedOut) << stalled.read_error->debug();

  // The overall limit covers the body: a long stream fails once it has passed, even while bytes
  // keep arriving.
  const FileReader overall_bounded = make_reader({.timeout = 1500ms});
  const auto slow = open_and_read(overall_bounded, server.url("/slow"), 0, kOpenEnd);
  ASSERT_FALSE(slow.open_error);
  ASSERT_TRUE(slow.read_error);
  EXPECT_EQ(slow.read_error->kind(), ErrorKind::TimedOut) << slow.read_error->debug();
}

TEST(HttpSourceTest, HttpsWithTheTrustedCa) {
  // The authority is created for this test, so a client trusts its certificates only when given
  // its CA file.
  const auto ca = test_http::TestCa::create();
  test_http::Server server(ca.localhost());
  const std::string data = pattern(5000);
  server.route("/media", test_http::Reply::bytes(data));

  const auto trusted = open_and_read(make_reader({.ca_file = ca.ca_file()}), server.url("/media"), 10, 20);
  ASSERT_FALSE(trusted.open_error) << trusted.open_error->debug();
  EXPECT_EQ(trusted.body, data.substr(10, 10));

  // The same server and route as above; only the CA file is left out. The TLS handshake comes
  // before any response, so the failure belongs to the open and not to a read.
  const auto untrusted = open_and_read(make_reader(), server.url("/media"), 0, kOpenEnd);
  ASSERT_TRUE(untrusted.open_error);
  EXPECT_EQ(untrusted.open_error->kind(), ErrorKind::Other);
  ASSERT_TRUE(untrusted.open_error->cause());
  EXPECT_TRUE(untrusted.open_error->cause()->is_tls());
}

}  // namespace
}  // namespace file_reader
