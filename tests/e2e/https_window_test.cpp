// The agent's window with a certificate bundle, as a build with its bundle secret runs: the agent
// fetches the test bundle from the fake bundle hosts, serves HTTPS for its local TLS host, and
// hands its pages stream and proxy URLs on that host. The player then plays a remote medium from
// its stream on that host, the service worker taking the pages' requests to the local TLS host on
// to the plain server where the web engine cannot reach that host (as on a machine whose resolver
// does not know it; the engine here neither resolves it nor trusts the test CA); the same stream
// answers over HTTPS from outside. Its subtitle's track names the proxy on the local TLS host and
// carries the stream's fallback port, so that its cues load on the same road.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "fake_cert_host/test_bundle.hpp"
#include "json/value.hpp"
#include "remote_clip.hpp"
#include "test_http/server.hpp"
#include "test_support/display.hpp"
#include "test_support/remote_host.hpp"
#include "test_support/running_agent.hpp"
#include "test_support/temp_dir.hpp"
#include "url/base64.hpp"
#include "url/url.hpp"
#include "window_probe.hpp"

namespace {

constexpr const char* kSubtitle = "WEBVTT\n\n00:00:00.000 --> 00:01:00.000\n자막이 보입니다\n";

// `text` as one component of a URL's query, as the page's URLSearchParams writes it.
std::string query_component(const std::string& text) {
  return url::form_urlencoded_serialize({{"", text}}).substr(1);
}

// The first bytes of `url` fetched over HTTPS from 127.0.0.1, trusting `ca_file`, with the
// window's own user agent (which holds its token): the status and the body.
std::pair<long, std::string> https_range(const std::string& url, const std::string& tls_host,
                                         std::uint16_t port, const std::string& ca_file,
                                         const std::string& user_agent) {
  CURL* curl = curl_easy_init();
  std::string body;
  const std::string resolve_entry = tls_host + ":" + std::to_string(port) + ":127.0.0.1";
  curl_slist* resolve = curl_slist_append(nullptr, resolve_entry.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_RANGE, "0-99");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  long status = 0;
  if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return {status, body};
}

// What the player's frame gets when it fetches its track's address again: the status and the
// body's first bytes, or why the fetch failed.
std::string track_seen_by_page(WindowProbe& probe) {
  const auto seen = probe.evaluate(R"js(
    const frame = document.querySelector('iframe[title="player"]');
    const track = frame?.contentDocument?.querySelector('video track');
    if (!track) return 'no track';
    try {
      const response = await frame.contentWindow.fetch(track.src);
      return { status: response.status, body: (await response.text()).slice(0, 200) };
    } catch (error) {
      return { error: String(error) };
    }
  )js");
  return "the page fetching the track again: " + (seen ? seen->dump() : std::string("no answer"));
}

std::string agent_output(const RunningAgent& agent) {
  return "the agent's output:\n" + agent.out() + "\nthe agent's errors:\n" + agent.err();
}

using HttpsWindow = RemoteClipWindowTest;

TEST_F(HttpsWindow, PlaysAStreamOnTheLocalTlsHost) {
  test_http::Server source;
  source.route("/media/lesson.webm", test_http::Reply::bytes(media).header("Content-Type", "video/webm"));
  source.route("/subtitles/ko.vtt",
               test_http::Reply::text(200, kSubtitle).header("Content-Type", "text/vtt"));
  const std::string subtitle_url = remote->reach(source.url("/subtitles/ko.vtt"));
  const std::string item_cfg =
      url::base64url_encode(R"({"metadata":{"title":"Lesson"},"subtitles":[{"url":")" + subtitle_url +
                            R"(","language":"ko","label":"한국어","mode":"showing"}]})");
  const std::string media_url =
      remote->reach(source.url("/media/lesson.webm")) + "?_kxvo_item_cfg_=" + item_cfg;

  fake_cert_host::TestBundle bundle;
  test_http::Server probe_server;
  WindowProbe probe(probe_server, [](const std::string& why) { ADD_FAILURE() << why; });
  auto env = window_env("com.example.httpswindow.p" + std::to_string(::getpid()), probe.script());
  env.push_back(bundle.env());
  RunningAgent agent(WINDOW_HARNESS, env);
  ASSERT_TRUE(agent.spawned());
  ASSERT_TRUE(wait_for_main_ui(probe)) << "the main UI did not load\n" << agent.err();

  // Once the bundle is in, the pages' host is the local TLS host.
  const auto host = wait_for_tls_host(probe);
  ASSERT_TRUE(host) << "the agent serves no HTTPS with the test bundle\n" << agent.err();
  EXPECT_EQ(host->get<std::string>().rfind("https://" + bundle.tls_host() + ":", 0), 0u) << host->dump();
  // Both hosts are asked at once and the first bundle in wins: the other host's request may have
  // been given up before it arrived.
  EXPECT_GE(bundle.hosts().cdn().request_count() + bundle.hosts().app().request_count(), 1u)
      << "the bundle came from neither bundle host\n"
      << agent_output(agent);

  // The player plays the medium from its stream on the local TLS host; its subtitle's track
  // names the proxy on that host.
  ASSERT_TRUE(
      probe.evaluate("window.requestNavigate({ pathname: '/command/streaming', search: '?url=' + "
                     "encodeURIComponent('" +
                     media_url + "') }); return true;"))
      << agent.err();
  const auto played = probe.wait_for(R"js(
    const video = document.querySelector('iframe[title="player"]')?.contentDocument?.querySelector('video');
    if (!video) return null;
    if (video.error) return { error: video.error.code, src: video.currentSrc };
    const track = video.querySelector('track');
    if (video.currentTime < 1 || !track || track.readyState < 2) return null;
    return { error: null, src: video.currentSrc, track: track.src, ready: track.readyState,
             cues: track.track.cues?.length ?? 0, currentTime: video.currentTime };
  )js");
  ASSERT_TRUE(played) << "the video did not play\n" << agent.err();
  EXPECT_TRUE((*played)["error"].is_null()) << played->dump();
  const std::string tls_origin = "https://" + bundle.tls_host() + ":";
  const std::string stream = (*played)["src"].get<std::string>();
  EXPECT_EQ(stream.rfind(tls_origin, 0), 0u) << played->dump();
  EXPECT_NE(stream.find("/stream/"), std::string::npos) << played->dump();
  const std::string track = (*played)["track"].get<std::string>();
  EXPECT_EQ(track.rfind(tls_origin, 0), 0u) << played->dump();
  EXPECT_NE(track.find("/proxy?url=" + query_component(subtitle_url)), std::string::npos) << played->dump();
  const bool subtitle_loaded = (*played)["ready"].get<int>() == 2 && (*played)["cues"].get<int>() >= 1;
  EXPECT_TRUE(subtitle_loaded) << "the subtitle did not load: " << played->dump() << "\n"
                               << track_seen_by_page(probe) << "\n"
                               << agent_output(agent);
  test_support::screenshot(std::filesystem::path(BUILD_UI_DIR) / "screenshots", "window-https-video",
                           "1200x900");

  // The same stream over HTTPS, as a client that resolves the local TLS host and trusts the CA
  // meets it: the certificate is the bundle's, the bytes the medium's.
  const auto user_agent = probe.evaluate("return navigator.userAgent;");
  ASSERT_TRUE(user_agent);
  const auto port_start = tls_origin.size();
  const auto tls_port = static_cast<std::uint16_t>(std::stoi(stream.substr(port_start)));
  const auto [status, bytes] = https_range(stream, bundle.tls_host(), tls_port, bundle.ca_file().string(),
                                           user_agent->get<std::string>());
  EXPECT_EQ(status, 206) << agent.err();
  EXPECT_TRUE(bytes == media.substr(0, 100)) << "not the medium's first bytes";

  ASSERT_EQ(::kill(agent.pid(), SIGTERM), 0);
  const auto ended = agent.wait_exit();
  ASSERT_TRUE(ended.has_value()) << "still running after the signal";
  ASSERT_TRUE(WIFEXITED(*ended)) << "ended by signal " << WTERMSIG(*ended);
  EXPECT_EQ(WEXITSTATUS(*ended), 0) << agent.err();
}

}  // namespace
