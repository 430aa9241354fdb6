// The stream and stream close routes on a real server on 127.0.0.1, over sessions registered in
// the playback session table, for a local file and for a remote URL on a real HTTP server.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "agent_backend/app_state.hpp"
#include "agent_backend/routes.hpp"
#include "agent_backend/upstream_filter.hpp"
#include "playback/session_table.hpp"
#include "support/route_server.hpp"
#include "test_http/server.hpp"
#include "test_support/every_address_server.hpp"
#include "test_support/interface_hosts.hpp"
#include "test_support/raw_client.hpp"
#include "url/url.hpp"

namespace agent_backend {
namespace {

using test::raw_call;
using test::RawAnswer;

// Offsets run from 0 to 4999999. The size lies well above the 2097153 bytes that pd=true allows,
// so a limited answer can't be mistaken for the whole file.
constexpr std::size_t kSize = 5'000'000;

// Makes bytes that betray a wrong offset. i * 7 alone would repeat after 256 bytes; the i / 251
// term shifts the pattern. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1.
std::string media_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return out;
}

// Puts a session straight into the table the routes read, without going through an opening. The
// URL is dereferenced unchecked, so it must parse. Tests call this again with an id already in use
// and expect later requests to follow the new URL.
void register_session(const std::string& id, const std::string& media_url) {
  test::route_state().playback->sessions().insert(std::make_shared<playback::PlaybackSession>(
      playback::PlaybackSession::Parts{.id = id, .url = *url::Url::parse(media_url)}));
}

// Fixture with one server, one media folder and one copy of the bytes for the whole suite, since
// writing and serving 5 MB anew per test would be slow. Files a test makes stay in the folder for
// the tests after it, so tests use names of their own and leave video.mp4 and empty.mp4 unchanged.
class StreamRoutes : public testing::Test {
 protected:
  // The order counts: the bytes exist before they are written, the folder before its files. The
  // routes are built on the same route_state() that register_session fills, which is how the
  // server knows sessions no request has opened.
  static void SetUpTestSuite() {
    media_ = new std::string(media_bytes(kSize));
    // Only the library's files are served: the media lie in the content folder.
    dir_ = new std::filesystem::path(test::route_state().data_dir / "content" / "stream-test");
    std::filesystem::create_directories(*dir_);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a request can read it.
    std::ofstream(*dir_ / "video.mp4", std::ios::binary) << *media_;
    // Opening for output is enough to create a file of zero bytes.
    std::ofstream(*dir_ / "empty.mp4", std::ios::binary);
    server_ = new test::RouteServer(main_routes(test::route_state()));
  }
  static void TearDownTestSuite() {
    delete server_;
    // Frees the path object; the folder on disk isn't touched here.
    delete dir_;
    delete media_;
  }
  // Registers file-session afresh before each test, so a test can rely on it whatever an earlier
  // one did to the table.
  void SetUp() override {
    register_session("file-session", std::string(url::file_url_from_path(*dir_ / "video.mp4")->href()));
  }

  // Sends a GET to the suite's server over its port. The extra entries are complete header lines
  // such as "Range: bytes=0-0".
  static RawAnswer get(const std::string& target, std::vector<std::string> extra = {}) {
    return raw_call(server_->port(), "GET", target, extra);
  }

  // These are pointers, null until SetUpTestSuite runs, so nothing is built at program start;
  // static, so that get() and the suite functions can reach them.
  static inline std::string* media_ = nullptr;
  static inline std::filesystem::path* dir_ = nullptr;
  static inline test::RouteServer* server_ = nullptr;
};

TEST_F(StreamRoutes, AnswersByteRangesOfALocalFile) {
  using Names = std::vector<std::string>;
  // The exact field lists expected from names(). A content-range on a 200 or a missing one on a
  // 206 fails the comparison.
  const Names whole = {"content-length", "content-type"};
  const Names part = {"content-length", "content-range", "content-type"};
  // first and length say which slice of media_ the body must equal. A range of nullopt sends no
  // Range field, and an empty content_range skips the value check, as the names list already rules
  // the field out.
  struct Case {
    std::string query;  // after the session key
    std::optional<std::string> range;
    int status;
    Names names;
    std::uint64_t first;
    std::uint64_t length;
    std::string content_range;
  };
  const std::string ignored = "ignored";
  // Ends are cut to the file: 4900000-9999999 gives 5000000 - 4900000 = 100000 bytes. A suffix
  // counts from the end, so -500 starts at 4999500, and one longer than the file gives the whole
  // file. pd=true caps the length at 2097153: -3000000 starts at 2000000 and ends at 4097152,
  // while 4000000- meets the file's end first and gives 1000000. Several ranges, a reversed one,
  // another unit or a number beyond 64 bits are ignored and answered with 200.
  const Case cases[] = {
      {"", std::nullopt, 200, whole, 0, kSize, ""},
      {"", "bytes=0-", 206, part, 0, kSize, "bytes 0-4999999/5000000"},
      {"", "bytes=100-199", 206, part, 100, 100, "bytes 100-199/5000000"},
      {"", "bytes=4900000-9999999", 206, part, 4900000, 100000, "bytes 4900000-4999999/5000000"},
      {"", "bytes=4999999-", 206, part, 4999999, 1, "bytes 4999999-4999999/5000000"},
      {"&pd=true", "bytes=0-", 206, part, 0, 2097153, "bytes 0-2097152/5000000"},
      {"&pd=true", std::nullopt, 200, whole, 0, 2097153, ""},
      {"&pd=true", "bytes=10-19", 206, part, 10, 10, "bytes 10-19/5000000"},
      {"&pd=true", "bytes=4000000-", 206, part, 4000000, 1000000, "bytes 4000000-4999999/5000000"},
      {"&pd=false", "bytes=0-", 206, part, 0, kSize, "bytes 0-4999999/5000000"},
      {"&other=1", "bytes=5-5", 206, part, 5, 1, "bytes 5-5/5000000"},
      {"", "bytes=-500", 206, part, 4999500, 500, "bytes 4999500-4999999/5000000"},
      {"", "bytes=-1", 206, part, 4999999, 1, "bytes 4999999-4999999/5000000"},
      {"", "bytes=-99999999", 206, part, 0, kSize, "bytes 0-4999999/5000000"},
      {"", "bytes=-18446744073709551615", 206, part, 0, kSize, "bytes 0-4999999/5000000"},
      {"&pd=true", "bytes=-3000000", 206, part, 2000000, 2097153, "bytes 2000000-4097152/5000000"},
      {"", "bytes=0-1, 3-4", 200, whole, 0, kSize, ""},
      {"", "bytes=0-99,200-299", 200, whole, 0, kSize, ""},
      {"", "bytes=500-100", 200, whole, 0, kSize, ""},
      {"", "items=0-99", 200, whole, 0, kSize, ""},
      {"", "bytes= 0-99", 200, whole, 0, kSize, ""},
      {"", "bytes=", 200, whole, 0, kSize, ""},
      {"", "bytes=x-1", 200, whole, 0, kSize, ""},
      {"", "bytes=0-99\xc3\xa9", 200, whole, 0, kSize, ""},
      {"", "bytes=99999999999999999999-", 200, whole, 0, kSize, ""},
  };
  for (const auto& c : cases) {
    const std::string label = c.query + " " + c.range.value_or("(no range)");
    std::vector<std::string> extra;
    if (c.range) extra.push_back("Range: " + *c.range);
    const auto a = get("/stream/video.mp4?playback-session=file-session" + c.query, extra);
    EXPECT_EQ(a.status, c.status) << label;
    EXPECT_EQ(a.names(), c.names) << label;
    EXPECT_EQ(a.header("content-length"), std::to_string(c.length)) << label;
    EXPECT_EQ(a.header("content-type"), "video/mp4") << label;
    if (!c.content_range.empty()) {
      EXPECT_EQ(a.header("content-range"), c.content_range) << label;
    }
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary on a failure;
    // the size in the message is the useful hint.
    EXPECT_TRUE(a.body == media_->substr(c.first, c.length)) << label << ": " << a.body.size() << " bytes";
  }
}

// Nothing of the file lies in the range: 416 with the file's length, never an inverted range.
TEST_F(StreamRoutes, ARangePastTheEndIsUnsatisfiable) {
  // pd=true shortens an answer but must not turn an unsatisfiable range into a satisfiable one.
  for (const std::string query : {"", "&pd=true"}) {
    // 5000000 is the first offset past the last byte, 4999999, and -0 asks for no bytes. The large
    // values sit at the limits of signed and unsigned 64-bit numbers: adding 1 to
    // 18446744073709551615 wraps to 0, so careless arithmetic would turn that range into one
    // inside the file.
    for (const std::string range :
         {"bytes=5000000-", "bytes=6000000-6000100", "bytes=5000001-5000001", "bytes=-0",
          "bytes=9223372036854775807-", "bytes=9223372036854775808-",
          "bytes=9223372036854775808-9223372036854775809", "bytes=18446744073709551614-",
          "bytes=18446744073709551615-18446744073709551615"}) {
      const auto a = get("/stream/video.mp4?playback-session=file-session" + query, {"Range: " + range});
      EXPECT_EQ(a.status, 416) << range << query;
      EXPECT_EQ(a.header("content-range"), "bytes */5000000") << range << query;
      EXPECT_EQ(a.body, "") << range;
    }
  }
  // An empty file is a normal answer without a range, but it has no byte for a range to name.
  register_session("empty-session", std::string(url::file_url_from_path(*dir_ / "empty.mp4")->href()));
  auto a = get("/stream/e.mp4?playback-session=empty-session");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-length"), "0");
  EXPECT_EQ(a.body, "");
  // Even the suffix fails here, whereas a suffix longer than a file with content is cut to that
  // file.
  for (const std::string range : {"bytes=0-", "bytes=-5"}) {
    a = get("/stream/e.mp4?playback-session=empty-session", {"Range: " + range});
    EXPECT_EQ(a.status, 416) << range;
    EXPECT_EQ(a.header("content-range"), "bytes */0") << range;
  }
}

// The session's file is video.mp4 in all rows, so the type can only come from the name in the
// request. The extension's case is ignored, and a name without an extension, with an unknown one
// or made of a leading dot alone falls back to video/mp4.
TEST_F(StreamRoutes, ContentTypeFollowsTheNameInThePathOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"clip.webm", "video/webm"},  {"clip.MKV", "video/x-matroska"}, {"clip.mov", "video/quicktime"},
      {"clip", "video/mp4"},        {"clip.zzunknown", "video/mp4"},  {".webm", "video/mp4"},
      {"a%20b.webm", "video/webm"},
  };
  for (const auto& [file, type] : cases) {
    // One byte is enough to see the headers and spares sending 5 MB per row.
    const auto a = get("/stream/" + file + "?playback-session=file-session", {"Range: bytes=0-0"});
    EXPECT_EQ(a.status, 206) << file;
    EXPECT_EQ(a.header("content-type"), type) << file;
  }
}

TEST_F(StreamRoutes, RefusesUnknownSessionsAndMissingFiles) {
  // A missing, an empty and an unknown key get the same bare 404, without even a content type.
  for (const std::string target : {"/stream/video.mp4", "/stream/video.mp4?playback-session=",
                                   "/stream/video.mp4?playback-session=nobody"}) {
    const auto a = get(target);
    EXPECT_EQ(a.status, 404) << target;
    EXPECT_EQ(a.body, "") << target;
    EXPECT_FALSE(a.header("content-type")) << target;
  }
  EXPECT_EQ(get("/stream/video.mp4?playback-session=file-session&pd=yes").status, 400);
  // Neither a nor b is registered, so a 400 instead of a 404 shows that a repeated key is refused
  // before the table is asked.
  EXPECT_EQ(get("/stream/video.mp4?playback-session=a&playback-session=b").status, 400);

  // The session exists but its file was never created; the answer is the same status as for an
  // unknown session.
  register_session("gone-session", std::string(url::file_url_from_path(*dir_ / "deleted.mp4")->href()));
  EXPECT_EQ(get("/stream/deleted.mp4?playback-session=gone-session").status, 404);

  // A URL that parses but has a scheme the route can't read ends in 500, not 404.
  register_session("ftp-session", "ftp://127.0.0.1/video.mp4");
  EXPECT_EQ(get("/stream/video.mp4?playback-session=ftp-session").status, 500);

  // A session whose opening recorded a failure.
  auto failed = std::make_shared<playback::PlaybackSession>(playback::PlaybackSession::Parts{
      .id = "failed-session", .url = *url::file_url_from_path(*dir_ / "video.mp4")});
  // Set before the session is inserted, so no request can see it without its error. The file
  // itself exists, which leaves the recorded error as the cause of the 500.
  failed->set_error(playback::AgentError::unauthorized("no"));
  test::route_state().playback->sessions().insert(failed);
  EXPECT_EQ(get("/stream/video.mp4?playback-session=failed-session").status, 500);
}

TEST_F(StreamRoutes, ReadsARemoteMediaThroughTheContentReader) {
  test_http::Server media;
  allow_loopback_upstreams({.ports = {media.port()}});  // a setting of the tests' own servers
  media.route("/media/clip.mp4", test_http::Reply::bytes(*media_));
  media.route("/missing.mp4", test_http::Reply::text(404, "no"));
  // The query belongs to the media's address and has to reach its server unchanged; the recorded
  // target is checked for it below.
  register_session("remote-session", media.url("/media/clip.mp4?token=abc"));
  register_session("missing-session", media.url("/missing.mp4"));

  auto a = get("/stream/clip.mp4?playback-session=remote-session", {"Range: bytes=100-199"});
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.header("content-range"), "bytes 100-199/5000000");
  EXPECT_EQ(a.header("content-length"), "100");
  EXPECT_TRUE(a.body == media_->substr(100, 100));

  // No Range comes from the client, so the status stays 200 although the body is limited to the
  // first 2097153 bytes.
  a = get("/stream/clip.mp4?playback-session=remote-session&pd=true");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-length"), "2097153");
  EXPECT_TRUE(a.body == media_->substr(0, 2097153));

  a = get("/stream/clip.mp4?playback-session=remote-session");
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body == *media_);

  const auto seen = media.requests();
  // An assertion that stops the test, because seen[0] is read next. Three client requests were
  // made, and each needs at least one to the media's server.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/media/clip.mp4?token=abc");
  // The client's range is passed on, so the media's server sends only the 100 bytes asked for.
  EXPECT_EQ(seen[0].header("range"), "bytes=100-199");
  EXPECT_TRUE(seen[0].header("user-agent").value_or("").starts_with("Tessaro/1.0 ("));

  // The last bytes, and a first byte past the end, which the media's server refuses.
  a = get("/stream/clip.mp4?playback-session=remote-session", {"Range: bytes=-500"});
  EXPECT_EQ(a.status, 206);
  EXPECT_EQ(a.header("content-range"), "bytes 4999500-4999999/5000000");
  EXPECT_TRUE(a.body == media_->substr(4999500));
  // The total in content-range has to come from the remote side here, and the answer matches that
  // of a local file.
  for (const std::string range : {"bytes=5000000-", "bytes=9223372036854775808-", "bytes=-0"}) {
    a = get("/stream/clip.mp4?playback-session=remote-session", {"Range: " + range});
    EXPECT_EQ(a.status, 416) << range;
    EXPECT_EQ(a.header("content-range"), "bytes */5000000") << range;
  }

  // The content reader reports a missing remote file as not found.
  EXPECT_EQ(get("/stream/missing.mp4?playback-session=missing-session").status, 404);
}

// A session's media URL comes from a page: it may name this machine, which must not be read.
TEST_F(StreamRoutes, NeverReadsARemoteMediaOfThisMachine) {
  // Counts the connections made to it, so the test can tell a refusal before connecting from a
  // failed read afterwards.
  EveryAddressServer local("the secret of a local service");
  const std::string port = std::to_string(local.port());
  const std::string loopback_url = "http://127.0.0.1:" + port + "/secret.mp4";
  // Its own port gets opened below, but it redirects to a port that stays closed. The check must
  // therefore hold for the target of a redirect and not just for the session's URL.
  test_http::Server redirecting;
  redirecting.route("/to-local.mp4", test_http::Reply::redirect(302, loopback_url));
  // The same local port written as an IPv4 address, a name, an IPv6 address and the unspecified
  // address, then reached through the redirect.
  std::vector<std::string> urls = {
      loopback_url, "http://localhost:" + port + "/secret.mp4", "http://[::1]:" + port + "/secret.mp4",
      "http://0.0.0.0:" + port + "/secret.mp4", redirecting.url("/to-local.mp4")};
  // The machine's other addresses stay closed even with every loopback port open.
  std::vector<std::string> interface_urls;
  // On a machine that has only loopback this list may be empty; the loop over it then checks
  // nothing.
  for (const auto& host : interface_hosts())
    interface_urls.push_back("http://" + host + ":" + port + "/secret.mp4");

  // Opens the redirecting server's port alone, so the redirect is really fetched while the local
  // server's port stays closed.
  allow_loopback_upstreams({.ports = {redirecting.port()}});
  for (const auto& url : urls) {
    register_session("local-session", url);
    EXPECT_EQ(get("/stream/secret.mp4?playback-session=local-session").status, 500) << url;
  }
  // Opens the loopback ports altogether, which leaves the address as the only reason to refuse the
  // interface URLs.
  allow_loopback_upstreams({.every_port = true});
  for (const auto& url : interface_urls) {
    register_session("local-session", url);
    EXPECT_EQ(get("/stream/secret.mp4?playback-session=local-session").status, 500) << url;
  }
  // Must stand before the control below, which does connect. Zero connections means the refusals
  // came before any byte was sent to the local server.
  EXPECT_EQ(local.connections(), 0u);
  // The redirect was requested once, so that row failed at the target and not earlier.
  EXPECT_EQ(redirecting.request_count(), 1u);

  register_session("local-session", loopback_url);  // the control: a test opens its port
  EXPECT_EQ(get("/stream/secret.mp4?playback-session=local-session").status, 200);
  // Closes loopback again, since the setting would otherwise stay open for the tests that follow.
  allow_loopback_upstreams({});
}

// Uses a client that reads in steps, so the session can be closed between the head and the rest of
// the body.
TEST_F(StreamRoutes, ClosingASessionEndsItsRouteButNotABodyUnderWay) {
  register_session("closing-session", std::string(url::file_url_from_path(*dir_ / "video.mp4")->href()));
  RawClient client(server_->port());
  // Connection: close makes the server end the connection after the body, which is what
  // read_until_close waits for.
  client.send(
      "GET /stream/video.mp4?playback-session=closing-session HTTP/1.1\r\nHost: x\r\nConnection: "
      "close\r\n\r\n");
  const std::string head = client.read_until("\r\n\r\n");
  ASSERT_EQ(status_of(head), 200);

  auto closed = raw_call(server_->port(), "POST", "/stream/close?playback-session=closing-session");
  EXPECT_EQ(closed.status, 200);
  EXPECT_EQ(closed.body, "");
  const std::string rest = client.read_until_close(std::chrono::seconds(30));
  // The first read may have taken body bytes along with the head. With the blank line at 150 in a
  // head of 1024 bytes, 1024 - 150 - 4 = 870 bytes are body, and the remaining 4999130 must
  // follow.
  EXPECT_EQ(head.size() - head.find("\r\n\r\n") - 4 + rest.size(), kSize);

  EXPECT_EQ(get("/stream/video.mp4?playback-session=closing-session").status, 404);
  EXPECT_EQ(raw_call(server_->port(), "POST", "/stream/close?playback-session=closing-session").status, 404);
}

TEST_F(StreamRoutes, CloseRouteAnswersByTheSessionTable) {
  EXPECT_EQ(raw_call(server_->port(), "POST", "/stream/close").status, 404);
  // Nothing has to listen at this address: closing works on the table and needs no media.
  register_session("to-close", "http://127.0.0.1:1/v.mp4");
  // The reason is case-sensitive and may not be empty if given: ended is refused here, Ended is
  // accepted below. The last entry repeats the session key.
  for (const std::string bad : {"&reason=ended", "&reason=", "&playback-session=to-close"}) {
    const auto a = raw_call(server_->port(), "POST", "/stream/close?playback-session=to-close" + bad);
    EXPECT_EQ(a.status, 400) << bad;
  }
  ASSERT_NE(test::route_state().playback->sessions().find("to-close"), nullptr)
      << "a refused close leaves the session";
  const auto a = raw_call(server_->port(), "POST", "/stream/close?playback-session=to-close&reason=Ended");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(test::route_state().playback->sessions().find("to-close"), nullptr);
  // The path has the shape of a stream request for a file called close, yet GET gets 405, so the
  // close route takes precedence.
  EXPECT_EQ(raw_call(server_->port(), "GET", "/stream/close").status, 405);
}

// A session can be opened on any file URL; the route serves only the library's files, a link in
// the content folder that leads out of it included, and answers the rest as it answers a missing
// file.
TEST_F(StreamRoutes, ServesOnlyFilesOfTheLibrary) {
  // Lies apart from the content folder, so a file in it can be served only through a record.
  TempDir outside;
  std::ofstream(outside / "private.mp4", std::ios::binary) << "the user's own";
  std::ofstream(outside / "recorded.mp4", std::ios::binary) << "named by a record";
  std::filesystem::create_symlink(outside / "private.mp4", *dir_ / "link.mp4");
  std::filesystem::create_symlink(*dir_ / "video.mp4", *dir_ / "inner-link.mp4");
  std::filesystem::create_directory_symlink(outside.path(), *dir_ / "outside-folder");
  // Names in /proc are links the kernel's lookup caches never answer: these take the slow road.
  const int inside_fd = ::open((*dir_ / "video.mp4").c_str(), O_RDONLY | O_CLOEXEC);
  // Both descriptors must stay open until the table has run, because the /proc names lead to the
  // files only while they are.
  const int outside_fd = ::open((outside / "private.mp4").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inside_fd, 0);
  ASSERT_GE(outside_fd, 0);
  // The name is resolved by whoever opens it. It works for the server too, since that runs in this
  // same process.
  const auto proc_name = [](int fd) { return std::filesystem::path("/proc/self/fd") / std::to_string(fd); };
  std::filesystem::create_symlink(proc_name(inside_fd), *dir_ / "proc-inner-link.mp4");
  std::filesystem::create_symlink(proc_name(outside_fd), *dir_ / "proc-link.mp4");
  auto& library = *test::route_state().content_manager;
  const auto recorded = *url::file_url_from_path(outside / "recorded.mp4");
  // The record is what sets recorded.mp4 apart from private.mp4 in the same folder. block_on waits
  // for it to be stored before a request can ask for it.
  ASSERT_TRUE(
      runtime::block_on(library.upsert("/stream-test/recorded.mp4", recorded, std::nullopt, std::nullopt)));

  struct Case {
    std::string name;
    std::string media_url;
    int status;
  };
  const auto file_url = [](const std::filesystem::path& p) {
    return std::string(url::file_url_from_path(p)->href());
  };
  // What counts is the file a path leads to once links are followed, not how it is written.
  // Through the same folder link, recorded.mp4 is served and private.mp4 is not; inner-link.mp4 is
  // served because it ends inside the folder. A folder is refused like a missing file.
  const Case cases[] = {
      {"in the content folder", file_url(*dir_ / "video.mp4"), 206},
      {"dotted back into the folder", file_url(*dir_ / "sub/../video.mp4"), 206},
      {"with the item configuration's query", file_url(*dir_ / "video.mp4") + "?_kxvo_item_cfg_=e30", 206},
      {"named by a record", file_url(outside / "recorded.mp4"), 206},
      {"outside the library", file_url(outside / "private.mp4"), 404},
      {"a link out of the folder", file_url(*dir_ / "link.mp4"), 404},
      {"a link within the folder", file_url(*dir_ / "inner-link.mp4"), 206},
      {"through a folder link out of the folder", file_url(*dir_ / "outside-folder" / "private.mp4"), 404},
      {"through a folder link to a recorded file", file_url(*dir_ / "outside-folder" / "recorded.mp4"), 206},
      {"a descriptor's name of a file in the folder", file_url(proc_name(inside_fd)), 206},
      {"a link to a descriptor's name of a file in the folder", file_url(*dir_ / "proc-inner-link.mp4"), 206},
      {"a link to a descriptor's name of a file outside", file_url(*dir_ / "proc-link.mp4"), 404},
      {"a missing file in the folder", file_url(*dir_ / "missing.mp4"), 404},
      {"the content folder itself", file_url(dir_->parent_path()), 404},
      {"a system file", "file:///etc/passwd", 404},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new id per row, so no row can be answered from a file that an earlier session has open.
    const std::string id = "library-" + std::to_string(++n);
    register_session(id, c.media_url);
    // Four bytes suffice to prove that content was served, and the files expected to be served are
    // longer than that.
    const auto a = get("/stream/v.mp4?playback-session=" + id, {"Range: bytes=0-3"});
    EXPECT_EQ(a.status, c.status) << c.name << ": " << c.media_url;
    if (c.status == 404) {
      EXPECT_EQ(a.body, "") << c.name;
    } else {
      EXPECT_EQ(a.body.size(), 4u) << c.name;
    }
  }
  ::close(inside_fd);
  ::close(outside_fd);
}

// Descriptors of this process open on `path` (where it leads, links resolved).
int descriptors_on(const std::filesystem::path& path) {
  // Entries in /proc/self/fd show resolved paths, so the path is resolved as well. canonical
  // throws if the file doesn't exist, so call this only while it does.
  const auto target = std::filesystem::canonical(path);
  int n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    // With an error code, read_symlink returns an empty path instead of throwing when a descriptor
    // closes during the walk, and an empty path doesn't match the target.
    if (std::filesystem::read_symlink(entry.path(), ec) == target) ++n;
  }
  return n;
}

// A session's file is found, judged and opened by its first request and kept open for the
// later ones, until the session closes.
TEST_F(StreamRoutes, KeepsTheSessionsFileOpenUntilTheSessionCloses) {
  const auto path = *dir_ / "kept.mp4";
  std::ofstream(path, std::ios::binary) << media_->substr(0, 100'000);
  register_session("kept-session", std::string(url::file_url_from_path(path)->href()));
  // Registering a session opens nothing; the first request does. The count covers the server's
  // descriptors because it shares the test's process.
  EXPECT_EQ(descriptors_on(path), 0);
  // A count that stays at 1 shows that later requests reuse the descriptor instead of opening
  // another. 99999 is the last offset of this 100000-byte file.
  for (const std::string range : {"bytes=0-", "bytes=10-19", "bytes=99999-"}) {
    const auto a = get("/stream/kept.mp4?playback-session=kept-session", {"Range: " + range});
    EXPECT_EQ(a.status, 206) << range;
    EXPECT_EQ(descriptors_on(path), 1) << "after " << range;
  }
  EXPECT_EQ(raw_call(server_->port(), "POST", "/stream/close?playback-session=kept-session").status, 200);
  EXPECT_EQ(descriptors_on(path), 0) << "the closed session's file is still open";
  // A session that is gone keeps nothing open on a later request.
  EXPECT_EQ(get("/stream/kept.mp4?playback-session=kept-session").status, 404);
  EXPECT_EQ(descriptors_on(path), 0);
}

// Each request of a session serves the file its path leads to now: one written in place is
// served as it is now, one replaced, removed or turned into a link out of the library is found
// and judged again.
TEST_F(StreamRoutes, ServesTheFileThePathLeadsToNowDuringASession) {
  TempDir outside;
  std::ofstream(outside / "private.mp4", std::ios::binary) << "the user's own";
  const auto path = *dir_ / "changing.mp4";
  // Truncates and rewrites the file already at the path. Replacing it by a different file
  // therefore takes the rename in the table.
  const auto write = [](const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  };
  write(path, media_->substr(0, 1000));
  register_session("changing-session", std::string(url::file_url_from_path(path)->href()));

  struct Step {
    std::string name;
    std::function<void()> change;
    int status;
    std::string body;
  };
  const std::string replaced = media_->substr(5000, 2000);
  const std::string appended = replaced + media_->substr(9000, 500);
  // The order is fixed, as each change builds on the state the one before left: 2000 bytes, then
  // 500 appended for 2500, then cut to the first 700. The same session runs through all the steps.
  const Step steps[] = {
      {"as first found", [] {}, 200, media_->substr(0, 1000)},
      {"replaced by another file",
       [&] {
         // Writing beside the path and renaming over it puts a different file there in one move. A
         // descriptor kept from the previous step still refers to the old file, so serving from it
         // unchecked would return the old 1000 bytes.
         write(*dir_ / "changing.tmp", replaced);
         std::filesystem::rename(*dir_ / "changing.tmp", path);
       },
       200, replaced},
      {"written to in place",
       [&] { std::ofstream(path, std::ios::binary | std::ios::app) << media_->substr(9000, 500); }, 200,
       appended},
      {"cut short in place", [&] { std::filesystem::resize_file(path, 700); }, 200, appended.substr(0, 700)},
      {"turned into a link out of the library",
       [&] {
         // create_symlink fails if the name exists, so the file has to go first.
         std::filesystem::remove(path);
         std::filesystem::create_symlink(outside / "private.mp4", path);
       },
       404, ""},
      {"removed", [&] { std::filesystem::remove(path); }, 404, ""},
      {"made again", [&] { write(path, media_->substr(100, 300)); }, 200, media_->substr(100, 300)},
  };
  for (const auto& step : steps) {
    step.change();
    // Twice: the first request may find the file anew, the second is served from the kept one.
    for (int i = 0; i < 2; ++i) {
      const auto a = get("/stream/changing.mp4?playback-session=changing-session");
      EXPECT_EQ(a.status, step.status) << step.name << " #" << i;
      EXPECT_TRUE(a.body == step.body) << step.name << " #" << i << ": " << a.body.size() << " bytes";
      // The length must follow the file as it is now; one remembered from the first request would
      // give 1000.
      if (step.status == 200) {
        EXPECT_EQ(a.header("content-length"), std::to_string(step.body.size())) << step.name;
      }
    }
  }
}

// The media's bytes are answers a player follows at once with its next range: they ask the
// server to keep the connection's loop awake for it; refusals and other routes never do.
TEST_F(StreamRoutes, OnlyTheMediasBytesAskForTheNextRequestAtOnce) {
  // Called directly instead of through the server, because awake_for_next is a member of the
  // response object and the test reads it there.
  const auto routes = main_routes(test::route_state());
  struct Case {
    std::string target;
    std::optional<std::string> range;
    int status;
    bool awake_for_next;
  };
  const std::string stream = "/stream/video.mp4?playback-session=file-session";
  // The flag follows the outcome, not the route: the same stream target sets it for 200 and 206
  // and leaves it unset for 416 and for an unknown session.
  const Case cases[] = {
      {stream, std::nullopt, 200, true},
      {stream, "bytes=0-", 206, true},
      {stream + "&pd=true", "bytes=100-", 206, true},
      {stream, "bytes=6000000-", 416, false},
      {"/stream/video.mp4?playback-session=unknown", std::nullopt, 404, false},
      {"/hello", std::nullopt, 200, false},
  };
  for (const auto& c : cases) {
    http_server::Request req;
    req.method = "GET";
    req.target = c.target;
    if (c.range) req.headers.add("Range", *c.range);
    // The request is moved away here, so the messages below use the row's own target and range.
    const auto res = runtime::block_on(routes(std::move(req)));
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.awake_for_next, c.awake_for_next) << c.target << " " << c.range.value_or("");
  }
}

// The secure-vod scheme's router runs in process: only the stream route, in pieces of 4 KiB.
TEST_F(StreamRoutes, InProcessRouterServesTheStreamRouteAlone) {
  auto router = stream_router(test::route_state());
  // Builds the request by hand, as no socket or HTTP parser is involved on this path.
  auto request = [](std::string method, std::string target, std::optional<std::string> range) {
    http_server::Request req;
    req.method = std::move(method);
    req.target = std::move(target);
    if (range) req.headers.add("Range", *range);
    return req;
  };
  auto res =
      runtime::block_on(router(request("GET", "/stream/v.mp4?playback-session=file-session", "bytes=0-")));
  ASSERT_EQ(res.status, 206);
  // Stops the test if no stream is attached, since the loop below dereferences it.
  ASSERT_TRUE(res.stream);
  std::string body;
  std::size_t largest = 0;
  // The buffer takes its size from the response, so chunk_size bounds what one read can return.
  std::vector<char> buffer(res.chunk_size);
  while (true) {
    auto got = runtime::block_on(res.stream->read(std::span<char>(buffer)));
    ASSERT_TRUE(got.has_value());
    // A read of 0 bytes marks the end. An error fails the assertion above, so a broken read can't
    // pass for a short file.
    if (*got == 0) break;
    largest = std::max(largest, *got);
    body.append(buffer.data(), *got);
  }
  // 5000000 is 1220 * 4096 + 2880, so the length isn't a multiple of the piece size; the largest
  // piece is checked, not the last.
  EXPECT_EQ(largest, 4096u);
  EXPECT_TRUE(body == *media_);

  // The main routes answer /hello with 200; this router doesn't know it.
  EXPECT_EQ(runtime::block_on(router(request("GET", "/hello", std::nullopt))).status, 404);
  // The request names no session, so the 405 comes from the method alone.
  EXPECT_EQ(runtime::block_on(router(request("POST", "/stream/v.mp4", std::nullopt))).status, 405);
}

}  // namespace
}  // namespace agent_backend
