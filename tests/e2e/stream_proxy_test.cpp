// The built agent's stream, close, proxy and asset routes from the outside, through the guard.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "http_client.hpp"
#include "test_http/server.hpp"
#include "test_support/listening_agent.hpp"
#include "test_support/running_agent.hpp"
#include "url/base64.hpp"
#include "url/url.hpp"

namespace {

// Node runs in this folder, because it looks for an imported package in the node_modules of the
// folder it starts from.
const std::filesystem::path kUiDir = AGENT_UI_DIR;

// The shell's "command -v" exits with 0 when it finds node on the PATH; the two file checks come
// first and spare the shell when either fails.
bool browser_at_hand() {
  return std::filesystem::exists(kUiDir / "node_modules/playwright-core") &&
         std::filesystem::exists("/usr/bin/chromium") && std::system("command -v node >/dev/null 2>&1") == 0;
}

// The texts of the cues a browser's own WebVTT parser reads from `vtt`, as it shows them (one
// JSON array of strings); what went wrong when the reader could not run.
std::string cues_as_a_browser_shows(const std::string& vtt) {
  // The "hidden" mode makes the browser load and parse the track without drawing it; a track left
  // "disabled" would not be fetched. The cues are read after the load event, and a track that
  // fails to load rejects the promise, which ends node with an error status.
  const char* script = R"js(
import { chromium } from 'playwright-core';
const text = Buffer.from(process.env.VTT_BASE64, 'base64url').toString('utf8');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
const cues = await page.evaluate(async (vtt) => {
  const video = document.createElement('video');
  const track = document.createElement('track');
  track.kind = 'subtitles';
  track.src = 'data:text/vtt;charset=utf-8,' + encodeURIComponent(vtt);
  video.append(track);
  document.body.append(video);
  track.track.mode = 'hidden';
  await new Promise((resolve, reject) => { track.onload = resolve; track.onerror = reject; });
  return Array.from(track.track.cues, (cue) => cue.getCueAsHTML().textContent);
}, text);
console.log(JSON.stringify(cues));
await browser.close();
)js";
  // Neither text is open to the shell's own reading. The subtitles travel as base64url, which has
  // no character special to it, and the script sits in an environment variable whose expansion
  // inside double quotes is not parsed again, so its quotes and parentheses survive.
  const std::string command = "cd '" + kUiDir.string() + "' && VTT_BASE64=" + url::base64url_encode(vtt) +
                              " node --input-type=module -e \"$VTT_READER\"";
  ::setenv("VTT_READER", script, 1);
  // The pipe carries standard output alone; what node writes to standard error appears in the
  // test's own output.
  std::FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "the reader could not be started";
  std::string text;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  // This is a wait status, not the plain exit code: a node that exits with 1 shows here as 256.
  // The message is returned in place of the JSON, so the caller's comparison fails and prints it.
  if (const int status = ::pclose(out); status != 0)
    return "the reader failed (" + std::to_string(status) + "): " + text;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

const std::string kToken = "e2e-7c1f3a52-6b0e-4d29-8f41-2a9c5e7b3d10";
const std::string kTrustedUa = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Tessaro/" + kToken;

// One agent serves all tests of the suite, since starting it is the slow part. The tests therefore
// share its state, and each brings its own file server where it needs one.
class AgentRoutes : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The proxy may fetch from the tests' servers on 127.0.0.1 (a setting of test builds only).
    ASSERT_NO_FATAL_FAILURE(test_support::start_listening(
        AGENT_EXECUTABLE, {"VANTELO_DEV_TOKEN=" + kToken, "VANTELO_TEST_PROXY_LOOPBACK=any"}, agent_, port_));
  }
  // Ends the agent with the suite, rather than leaving it to the destruction of static objects
  // when the test program exits.
  static void TearDownTestSuite() { agent_.reset(); }

  // Adds the user agent the guard lets through. A test of the guard itself calls http_call
  // directly, with headers of its own.
  static HttpAnswer trusted(std::string method, std::string path, std::vector<std::string> headers = {}) {
    headers.push_back(kTrustedUa);
    return http_call(port_, {std::move(method), std::move(path), std::move(headers), std::nullopt});
  }
  static std::string proxy_path(const std::string& upstream) {
    return "/proxy?" + url::form_urlencoded_serialize({{"url", upstream}});
  }

  static inline std::unique_ptr<RunningAgent> agent_;
  static inline std::uint16_t port_ = 0;
};

TEST_F(AgentRoutes, StreamAndCloseAnswer404ForSessionsThatAreNotLive) {
  // A request that names no session and one that names an unknown session get the same answer, and
  // the Range header does not turn it into a 206 or 416.
  for (const std::string path : {"/stream/video.mp4", "/stream/video.mp4?playback-session=nobody"}) {
    const auto a = trusted("GET", path, {"Range: bytes=0-"});
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body, "") << path;
  }
  // Closing tells the two apart: an unknown session is 404, a missing session parameter is a bad
  // request, 400.
  EXPECT_EQ(trusted("POST", "/stream/close?playback-session=nobody&reason=Ended").status, 404);
  EXPECT_EQ(trusted("POST", "/stream/close?reason=Stopped").status, 400);
  // The session is unknown here as well, so a 403 instead of a 404 shows that the guard decides
  // before the route looks for it.
  EXPECT_EQ(
      http_call(port_, {"GET", "/stream/video.mp4?playback-session=x", {"User-Agent: curl/7.88.1"}}).status,
      403);
}

// What a player's WebVTT reader shows of the proxy's conversion is the text the sources show:
// a bare "<", an "&", an arrow and an empty line included; a SAMI file named in capitals too.
TEST_F(AgentRoutes, ABrowserShowsTheConvertedCuesAsTheSourcesShowThem) {
  if (!AGENT_TEST_SETTINGS) GTEST_SKIP() << "the proxy fetches from 127.0.0.1 only in test builds";
  test_http::Server files;
  // Each cue holds text that WebVTT would read as markup or as a timing line if it were copied
  // unescaped: "<3 you" would open a tag and be lost, and "A --> B" would look like timings. The
  // real tag around "tilted" has to stay a tag, so that it does not show.
  files.route("/subs/a.srt",
              test_http::Reply::text(200,
                                     "1\n00:00:01,000 --> 00:00:02,000\n1 < 2, and 3 > 2\n\n"
                                     "2\n00:00:02,000 --> 00:00:03,000\nAT&T <3 you\n\n"
                                     "3\n00:00:03,000 --> 00:00:04,000\nA --> B\n<i>tilted</i>\n"));
  files.route("/subs/LECTURE.SMI",
              test_http::Reply::text(200,
                                     "<SAMI><BODY><SYNC Start=1000><P Class=KRCC>one<br><br>three &amp; "
                                     "&lt;four&gt;<SYNC Start=1500><P Class=KRCC>대문자<BR>줄바꿈, a > b"
                                     "<SYNC Start=2000><P Class=KRCC>end</BODY></SAMI>"));
  if (!browser_at_hand()) GTEST_SKIP() << "node, chromium or playwright-core is not at hand (./dev setup)";
  const auto srt = trusted("GET", proxy_path(files.url("/subs/a.srt")));
  const auto sami = trusted("GET", proxy_path(files.url("/subs/LECTURE.SMI")));
  ASSERT_EQ(srt.status, 200);
  ASSERT_EQ(sami.status, 200);
  EXPECT_EQ(cues_as_a_browser_shows(srt.body), R"(["1 < 2, and 3 > 2","AT&T <3 you","A --> B\ntilted"])")
      << srt.body;
  // The two bytes are a no-break space in UTF-8. They stand for the empty line between the two
  // <br> tags, since a truly empty line would end a WebVTT cue and drop "three". They are a
  // literal of their own because a raw string does not read escapes.
  EXPECT_EQ(cues_as_a_browser_shows(sami.body), R"(["one\n)"
                                                "\xC2\xA0"
                                                R"(\nthree & <four>","대문자\n줄바꿈, a > b","end"])")
      << sami.body;
}

TEST_F(AgentRoutes, ProxyConvertsSubRipAndPassesOtherFilesThrough) {
  if (!AGENT_TEST_SETTINGS) GTEST_SKIP() << "the proxy fetches from 127.0.0.1 only in test builds";
  test_http::Server files;
  files.route("/subs/movie.srt", test_http::Reply::text(200, "1\n00:00:01,000 --> 00:00:02,000\nHi\n"));
  files.route("/subs/movie.vtt", test_http::Reply::text(200, "WEBVTT\n\nkept as sent\n")
                                     .header("X-Kept", "1")
                                     .header("Cache-Control", "max-age=60"));
  // The cookie belongs to the local request; it is sent here to see, further down, that it does
  // not travel on to the file's host.
  auto a = trusted("GET", proxy_path(files.url("/subs/movie.srt")), {"Cookie: local=1"});
  EXPECT_EQ(a.status, 200);
  // The conversion adds the header, turns the comma of "00:00:01,000" into a dot, keeps the cue
  // number and closes the cue with an empty line.
  EXPECT_EQ(a.body, "WEBVTT\n\n1\n00:00:01.000 --> 00:00:02.000\nHi\n\n");
  EXPECT_FALSE(a.header("content-type"));
  a = trusted("GET", proxy_path(files.url("/subs/movie.vtt")));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "WEBVTT\n\nkept as sent\n");
  EXPECT_EQ(a.header("cache-control"), "max-age=60");
  EXPECT_FALSE(a.header("x-kept")) << "only the fields a player needs are relayed";
  // The file server's own record, in order of arrival: the first entry is the SubRip request, the
  // one that carried the cookie. The agent's token, part of the user agent the test sent, must not
  // be in the one that arrives here.
  const auto seen = files.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].header("cookie"));
  EXPECT_EQ(seen[0].header("user-agent")->find(kToken), std::string::npos);
}

TEST_F(AgentRoutes, AssetRouteServesTheEmbeddedPagesUncached) {
  const auto a = trusted("GET", "/index.html");
  // A build without pages has one thing to check, and the rest of the test would have nothing to
  // read.
  if (!AGENT_UI_PAGES_EMBEDDED) {
    EXPECT_EQ(a.status, 404) << "no pages were built when the agent was configured";
    return;
  }
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.header("content-type"), "text/html");
  EXPECT_EQ(a.header("cache-control"), "no-cache, no-store");
  EXPECT_EQ(trusted("GET", "/video").body, a.body) << "client-side routes answer the main page";
  // The root is not the main page: it answers the fixed greeting.
  EXPECT_EQ(trusted("GET", "/").body, "Hello, World!");

  // Files that no page loads are served under their own keys, not answered by the main page.
  const auto ignore_list = trusted("GET", "/.gitignore");
  EXPECT_EQ(ignore_list.status, 200);
  EXPECT_EQ(ignore_list.body, "*.min.js\n*.min.mjs\n*.mjs\n");
  const auto updater_script = trusted("GET", "/updater.js");
  EXPECT_EQ(updater_script.status, 200);
  EXPECT_EQ(updater_script.header("content-type"), "text/javascript");
  EXPECT_NE(updater_script.body.find("function checkUpdate()"), std::string::npos);
  EXPECT_EQ(updater_script.body.find("<script"), std::string::npos);
  // The key has a slash, an "@" and no file extension. The size and the text looked for show that
  // the script itself came back.
  const auto tailwind = trusted("GET", "/@tailwindcss/browser@4");
  EXPECT_EQ(tailwind.status, 200);
  EXPECT_GT(tailwind.body.size(), 100'000u);
  EXPECT_NE(tailwind.body.find("tailwindcss"), std::string::npos);
  // A status of 200 proves little here, as the main page answers unknown paths with 200 too; the
  // bodies have to differ from it.
  for (const auto* other : {&ignore_list, &updater_script, &tailwind}) EXPECT_NE(other->body, a.body);
}

}  // namespace
