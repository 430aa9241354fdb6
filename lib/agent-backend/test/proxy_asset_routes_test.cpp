// The subtitle proxy against a real HTTP server on 127.0.0.1, and the asset fallback route.
#include <algorithm>
#include <cctype>

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "agent_backend/app_state.hpp"
#include "agent_backend/routes.hpp"
#include "agent_backend/upstream_filter.hpp"
#include "http_client/client.hpp"
#include "runtime/runtime.hpp"
#include "support/route_server.hpp"
#include "test_http/server.hpp"
#include "test_support/every_address_server.hpp"
#include "test_support/interface_hosts.hpp"
#include "test_support/thread_run_time.hpp"
#include "url/url.hpp"

namespace agent_backend {
namespace {

using test::raw_call;

// Two cues with CRLF line ends and a comma before the milliseconds. The converted text has LF and
// a dot, so an unconverted body cannot pass for a converted one.
const std::string kSrt =
    "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nWorld\r\n";
// Two languages share the same times, told apart by their class. The expected result holds the
// text of KRCC, the first one declared, and not that of ENCC.
const std::string kSami =
    "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n.KRCC { Name: Korean; lang: ko-KR; }\n"
    ".ENCC { Name: English; lang: en-US; }\n--></STYLE></HEAD><BODY>\n"
    "<SYNC Start=1000><P Class=KRCC>annyeong\n<SYNC Start=1000><P Class=ENCC>hello\n"
    "<SYNC Start=2000><P Class=KRCC>&nbsp;\n<SYNC Start=2000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n";

// The local server under test is shared by the whole suite, while each test starts its own
// upstream servers and passes their addresses through proxy().
class ProxyRoute : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The upstream servers of these tests run on 127.0.0.1.
    allow_loopback_upstreams({.every_port = true});
    server_ = new test::RouteServer(main_routes(test::route_state()));
  }
  // Deleting the server here ends it before the process tears down its static objects; a static
  // server object would leave that order open.
  static void TearDownTestSuite() { delete server_; }

  // The upstream address is form-encoded into a single parameter. Its own "?", "&" and "#"
  // therefore stay part of the value and do not cut or extend the query of /proxy.
  static test::RawAnswer proxy(const std::string& upstream, const std::string& method = "GET",
                               std::vector<std::string> extra = {}) {
    return raw_call(server_->port(), method, "/proxy?" + url::form_urlencoded_serialize({{"url", upstream}}),
                    extra);
  }

  static inline test::RouteServer* server_ = nullptr;
};

// What is converted depends on the ending of the URL's path and on a successful answer, not on the
// content type. The routes cover both formats, a path without an ending, an error answer, a body
// that is no subtitle and a redirect.
TEST_F(ProxyRoute, ConvertsSubRipAndSamiAndPassesTheRestThrough) {
  test_http::Server files;
  files.route("/subs/a.srt",
              test_http::Reply::text(200, kSrt).header("Content-Type", "application/x-subrip"));
  files.route("/subs/a.smi", test_http::Reply::text(200, kSami));
  files.route("/subs/list",
              test_http::Reply::text(200, kSrt).header("X-Upstream", "yes").header("ETag", "\"v1\""));
  files.route("/subs/gone.smi",
              test_http::Reply::text(404, "not here").header("X-Upstream", "yes").header("ETag", "\"v1\""));
  files.route("/subs/page.srt", test_http::Reply::text(200, "<html>an error page</html>"));
  files.route("/subs/moved.srt", test_http::Reply::redirect(302, "/subs/a.srt"));

  const std::string vtt =
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello\n\n2\n00:00:03.000 --> 00:00:04.000\nWorld\n\n";
  auto a = proxy(files.url("/subs/a.srt"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, vtt);
  // names() is compared as a complete, ordered list, so an added or moved header fails here too.
  EXPECT_EQ(a.names(),
            (std::vector<std::string>{"x-content-type-options", "content-security-policy", "content-length"}))
      << "no upstream header, no content type";

  // A query or fragment after the ending does not prevent the conversion, and a redirect is
  // followed to the file behind it.
  for (const std::string converted : {"/subs/a.srt?lang=en", "/subs/a.srt#frag", "/subs/moved.srt"}) {
    a = proxy(files.url(converted));
    EXPECT_EQ(a.status, 200) << converted;
    EXPECT_EQ(a.body, vtt) << converted;
  }

  a = proxy(files.url("/subs/a.smi"));
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body.starts_with("WEBVTT")) << a.body;
  EXPECT_NE(a.body.find("annyeong"), std::string::npos) << "the first track only";
  EXPECT_EQ(a.body.find("hello"), std::string::npos) << a.body;

  // Here ".srt" stands in the query while the path ends in "list", so the body must come back byte
  // for byte, CRLF included.
  for (const std::string passed : {"/subs/list?name=a.srt"}) {
    a = proxy(files.url(passed));
    EXPECT_EQ(a.status, 200) << passed;
    EXPECT_EQ(a.body, kSrt) << passed;
    EXPECT_EQ(a.header("etag"), "\"v1\"") << passed;
    EXPECT_FALSE(a.header("x-upstream")) << passed << ": only the fields a player needs are relayed";
  }

  // The path ends in .smi, yet a 404 is relayed with its own status, body and ETag: an error page
  // is not run through the converter.
  a = proxy(files.url("/subs/gone.smi"));
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "not here");
  EXPECT_EQ(a.header("etag"), "\"v1\"");
  EXPECT_FALSE(a.header("x-upstream"));

  // The upstream answers 200, but the body holds no cue. The player gets a 500 instead of an empty
  // subtitle file.
  EXPECT_EQ(proxy(files.url("/subs/page.srt")).status, 500);
}

// A file named in capitals is the same SAMI or SubRip file, and its text reaches the player as
// the source shows it.
TEST_F(ProxyRoute, ConvertsWhateverTheCaseOfTheEndingAndKeepsTheTextAsShown) {
  // The text mixes escaped characters, a line break tag and bare "<" and ">". Escaped ones must
  // not be escaped twice, and a bare "<" must not swallow the text after it as if it opened a tag.
  const std::string sami =
      "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>\xEC\x95\x88\xEB\x85\x95 AT&amp;T &lt;3<br>1 < 2, and 3 > 2"
      "<SYNC Start=2000><P Class=KRCC>&nbsp;</BODY></SAMI>";
  // WebVTT does not allow "-->" inside cue text, so the converter must escape it here, while the
  // <i> tags stay markup.
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n<i>A --> B</i> & 1 < 2, and 3 > 2\n";
  test_http::Server files;
  files.route("/subs/LECTURE2_UPPER.SMI", test_http::Reply::bytes(sami));
  files.route("/subs/lecture2.smi", test_http::Reply::bytes(sami));
  files.route("/subs/Mixed.Srt", test_http::Reply::bytes(srt));

  // A cue ends where the next SYNC starts, so the first runs from 1 s to 2 s. The last has no
  // successor and lasts five seconds, from 2 s to 7 s. Its &nbsp; becomes the character U+00A0.
  const std::string sami_vtt =
      "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n\xEC\x95\x88\xEB\x85\x95 AT&amp;T &lt;3\n1 &lt; 2, and 3 "
      "> 2\n\n"
      "2\n00:00:02.000 --> 00:00:07.000\n\u00A0\n\n";
  for (const std::string path : {"/subs/LECTURE2_UPPER.SMI", "/subs/lecture2.smi"}) {
    const auto a = proxy(files.url(path));
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.body, sami_vtt) << path;
  }
  const auto a = proxy(files.url("/subs/Mixed.Srt"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body,
            "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\n<i>A --&gt; B</i> &amp; 1 &lt; 2, and 3 > 2\n\n");
}

// A long file's conversion runs beside the event loops, not on the one that serves the request:
// the loops' threads spend a small part of what the conversion costs.
TEST_F(ProxyRoute, ConvertsALongFileOffTheEventLoops) {
  // 20,000 cues, 10 ms apart, make the conversion costly enough to stand out from the work of
  // relaying the request.
  std::string sami = "<SAMI><BODY>";
  for (int i = 0; i < 20'000; ++i)
    sami += "<SYNC Start=" + std::to_string(i * 10) + "><P Class=KRCC>line " + std::to_string(i) + "\n";
  sami += "</BODY></SAMI>";
  test_http::Server files;
  files.route("/subs/long.smi", test_http::Reply::bytes(sami));

  // Run time is read by thread name, so renaming the "runtime" or "blocking" threads breaks this
  // measurement. Both readings come before the request, and the differences below cover just this
  // fetch.
  const auto loops_before = test_support::thread_run_time("runtime");
  const auto pool_before = test_support::thread_run_time("blocking");
  const auto a = proxy(files.url("/subs/long.smi"));
  const auto on_loops = test_support::thread_run_time("runtime") - loops_before;
  const auto on_pool = test_support::thread_run_time("blocking") - pool_before;
  ASSERT_EQ(a.status, 200);
  // The last cue must be there, which shows that the whole file was converted. On failure the
  // final 80 bytes are printed; std::min keeps substr within a shorter body.
  EXPECT_TRUE(a.body.ends_with("line 19999\n\n"))
      << a.body.substr(a.body.size() - std::min<std::size_t>(a.body.size(), 80));
  EXPECT_GT(on_pool, 2 * on_loops) << "loops " << on_loops.count() << " ns, blocking pool " << on_pool.count()
                                   << " ns";
}

// "name: value" with the name in lower case.
std::string field_line(std::string name, const std::string& value) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, which a plain char may hold.
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name + ": " + value;
}

// What an agent's page sends the local server (the run's token in each form the agent shows it,
// where the page is, the fetch's own fields) stays here: the subtitle host gets the fields a file
// fetch needs, and the agent's own user agent.
TEST_F(ProxyRoute, SendsAPlainGetWithOnlyTheFieldsASubtitleHostNeeds) {
  test_http::Server files;
  files.route("/subs/a.srt", test_http::Reply::bytes(kSrt));
  files.route("/subs/a.vtt", test_http::Reply::bytes("WEBVTT\n"));
  // This list is used twice, as fields the page sends and as fields the upstream must receive. A
  // field newly let through by the proxy has to be added here.
  const std::vector<std::string> forwarded = {"Accept: text/vtt,*/*",
                                              "Accept-Language: ko",
                                              "Accept-Encoding: gzip",
                                              "Cache-Control: no-cache",
                                              "Pragma: no-cache",
                                              "If-None-Match: \"v1\"",
                                              "If-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT"};
  // None of these may arrive. The comparison of received with expected proves it, because expected
  // is built without them.
  const std::vector<std::string> kept_here = {"User-Agent: Mozilla/5.0 engine Tessaro/secret-run-token",
                                              "Tessaro-Token: secret-run-token",
                                              "tessaro-token: secret-run-token",
                                              "Sec-WebSocket-Protocol: tessaro.secret-run-token",
                                              "Cookie: session=local",
                                              "Authorization: Bearer local",
                                              "Proxy-Authorization: Basic bG9jYWw=",
                                              "Origin: http://localhost:5225",
                                              "Referer: http://localhost:5225/player.html?v=1",
                                              "Sec-Fetch-Site: same-origin",
                                              "Sec-Fetch-Mode: cors",
                                              "Sec-Fetch-Dest: track",
                                              "X-Requested-With: vantelo",
                                              "Forwarded: for=127.0.0.1",
                                              "X-Forwarded-For: 127.0.0.1",
                                              "Content-Type: text/plain",
                                              "Content-Length: 4"};
  auto page_headers = forwarded;
  page_headers.insert(page_headers.end(), kept_here.begin(), kept_here.end());
  // Range is in neither list, because its fate depends on the file: it is dropped for a.srt, which
  // needs its whole text for conversion, and kept for a.vtt below.
  page_headers.push_back("Range: bytes=0-9");
  // Called directly instead of through proxy(), which has no parameter for a body.
  auto a = raw_call(server_->port(), "POST",
                    "/proxy?" + url::form_urlencoded_serialize({{"url", files.url("/subs/a.srt")}}),
                    page_headers, "body");
  // The upstream gets a GET without the body (and without its length).
  EXPECT_EQ(a.status, 200);
  EXPECT_TRUE(a.body.starts_with("WEBVTT\n\n1\n00:00:01.000"))
      << "the whole file, not the asked range: " << a.body;

  // The .vtt file is passed through, so Range and If-Range go upstream. Bytes 0 to 2 of "WEBVTT"
  // are "WEB".
  a = proxy(files.url("/subs/a.vtt"), "GET", {"Range: bytes=0-2", "If-Range: \"v1\"", "Accept-Language: ko"});
  EXPECT_EQ(a.status, 206) << "a file that is not converted keeps its range";
  EXPECT_EQ(a.body, "WEB");

  const auto seen = files.requests();
  ASSERT_EQ(seen.size(), 2u);
  const auto& first = seen[0];
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.body, "");
  std::vector<std::string> received;
  // The values are searched whatever the field is called, so the token or the page's port would
  // also be found under a new name.
  for (const auto& [name, value] : first.headers) {
    EXPECT_EQ(value.find("secret-run-token"), std::string::npos) << name << ": " << value;
    EXPECT_EQ(value.find("5225"), std::string::npos) << name << ": " << value;
    received.push_back(field_line(name, value));
  }
  std::vector<std::string> expected;
  for (const auto& line : forwarded) {
    // Splitting at the first colon keeps the time in If-Modified-Since whole, and colon + 2 skips
    // the colon and the space, so each entry needs exactly one space there.
    const auto colon = line.find(':');
    expected.push_back(field_line(line.substr(0, colon), line.substr(colon + 2)));
  }
  // The client's own: the host asked, the agent's user agent (without the token).
  expected.push_back(field_line("host", "127.0.0.1:" + std::to_string(files.port())));
  // Just the start of the user agent is fixed by the test. The value received is then added to
  // expected, so that the two lists can still be compared in full.
  const auto agent = first.header("user-agent").value_or("");
  EXPECT_TRUE(agent.starts_with("Tessaro/1.0 (")) << agent;
  expected.push_back(field_line("user-agent", agent));
  // The order of the fields does not matter, so both lists are sorted. They are vectors and not
  // sets, so a field sent twice would still fail.
  std::ranges::sort(received);
  std::ranges::sort(expected);
  EXPECT_EQ(received, expected) << "a file to convert is fetched whole: no range";

  const auto& second = seen[1];
  EXPECT_EQ(second.header("range"), "bytes=0-2");
  EXPECT_EQ(second.header("if-range"), "\"v1\"");
  EXPECT_EQ(second.header("accept-encoding"), "gzip,br") << "the client's own when the page names none";
}

// The exact list of names is compared, so a field outside it fails the test even if it is not
// among the unwanted ones set below.
TEST_F(ProxyRoute, RelaysOnlyTheFieldsAPlayerNeeds) {
  test_http::Server files;
  // A file with byte ranges, its fields all set here.
  auto reply = test_http::Reply::bytes("WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n");
  reply.headers.clear();
  reply.header("Content-Type", "text/vtt")
      .header("ETag", "\"v7\"")
      .header("Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT")
      .header("Cache-Control", "max-age=60")
      .header("Expires", "Wed, 16 Dec 2026 10:00:00 GMT")
      .header("Age", "5")
      .header("Vary", "Accept-Encoding")
      .header("Accept-Ranges", "bytes")
      // Fields that would act on the local server's origin or on the page.
      .header("Refresh", "0; url=https://foreign.test/")
      .header("Link", "<https://foreign.test/sw.js>; rel=serviceworker")
      .header("Service-Worker-Allowed", "/")
      .header("Strict-Transport-Security", "max-age=31536000")
      .header("Alt-Svc", "h3=\":443\"")
      .header("Access-Control-Allow-Origin", "*")
      .header("Access-Control-Allow-Credentials", "true")
      .header("Location", "https://foreign.test/")
      .header("Content-Disposition", "attachment; filename=payload.sh")
      .header("X-Frame-Options", "ALLOWALL");
  files.route("/subs/a.vtt", std::move(reply));

  // The first round asks for the whole file, the second for bytes 0 to 5. The partial answer has
  // status 206 and one more field, content-range.
  for (const std::vector<std::string>& range : {std::vector<std::string>{}, {"Range: bytes=0-5"}}) {
    const auto a = proxy(files.url("/subs/a.vtt"), "GET", range);
    EXPECT_EQ(a.status, range.empty() ? 200 : 206);
    std::vector<std::string> expected = {"content-type", "etag", "last-modified", "cache-control",
                                         "expires",      "age",  "vary",          "accept-ranges"};
    if (!range.empty()) expected.push_back("content-range");
    // Ours: the length, and what makes the answer inert.
    expected.insert(expected.end(), {"x-content-type-options", "content-security-policy", "content-length"});
    auto names = a.names();
    std::ranges::sort(names);
    std::ranges::sort(expected);
    EXPECT_EQ(names, expected);
    EXPECT_EQ(a.header("etag"), "\"v7\"");
    EXPECT_EQ(a.header("content-type"), "text/vtt");
  }
}

// `text` in a zlib stream (deflate) or a gzip member.
std::string zlib_compressed(const std::string& text, bool gzip) {
  z_stream z{};
  // zlib reads the window size from this argument: 15 gives a zlib stream with the largest window,
  // and 31, which is 15 + 16, the same window in a gzip wrapper.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is asked after deflateInit2, so it accounts for the chosen settings. With a
  // buffer of that size one call with Z_FINISH completes the stream and returns Z_STREAM_END.
  std::string out(deflateBound(&z, text.size()), '\0');
  // next_in may be declared without const, depending on how zlib is built; the input is read and
  // not changed.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string brotli_compressed(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // size goes in as the room in out and comes back as the bytes written, to which out is then cut.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// An encoded answer reaches the player decoded, and its fields say so: no coding, and no length
// but the decoded body's own.
TEST_F(ProxyRoute, RelaysAnEncodedAnswerWithFieldsThatMatchItsBody) {
  const std::string vtt = "WEBVTT\n\n00:01.000 --> 00:02.000\nHello, hello, hello, hello\n";
  struct Case {
    std::string coding;
    std::string body;
  };
  // The identity case is the control: the same text without any coding must arrive unchanged by
  // the same route.
  const Case cases[] = {
      {"deflate", zlib_compressed(vtt, false)},
      {"gzip", zlib_compressed(vtt, true)},
      {"br", brotli_compressed(vtt)},
      {"identity", vtt},
  };
  test_http::Server files;
  for (const auto& c : cases) {
    ASSERT_NE(c.body.size(), 0u);
    auto reply = test_http::Reply::text(200, c.body);
    reply.headers.clear();
    files.route("/subs/" + c.coding + ".vtt",
                std::move(reply.header("Content-Encoding", c.coding).header("Content-Type", "text/vtt")));
    // A compressed SubRip file shows the order of the steps: the body has to be decoded before the
    // converter reads it.
    files.route(
        "/subs/" + c.coding + ".srt",
        test_http::Reply::text(200, zlib_compressed(kSrt, false)).header("Content-Encoding", "deflate"));
  }
  // Read as a browser reads it: framing undone, a body short of its announced length an error.
  auto client = http_client::Client::create({.proxy = http_client::Proxy::off()});
  ASSERT_TRUE(client);
  // The request goes through the local server to the files server and back, so what is checked is
  // the answer a browser would get.
  auto fetch = [&](const std::string& path) {
    auto request =
        http_client::Request::get("http://127.0.0.1:" + std::to_string(server_->port()) + "/proxy?" +
                                  url::form_urlencoded_serialize({{"url", files.url(path)}}));
    // The page's own offer goes upstream, as a browser makes it.
    request.headers.set("Accept-Encoding", "gzip, deflate, br");
    return runtime::block_on(client->send(std::move(request)));
  };
  for (const auto& c : cases) {
    const auto a = fetch("/subs/" + c.coding + ".vtt");
    ASSERT_TRUE(a) << c.coding << ": " << a.error().to_string();
    EXPECT_EQ(a->status, 200) << c.coding;
    EXPECT_EQ(a->body, vtt) << c.coding;
    // identity is left out because the test allows that field to stay: it names no transformation,
    // so it is still true of the body.
    if (c.coding != "identity") {
      EXPECT_EQ(a->headers.get("content-encoding"), std::nullopt) << c.coding;
    }
    // The length may be missing, as in a chunked answer. If it is there it must be the decoded
    // size, because the compressed size would make the client stop at the wrong byte.
    if (const auto length = a->headers.get("content-length")) {
      EXPECT_EQ(*length, std::to_string(vtt.size())) << c.coding;
    }
    EXPECT_EQ(a->headers.get("content-type"), "text/vtt") << c.coding;
  }
  const auto converted = fetch("/subs/deflate.srt");
  ASSERT_TRUE(converted) << converted.error().to_string();
  EXPECT_EQ(converted->status, 200);
  EXPECT_TRUE(converted->body.starts_with("WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.500\nHello"))
      << converted->body;
}

// The server listens on every address, so it could be reached by each host in the list. A 500
// therefore comes from the proxy's refusal and not from a closed port.
TEST_F(ProxyRoute, NeverReachesAServiceThroughThisMachinesOtherAddresses) {
  EveryAddressServer local("WEBVTT\n\nlocal only\n");
  const std::string port = std::to_string(local.port());
  const auto hosts = interface_hosts();
  for (const auto& host : hosts) {
    const auto a = proxy("http://" + host + ":" + port + "/a.vtt");
    EXPECT_EQ(a.status, 500) << host;
    EXPECT_EQ(a.body, "") << host;
  }
  // Zero connections shows that the refusal comes before connecting. This must be checked before
  // the loopback request below, which does connect.
  EXPECT_EQ(local.connections(), 0u);
  // The loopback port a test opens is all that is open.
  EXPECT_EQ(proxy("http://127.0.0.1:" + port + "/a.vtt").status, 200);
  // The skip comes last so that the loopback request is still checked on a machine without other
  // addresses.
  if (hosts.empty()) GTEST_SKIP() << "this machine has no address but loopback and link-local ones";
}

// A url parameter that does not parse as an absolute address is the caller's error and gives 400.
// One that parses but cannot be fetched gives 500 with an empty body, so no detail of the failure
// reaches the page.
TEST_F(ProxyRoute, RefusesBadAddressesAndFailedFetches) {
  auto a = raw_call(server_->port(), "GET", "/proxy?url=");
  EXPECT_EQ(a.status, 400);
  EXPECT_TRUE(a.body.starts_with("Failed to deserialize query string: ")) << a.body;
  EXPECT_EQ(raw_call(server_->port(), "GET", "/proxy?url=a.srt").status, 400);
  // The first two are valid URLs with schemes the proxy does not fetch; the third fails at the
  // connection, as no server is expected on port 1.
  for (const std::string bad : {"file:///etc/passwd", "data:text/plain,1", "http://127.0.0.1:1/a.srt"}) {
    a = proxy(bad);
    EXPECT_EQ(a.status, 500) << bad;
    EXPECT_EQ(a.body, "") << bad;
  }
  test_http::Server loop;
  // The route redirects to itself, so the fetch has to give up after some number of redirects
  // instead of running on.
  loop.route("/loop.srt", test_http::Reply::redirect(302, "/loop.srt"));
  EXPECT_EQ(proxy(loop.url("/loop.srt")).status, 500);
}

// Uses a server of its own and no upstream. Paths without a route of their own go to the asset
// lookup in the route state.
TEST(AssetRoute, AnswersTheLookupUncachedAndNothingElse) {
  test::RouteServer server(main_routes(test::route_state()));
  auto a = raw_call(server.port(), "GET", "/index.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<p>main</p>");
  EXPECT_EQ(a.names(),
            (std::vector<std::string>{"content-type", "cache-control", "referrer-policy", "content-length"}));
  EXPECT_EQ(a.header("content-type"), "text/html");
  EXPECT_EQ(a.header("cache-control"), "no-cache, no-store");
  EXPECT_EQ(a.header("referrer-policy"), "same-origin") << "another origin would learn the port";
  EXPECT_EQ(raw_call(server.port(), "GET", "/app.js").header("content-type"), "text/javascript");
  // HEAD: the same head, the length of the page, no body.
  a = raw_call(server.port(), "HEAD", "/index.html");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.names(),
            (std::vector<std::string>{"content-type", "cache-control", "referrer-policy", "content-length"}));
  // "<p>main</p>" has 3 + 4 + 4 = 11 bytes: HEAD must announce the length GET would send, although
  // the body stays empty.
  EXPECT_EQ(a.header("content-length"), "11");
  EXPECT_EQ(a.body, "");
  // The asset exists, so a wrong method gives 405; the 404 below is for a path the lookup does not
  // know.
  EXPECT_EQ(raw_call(server.port(), "PUT", "/index.html").status, 405);
  a = raw_call(server.port(), "GET", "/nothing/here");
  EXPECT_EQ(a.status, 404);
  EXPECT_EQ(a.body, "");
  // The root has an answer of its own and does not fall back to index.html.
  EXPECT_EQ(raw_call(server.port(), "GET", "/").body, "Hello, World!");
}

}  // namespace
}  // namespace agent_backend
